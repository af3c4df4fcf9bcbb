/*
 * Provides a row of mutually exclusive text buttons drawn on a rounded track. The picker owns a
 * horizontal layout inset by kInset and an exclusive QButtonGroup. Each addSegment call creates a
 * checkable Segment and adds it to the group, so checking one unchecks the rest. Each segment gets
 * an equal stretch share of the row. The caller keeps the returned button to connect to it or
 * check it. The picker paints the track, and each segment paints its own fill and label.
 */
#include "onboarding/SegmentedPicker.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include "ui/Colors.h"
#include "ui/FocusRing.h"
#include "ui/Fonts.h"

namespace vandrel {

namespace {

// The track's corner radius. Segments use kRadius - kInset (4), so their corners follow the
// track's curve inside the 2-pixel inset.
constexpr double kRadius = 6;
// The gap between the track's edge and the segments, and also between neighbouring segments.
constexpr int kInset = 2;

class Segment : public QPushButton {
    Q_OBJECT

public:
    Segment(const QString& text, QWidget* parent) : QPushButton(text, parent) {
        setCheckable(true);
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
        setFont(monoFont(12));
        // Enter chooses it too, not only Space: outside a dialog Qt leaves that to auto-default buttons.
        setAutoDefault(true);
    }
    QSize sizeHint() const override {
        const QFontMetrics fm(font());
        // The width is the text's advance plus 20 for side padding, and the height is the font
        // height plus 8. For example, a label 60 pixels wide asks for 80 by font height + 8.
        return {fm.horizontalAdvance(text()) + 20, fm.height() + 8};
    }
    // A zero minimum width lets a narrow row squeeze segments below their text; paintEvent then
    // elides the label.
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (isChecked()) {
            QPainterPath shape;
            shape.addRoundedRect(QRectF(rect()), kRadius - kInset, kRadius - kInset);
            // A checked segment that is being pressed dims to 0.85 opacity as press feedback.
            p.fillPath(shape, brandIndigoColor(isDown() ? 0.85 : 1.0));
        } else if (isDown() || underMouse()) {
            QPainterPath shape;
            shape.addRoundedRect(QRectF(rect()), kRadius - kInset, kRadius - kInset);
            p.fillPath(shape, brandIndigoColor(0.1));
        }
        p.setPen(isChecked() ? QColor(Qt::white) : primaryColor(palette()));
        // The text is elided to the width less 8, so it never runs into the rounded ends.
        p.drawText(rect(), Qt::AlignCenter, fontMetrics().elidedText(text(), Qt::ElideRight, width() - 8));
        // On the chosen segment's indigo fill the ring is light.
        if (showsFocusRing(*this))
            paintFocusRing(p, QRectF(rect()), kRadius - kInset, isChecked() ? QColor(Qt::white) : brandIndigoColor());
    }
};

}  // namespace

SegmentedPicker::SegmentedPicker(QWidget* parent) : QWidget(parent) {
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(kInset, kInset, kInset, kInset);
    m_row->setSpacing(kInset);
    m_group = new QButtonGroup(this);
    m_group->setExclusive(true);
}

QPushButton* SegmentedPicker::addSegment(const QString& text) {
    auto* segment = new Segment(text, this);
    m_group->addButton(segment);
    m_row->addWidget(segment, 1);
    return segment;
}

void SegmentedPicker::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath track;
    track.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    p.fillPath(track, quietFillColor(palette()));
    p.setPen(QPen(brandIndigoColor(0.35), 1));
    p.drawPath(track);
}

}  // namespace vandrel

#include "SegmentedPicker.moc"
