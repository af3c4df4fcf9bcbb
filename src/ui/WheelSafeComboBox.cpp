#include "ui/WheelSafeComboBox.h"

#include <QWheelEvent>

namespace vandrel {

WheelSafeComboBox::WheelSafeComboBox(QWidget* parent) : QComboBox(parent) {
    // Qt's combo boxes take the focus from the wheel itself, which would make every wheel turn a pick.
    setFocusPolicy(Qt::StrongFocus);
}

void WheelSafeComboBox::wheelEvent(QWheelEvent* event) {
    if (!hasFocus()) {
        event->ignore();  // on to the page's scroll area
        return;
    }
    QComboBox::wheelEvent(event);
}

}  // namespace vandrel
