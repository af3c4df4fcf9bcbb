#pragma once

#include <QComboBox>

namespace vandrel {

// A pop-up picker that the mouse wheel changes only once the user put the focus on it (a click, Tab): a
// wheel turned while the pointer merely passes over it scrolls the page around it instead, as in the
// desktop's own settings. A pick has effects beyond the page (a pinned microphone becomes the sound
// server's default for every application), so it is never made by scrolling past.
class WheelSafeComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit WheelSafeComboBox(QWidget* parent = nullptr);

protected:
    void wheelEvent(QWheelEvent* event) override;
};

}  // namespace vandrel
