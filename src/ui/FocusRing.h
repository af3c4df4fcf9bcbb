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

// On a card whose chosen state is an indigo outline at its edge, the ring keeps a gap inside that edge: a
// focused card never looks chosen, nor a chosen one focused.
inline constexpr double kCardFocusGap = 3;
void paintCardFocusRing(QPainter& painter, const QRectF& card, double radius);

// For a control that Qt paints (a scroll area, a text field in a frame of ours): a ring over `widget`, or over
// `around` when given (the frame that holds it), while `widget` shows the focus. `always`: whenever it has
// the focus, however it came, as the desktop shows it on a text field.
void addFocusRing(QWidget& widget, double radius, QWidget* around = nullptr, bool always = false);

// Enter and Return act like Space on a focused control, as on the desktop's buttons.
bool isActivationKey(const QKeyEvent& event);

}  // namespace vandrel
