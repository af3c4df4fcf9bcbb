#pragma once

#include <QString>

#include "dictation/HotkeyOption.h"

namespace vandrel {

class Bundle;

// The text of one hotkey choice in a picker (the settings' and the guide's alike): its localised label,
// the mark of a choice that cannot fire in this session, and in the settings "  ⚠️" after the choices that
// carry a conflict warning (the guide says that warning in its own row under the picker once one is chosen).
struct HotkeyOptionLabel {
    HotkeyOption option;
    QString unavailableMark = {};
    bool warningMark = true;
    QString text(const Bundle& bundle) const;
};

}  // namespace vandrel
