#pragma once

#include <functional>
#include <string>

#include "base/Signal.h"

namespace vandrel {

// The two grants a dictation needs, as a Linux session has them. There is no per-application permission
// and no settings pane to open: the microphone is usable when the sound server can be reached, and the
// paste keystroke can be sent when the session offers a way to type: an X11 display with the XTest
// extension, or in a Wayland session the compositor's virtual keyboard or the desktop portal's remote
// keyboard (XTest through XWayland reaches X11 windows only). The settings' Permissions page and the
// onboarding's first step read them through this interface, with the one other fact of the session they
// explain: whether a tray icon can be shown at all.
class Permissions {
public:
    enum class Accessibility {
        granted,         // the paste keystroke reaches every window
        needsConsent,    // Wayland: the desktop portal asks the user once, at the first paste
        x11WindowsOnly,  // Wayland: XTest through XWayland reaches X11 windows; in others text is left on the clipboard
        refused,         // Wayland: the user refused the portal's keyboard; askAgain() lets the next paste ask
        missing,         // an X11 display without XTest: text is left on the clipboard
        unavailable,     // no way to type in this session: text is left on the clipboard
    };
    // None of the states but `needsConsent` and `refused` changes while the session lasts: an X server gains
    // no extension while it runs, a compositor offers its protocols from the start, and the display is the
    // one the process was started on. Only the microphone and the portal's consent are worth waiting for.

    virtual ~Permissions() = default;
    // Whether the sound server can be reached; `done` runs on the main loop.
    virtual void checkMicrophone(std::function<void(bool granted)> done) = 0;
    virtual Accessibility accessibility() const = 0;
    // After `refused`: the refusal is forgotten, and the next paste puts the desktop's question again.
    virtual void askAgain() {}
    // accessibility() may have changed: the desktop answered its question, or the user took the keyboard back
    // in the desktop's own controls. On the main loop.
    Signal<> accessibilityChanged;
    // Whether a desktop panel can show Vandrel's tray icon now (without one, a second start of Vandrel
    // opens the settings).
    virtual bool trayHostAvailable() const = 0;

    // In a Wayland session only the keyboard devices show Vandrel the keys typed into other windows, and
    // reading them is a grant of its own (membership of the `input` group). Settled at start: the group
    // takes effect at the next login, which restarts Vandrel too.
    enum class KeyboardDevices {
        notNeeded,    // an X11 session: the X server delivers the keys
        readable,     // lone keys, double taps and Escape work in every window
        notReadable,  // key combinations through the desktop; its own bindings run `vandrel --toggle`
    };
    virtual KeyboardDevices keyboardDevices() const = 0;

    // What the advice on the pages names, so that the user can follow it as written.
    struct Commands {
        // What runs this Vandrel from a shortcut or a terminal: "vandrel" where that is this binary on PATH,
        // else the running binary's absolute path (a build that is run where it was built).
        std::string program = "vandrel";
        // The desktop's key bindings can run a command when a key is released too (sway, Hyprland), so
        // holding a key can dictate; GNOME's and KDE's custom shortcuts run theirs on the press only.
        bool bindingsSeeReleases = false;
        // The desktop's application menu lists Vandrel (an installed desktop entry).
        bool menuEntry = true;
        // Whose panel would show a tray icon: each desktop gets one the way of its own.
        enum class Desktop { other, gnome, kde, sway, hyprland };
        Desktop desktop = Desktop::other;
    };
    virtual Commands commands() const = 0;
};

}  // namespace vandrel
