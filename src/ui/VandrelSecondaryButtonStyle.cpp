/*
 * A push button painted as a rounded outline with centred, elided text. Its size hints and its
 * painting use the same padding margins, so the text area drawn matches the one measured. The
 * pressed state changes both the whole-button opacity and the outline opacity through the two
 * opacity accessors.
 */
#include "ui/VandrelSecondaryButtonStyle.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "ui/Colors.h"
#include "ui/FocusRing.h"
#include "ui/Fonts.h"
#include "ui/TextMetrics.h"

namespace vandrel {

VandrelSecondaryButtonStyle::VandrelSecondaryButtonStyle(const QString& text, QWidget* parent)
    : QPushButton(text, parent) {
    // A fixed vertical policy keeps the height at the padded text height; the width can stretch.
    setFont(systemFont(TextStyle::body, QFont::Medium));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    // Enter presses it too, not only Space: outside a dialog Qt leaves that to auto-default buttons.
    setAutoDefault(true);
}

QSize VandrelSecondaryButtonStyle::sizeHint() const {
    return paddedTextSize(font(), text(), QMargins(kPaddingX, kPaddingY, kPaddingX, kPaddingY));
}

QSize VandrelSecondaryButtonStyle::minimumSizeHint() const {
    // Below its preferred width the button elides its text, so its minimum comes from the eliding
    // helper rather than the full text.
    return elidingTextMinimumSize(font(), text(), QMargins(kPaddingX, kPaddingY, kPaddingX, kPaddingY));
}

void VandrelSecondaryButtonStyle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(rect());
    // Applies to everything drawn below, so a pressed button dims its outline, ring and text
    // together.
    painter.setOpacity(buttonOpacity());

    // A pen is stroked centred on its path. Insetting by half the width, 0.75, keeps the stroke
    // inside the widget, and radius 8 - 0.75 keeps the outer curve at radius 8.
    const double inset = kBorderWidth / 2;
    const QRectF edge = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    painter.setPen(QPen(brandIndigoColor(borderOpacity()), kBorderWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(edge, kRadius - inset, kRadius - inset);
    if (showsFocusRing(*this)) paintFocusRing(painter, QRectF(rect()), kRadius, brandIndigoColor());

    const QRectF area = QRectF(rect()).adjusted(kPaddingX, kPaddingY, -kPaddingX, -kPaddingY);
    QFontMetricsF fm(font());
    painter.setPen(brandIndigoColor());
    // The text is elided to the padded width, so a squeezed button ends the text with an ellipsis
    // and never overflows the outline.
    painter.drawText(area, Qt::AlignCenter, fm.elidedText(text(), Qt::ElideRight, area.width()));
}

}  // namespace vandrel
