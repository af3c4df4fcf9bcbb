#pragma once

#include <QColor>
#include <QRectF>

class QKeyEvent;
class QPainter;
class QWidget;

namespace vandrel {

// Where the keyboard focus is, on the controls that paint themselves: a ring in the brand's colours,
// shown only while the focus got there by the keyboard (Tab, a shortcut), as the desktop's own
// controls do it; a click that focuses a control shows none.
bool showsFocusRing(const QWidget& widget);

inline constexpr double kFocusRingWidth = 2;

// Strokes the ring just inside `outline`, a rounded rectangle of corner radius `radius`. A control
// filled with the brand colours passes a light colour and an outline inside its fill.
void paintFocusRing(QPainter& painter, const QRectF& outline, double radius, const QColor& colour);

// Enter and Return act like Space on a focused control, as on the desktop's buttons.
bool isActivationKey(const QKeyEvent& event);

}  // namespace vandrel
