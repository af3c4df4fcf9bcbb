#include "ui/FocusRing.h"

#include <QKeyEvent>
#include <QPainter>
#include <QWidget>
#include <algorithm>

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

bool isActivationKey(const QKeyEvent& event) {
    const auto mods = event.modifiers() & ~Qt::KeypadModifier;
    return mods == Qt::NoModifier &&
           (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter || event.key() == Qt::Key_Space);
}

}  // namespace vandrel
