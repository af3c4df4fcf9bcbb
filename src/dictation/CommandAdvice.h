#pragma once

#include <optional>
#include <string>

#include "dictation/Permissions.h"

namespace vandrel {

class Bundle;

// The advice texts that tell the user what to run or click, worded for what this session really has: the
// command that runs this Vandrel, how the desktop's key bindings fire, whether a tray and a menu entry
// exist. Every page that gives such advice takes it from here, so that none names a road that is not there.
namespace commandAdvice {

// Without the keyboard devices: the desktop's own bindings that dictate and cancel. `guide` for the
// onboarding's wording.
std::string keyboardsRemedy(const Permissions& session, const Bundle& bundle, bool guide);
// Without a tray: how to come back to the settings, or none while there is a tray.
std::string trayNote(const Permissions& session, const Bundle& bundle, bool guide);
// Escape is not caught in every window: the other ways to cancel. `x11WindowsServe` where XWayland's
// windows still see it.
std::string escapeHint(const Permissions& session, const Bundle& bundle, bool x11WindowsServe);
// The desktop refused its keyboard for pasting: where the text is, and how to be asked again.
std::string keyboardRefused(const Permissions& session, const Bundle& bundle);
// Without a tray: that Vandrel runs, how to dictate with `trigger` (none: no trigger is chosen), and how to
// come back to the settings.
std::string runningWithoutTray(const Permissions& session, const Bundle& bundle,
                               const std::optional<std::string>& trigger);

}  // namespace commandAdvice
}  // namespace vandrel
