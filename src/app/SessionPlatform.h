#pragma once

#include <memory>
#include <string>

#include "KeyboardShortcuts/HotKeyBackend.h"
#include "app/LinuxPermissions.h"
#include "app/PlatformChoice.h"
#include "app/PlatformPieces.h"
#include "app/PortalHotkeyHandover.h"
#include "base/Signal.h"
#include "dictation/EscapeKeyTap.h"
#include "dictation/HotkeyAvailability.h"
#include "dictation/KeyInjector.h"
#include "dictation/ModifierKeyBackend.h"
#include "dictation/TargetAppTracker.h"
#include "speech/AudioBackend.h"

namespace vandrel {

// The platform of one desktop session: picks, from what the session offers, the piece that serves each
// facility (sound server, focus source, keystroke roads, key combinations with the portal's handover, lone
// modifiers, Escape, sleep and wake, the portal registration), makes each through the maker and owns them.
// The application is built on them elsewhere and hears from the session through its signals. Made once, on
// the main thread, after the main loop and the user defaults and before the application; goes after the
// application and before the main loop and the bus connections.
class SessionPlatform {
public:
    SessionPlatform(const PlatformChoice::Session& session, PlatformPieces& pieces);
    ~SessionPlatform();
    SessionPlatform(const SessionPlatform&) = delete;
    SessionPlatform& operator=(const SessionPlatform&) = delete;

    // The portal took the key combinations away while a trigger was held: whoever holds it must let go.
    Signal<> triggerLost;

    const PlatformChoice& choice() const { return m_choice; }
    const std::shared_ptr<AudioBackend>& soundServer() const { return m_soundServer; }
    Permissions& permissions() { return *m_permissions; }
    // What the session's trigger sources can deliver, for the hotkey pickers; follows the portal's handover.
    HotkeyAvailability& hotkeyAvailability() { return m_hotkeyAvailability; }
    TargetAppTracker& targetAppTracker() { return *m_tracker; }
    // The key combinations' backend the shortcut module was given.
    const std::shared_ptr<KeyboardShortcuts::HotKeyBackend>& combinationKeys() const { return m_combinationKeys; }
    // The paste keystroke's road: to the window in front, the trigger's mask on the way.
    const std::shared_ptr<KeyInjector>& pasteKeystrokes() const { return m_pasteKeys; }
    // The desktop's no to its keyboard for pasting; null where the portal's keyboard does not serve.
    Signal<>* keyboardRefused();
    // The user took the granted keyboard back in the desktop's own controls; null as above.
    Signal<>* keyboardStopped();
    // The lone modifiers' source and the Escape cancel's, for the hotkey and the delegate; each once.
    std::unique_ptr<ModifierKeyBackend> takeModifierKeys() { return std::move(m_modifierKeys); }
    std::unique_ptr<EscapeKeyTap> takeEscapeTap() { return std::move(m_escapeTap); }
    // The desktop may ask the user about the hotkey in its own dialog: at a first start (the guide shows) only
    // once the guide reaches its hotkey step; until then what the desktop has not bound yet waits. Hold before
    // the delegate configures the hotkey.
    void holdHotkeyQuestions();
    void allowHotkeyQuestions();
    // At the end of the main loop, while the bus can still carry what we tell the desktop.
    void leaveDesktop();

private:
    void chooseCombinationKeys();
    void chooseKeystrokes();
    std::string escapeWay();
    // Whether XWayland's grabs are the combinations' way besides the portal: no readable devices in a Wayland
    // session, and an X display.
    bool xwaylandGrabsServe() const;
    // Puts the note on the hotkey pickers' availability, or takes it off, for the ways that serve now.
    void noteCombinationWays(PortalHotkeyHandover::Ways ways);

    PlatformPieces& m_pieces;
    PlatformChoice m_choice;
    Permissions::Commands m_commands;
    bool m_keyboardDevicesReadable = false;
    // Declared in the order of their lives: each goes before what it was built on or what it reaches. Last of
    // all the sound server goes, once it is no longer the shared one: it stops posting to the main loop before
    // that goes.
    std::shared_ptr<AudioBackend> m_soundServer;
    Connection m_soundServerShared;
    std::shared_ptr<void> m_sleepWatcher;
    std::unique_ptr<ModifierKeyBackend> m_modifierKeys;
    std::unique_ptr<EscapeKeyTap> m_deviceEscapeTap;
    std::unique_ptr<EscapeKeyTap> m_escapeTap;
    std::shared_ptr<KeyInjector> m_xtest;
    std::shared_ptr<KeyInjector> m_waylandKeys;
    std::shared_ptr<portal::RemoteDesktopKeyInjector> m_portalKeys;
    PlatformPieces::FocusSource m_focus;
    std::unique_ptr<TargetAppTracker> m_tracker;
    std::shared_ptr<KeyInjector> m_pasteKeys;
    std::unique_ptr<LinuxPermissions> m_permissions;
    HotkeyAvailability m_hotkeyAvailability;
    std::shared_ptr<KeyboardShortcuts::HotKeyBackend> m_x11HotKeys;
    // The key combinations' way when no portal serves them, or once it stopped serving them.
    std::shared_ptr<KeyboardShortcuts::HotKeyBackend> m_deviceOrX11HotKeys;
    std::shared_ptr<portal::GlobalShortcutsHotKeyBackend> m_portalHotKeys;
    std::shared_ptr<PortalHotkeyHandover> m_handover;
    std::shared_ptr<KeyboardShortcuts::HotKeyBackend> m_combinationKeys;
    // The shortcut module's backend, unset first of all: nothing of ours is reached through it once we go.
    Connection m_combinationKeysInstalled;
    bool m_left = false;
};

}  // namespace vandrel
