#include "ui/FocusRing.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QWidget>
#include <algorithm>

#include "ui/Colors.h"

namespace vandrel {

bool showsFocusRing(const QWidget& widget) {
    // Qt marks the window when the focus moves by the keyboard and clears the mark at a mouse press; its
    // own styles draw their focus frames by the same mark.
    return widget.hasFocus() && widget.window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void paintFocusRing(QPainter& painter, const QRectF& outline, double radius, const QColor& colour) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(1.0);
    const double inset = kFocusRingWidth / 2;
    painter.setPen(QPen(colour, kFocusRingWidth));
    painter.setBrush(Qt::NoBrush);
    const double r = std::max(0.0, radius - inset);
    painter.drawRoundedRect(outline.adjusted(inset, inset, -inset, -inset), r, r);
    painter.restore();
}

void paintCardFocusRing(QPainter& painter, const QRectF& card, double radius) {
    paintFocusRing(painter, card.adjusted(kCardFocusGap, kCardFocusGap, -kCardFocusGap, -kCardFocusGap),
                   std::max(0.0, radius - kCardFocusGap), brandIndigoColor());
}

namespace {

// Lies over the widget it rings, letting every click through, and repaints as the focus comes and goes.
class FocusRingOverlay : public QWidget {
    Q_OBJECT

public:
    FocusRingOverlay(QWidget& watched, QWidget& around, double radius, bool always)
        : QWidget(&around), m_watched(&watched), m_radius(radius), m_always(always) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(around.rect());
        around.installEventFilter(this);
        if (&watched != &around) watched.installEventFilter(this);
        raise();
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        switch (event->type()) {
            case QEvent::Resize:
                if (object == parent()) setGeometry(parentWidget()->rect());
                break;
            case QEvent::ChildAdded:
                // Scroll bars and viewports made later would cover the ring.
                if (object == parent()) raise();
                break;
            case QEvent::FocusIn:
            case QEvent::FocusOut:
                update();
                break;
            default:
                break;
        }
        return false;
    }
    void paintEvent(QPaintEvent*) override {
        if (!m_watched) return;
        if (m_always ? !m_watched->hasFocus() : !showsFocusRing(*m_watched)) return;
        QPainter painter(this);
        paintFocusRing(painter, QRectF(rect()), m_radius, brandIndigoColor());
    }

private:
    QPointer<QWidget> m_watched;
    double m_radius;
    bool m_always;
};

}  // namespace

void addFocusRing(QWidget& widget, double radius, QWidget* around, bool always) {
    new FocusRingOverlay(widget, around ? *around : widget, radius, always);
}

bool isActivationKey(const QKeyEvent& event) {
    const auto mods = event.modifiers() & ~Qt::KeypadModifier;
    return mods == Qt::NoModifier &&
           (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter || event.key() == Qt::Key_Space);
}

}  // namespace vandrel

#include "FocusRing.moc"
