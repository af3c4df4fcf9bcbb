#pragma once

#include <QString>

#include "dictation/HotkeyOption.h"

class QComboBox;

namespace vandrel {

class Bundle;
class HotkeyAvailability;

// The text of one hotkey choice in a picker (the settings' and the guide's alike): its localised label,
// the mark of a choice that cannot fire in this session, and in the settings "  ⚠️" after the choices that
// carry a conflict warning (the guide says that warning in its own row under the picker once one is chosen).
struct HotkeyOptionLabel {
    HotkeyOption option;
    QString unavailableMark = {};
    bool warningMark = true;
    QString text(const Bundle& bundle) const;
};

// Gives the picker's entry at `index` its text for `option`, in both pickers alike. A trigger that cannot fire
// here is marked with `unavailableWord`, has the reason as its tooltip and is no choice: greyed, passed over
// by the keys and the list. The session may still be set to one (the default trigger, a stored one), which
// the picker shows. With `warningMark`, a choice carrying a conflict warning has the warning as its tooltip.
void labelHotkeyChoice(QComboBox& picker, int index, HotkeyOption option, const HotkeyAvailability& availability,
                       const Bundle& bundle, const QString& unavailableWord, bool warningMark);

}  // namespace vandrel
