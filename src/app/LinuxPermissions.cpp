/*
 * Answers the dictation's permission questions from what the session start found: whether the
 * paste keystroke can reach windows, whether keyboard devices can be read, whether a tray host
 * exists, and the microphone grant. The injectors and the session choice are fixed at
 * construction. Only the portal consent, asked through its function at each call, and the tray
 * host can change the answers later. followConsent turns each consent change into
 * accessibilityChanged.
 */
#include "app/LinuxPermissions.h"

#include "dictation/KeyInjector.h"
#include "shell/StatusTray.h"
#include "speech/AudioRecorder.h"

namespace vandrel {

LinuxPermissions::LinuxPermissions(std::shared_ptr<const KeyInjector> xtest, bool x11SessionOpen, PlatformChoice choice,
                                   std::shared_ptr<const KeyInjector> waylandWindows,
                                   std::function<bool()> portalConsent, bool keyboardDevicesReadable,
                                   std::function<void()> askAgain, Commands commands)
    : m_xtest(std::move(xtest)),
      m_x11SessionOpen(x11SessionOpen),
      m_choice(std::move(choice)),
      m_waylandWindows(std::move(waylandWindows)),
      m_portalConsent(std::move(portalConsent)),
      m_keyboardDevicesReadable(keyboardDevicesReadable),
      m_askAgain(std::move(askAgain)),
      m_commands(std::move(commands)) {}

void LinuxPermissions::checkMicrophone(std::function<void(bool granted)> done) {
    AudioRecorder::requestPermission(std::move(done));
}

Permissions::Accessibility LinuxPermissions::accessibility() const {
    if (!m_choice.session.wayland) {
        if (!m_x11SessionOpen || !m_xtest) return Accessibility::unavailable;
        return m_xtest->isTrusted() ? Accessibility::granted : Accessibility::missing;
    }
    // The portal's keyboard counts once the user agreed to it; the virtual keyboard from the start. A
    // refused keyboard is asked for again only when the user says so.
    const bool trusted = m_waylandWindows && m_waylandWindows->isTrusted();
    // For example, a Wayland session with the portal chosen, a trusted injector and no consent
    // function gives needsConsent, and an untrusted injector gives refused. Without an injector
    // this branch is skipped and the checks below decide.
    if (m_choice.waylandWindows == PlatformChoice::Keystrokes::remoteDesktopPortal && m_waylandWindows) {
        if (!trusted) return Accessibility::refused;
        return m_portalConsent && m_portalConsent() ? Accessibility::granted : Accessibility::needsConsent;
    }
    if (trusted) return Accessibility::granted;
    if (m_choice.x11Windows != PlatformChoice::Keystrokes::none) return Accessibility::x11WindowsOnly;
    return Accessibility::unavailable;
}

void LinuxPermissions::followConsent(Signal<>& consentChanged) {
    m_consentFollowed = consentChanged.connect([this] { accessibilityChanged.emit(); });
}

void LinuxPermissions::askAgain() {
    if (m_askAgain) m_askAgain();
}

bool LinuxPermissions::trayHostAvailable() const { return StatusTray::hostAvailable(); }

Permissions::KeyboardDevices LinuxPermissions::keyboardDevices() const {
    // In an X11 session the devices don't matter, whatever was read at start.
    if (!m_choice.session.wayland) return KeyboardDevices::notNeeded;
    return m_keyboardDevicesReadable ? KeyboardDevices::readable : KeyboardDevices::notReadable;
}

}  // namespace vandrel
