/*
 * A push button that paints itself. Its upper-cased displayText serves both sizing and drawing, so
 * the size hints and the painting agree. sizeHint pads the full text, minimumSizeHint lets the
 * button shrink toward an elided label, and paintEvent elides the text to whatever width the
 * padding leaves. hitButton tests clicks against the same rounded shape the fill uses, so a press
 * in a cut-off corner does not count.
 */
#include "ui/BrandGradientButtonStyle.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "ui/Colors.h"
#include "ui/FocusRing.h"
#include "ui/Fonts.h"
#include "ui/TextMetrics.h"

namespace vandrel {

BrandGradientButtonStyle::BrandGradientButtonStyle(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setFont(monoFont(13, QFont::Bold, 0.6));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    // Enter presses it too, not only Space: outside a dialog Qt leaves that to auto-default buttons.
    setAutoDefault(true);
}

QString BrandGradientButtonStyle::displayText() const { return text().toUpper(); }

double BrandGradientButtonStyle::backgroundOpacity() const {
    // Disabled takes precedence over pressed: a disabled button is 0.4 even while down.
    if (!isEnabled()) return 0.4;
    return isDown() ? 0.85 : 1.0;
}

QSize BrandGradientButtonStyle::sizeHint() const {
    return paddedTextSize(font(), displayText(), QMargins(kPaddingX, kPaddingY, kPaddingX, kPaddingY));
}

QSize BrandGradientButtonStyle::minimumSizeHint() const {
    return elidingTextMinimumSize(font(), displayText(), QMargins(kPaddingX, kPaddingY, kPaddingX, kPaddingY));
}

void BrandGradientButtonStyle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(rect());
    const QRectF bounds = QRectF(rect());
    QPainterPath shape;
    shape.addRoundedRect(bounds, kRadius, kRadius);
    // The opacity applies only to the gradient fill. It is set back to 1 before the ring and the
    // label, so both stay at full strength even when the button is disabled.
    painter.setOpacity(backgroundOpacity());
    painter.fillPath(shape, brandGradient(bounds));
    painter.setOpacity(1.0);
    // The brand fill would swallow a ring of its own colours: a light one inside the fill instead.
    if (showsFocusRing(*this))
        paintFocusRing(painter, bounds.adjusted(kFocusInset, kFocusInset, -kFocusInset, -kFocusInset),
                       kRadius - kFocusInset, QColor(255, 255, 255, 230));

    const QRectF area = bounds.adjusted(kPaddingX, kPaddingY, -kPaddingX, -kPaddingY);
    QFontMetricsF fm(font());
    painter.setPen(Qt::white);
    // The label is elided to the padded area's width. A 100-wide button leaves 56 for the text
    // after 22 on each side.
    painter.drawText(area, Qt::AlignCenter, fm.elidedText(displayText(), Qt::ElideRight, area.width()));
}

bool BrandGradientButtonStyle::hitButton(const QPoint& pos) const {
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    return shape.contains(QPointF(pos));
}

}  // namespace vandrel
