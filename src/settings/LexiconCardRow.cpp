/*
 * A selectable card row: a BrandCard fills the row, and a CardOutline child is kept above it to
 * draw the indigo outline of the active choice and the keyboard focus ring. A left click that both
 * starts and ends inside the row, or an activation key while the row has focus, calls onTap.
 * Callers fill cardLayout() and may place the radio mark from makeRadioMark.
 */
#include "settings/LexiconCardRow.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/BrandCard.h"
#include "ui/Colors.h"
#include "ui/FocusRing.h"
#include "ui/Symbols.h"

namespace vandrel {

namespace {

// Over the card, which covers the whole row: the indigo outline of the active choice, and the focus ring.
class CardOutline : public QWidget {
    Q_OBJECT

public:
    CardOutline(bool active, QWidget* row) : QWidget(row), m_active(active), m_row(row) {
        // The outline lets mouse events through, so presses reach the row beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (m_active) {
            p.setPen(QPen(brandIndigoColor(0.5), 1.5));
            p.setBrush(Qt::NoBrush);
            // The rectangle is inset by half the 1.5 px pen, so the stroke stays inside the
            // widget.
            p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 16, 16);
        }
        // It asks the row, because the outline itself never takes focus.
        if (showsFocusRing(*m_row)) paintCardFocusRing(p, QRectF(rect()), 16);
    }

private:
    bool m_active;
    QWidget* m_row;
};

}  // namespace

LexiconCardRow::LexiconCardRow(bool isActive, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), m_active(isActive), m_onTap(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_card = new BrandCard(14, this);
    layout->addWidget(m_card);
    // Made after the card, so it lies above it; resizeEvent keeps it covering the row.
    m_outline = new CardOutline(m_active, this);
    // The whole card is one button to the keyboard too.
    setFocusPolicy(Qt::TabFocus);
}

QLabel* LexiconCardRow::makeRadioMark() {
    auto* mark = new QLabel(this);
    mark->setFixedSize(32, 32);
    mark->setAlignment(Qt::AlignCenter);
    mark->setPixmap(symbol(m_active ? QStringLiteral("largecircle.fill.circle") : QStringLiteral("circle"), 20,
                           m_active ? brandIndigoColor() : secondaryColor(palette())));
    return mark;
}

QVBoxLayout* LexiconCardRow::cardLayout() const { return m_card->contentLayout(); }

void LexiconCardRow::click() {
    // With no callback set, a click does nothing.
    if (m_onTap) m_onTap();
}

void LexiconCardRow::mousePressEvent(QMouseEvent* event) {
    // Only a left press arms the click; any other button clears it.
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void LexiconCardRow::mouseReleaseEvent(QMouseEvent* event) {
    const bool wasPressed = std::exchange(m_pressed, false);
    event->accept();
    // std::exchange clears the flag on every release. Dragging out of the row before releasing
    // cancels the click.
    if (wasPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) click();
}

void LexiconCardRow::keyPressEvent(QKeyEvent* event) {
    // Other keys go on to QWidget, so keyboard navigation still works.
    if (!isActivationKey(*event)) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    click();
}

void LexiconCardRow::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // The focus ring depends on focus, so the outline is repainted on each change.
    m_outline->update();
}

void LexiconCardRow::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    m_outline->update();
}

void LexiconCardRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_outline->setGeometry(rect());
    // The outline follows the row's size and is raised again, so it stays over the card.
    m_outline->raise();
}

}  // namespace vandrel

#include "LexiconCardRow.moc"
