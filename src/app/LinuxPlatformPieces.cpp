#include "app/LinuxPlatformPieces.h"

#include <QApplication>
#include <QDBusConnection>
#include <QSystemTrayIcon>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "KeyboardShortcuts/QtShortcuts.h"
#include "base/AppInfo.h"
#include "base/CurrentDesktop.h"
#include "base/Log.h"
#include "base/Paths.h"
#include "platform/atspi/AtspiActiveWindowSource.h"
#include "platform/canberra/CanberraSoundPlayer.h"
#include "platform/dbus/BusJoin.h"
#include "platform/dbus/DesktopNotifications.h"
#include "platform/kwin/KWinActiveWindowSource.h"
#include "platform/kwin/KWinKeyboardLayout.h"
#include "platform/logind/LogindSleepWatcher.h"
#include "platform/portal/GlobalShortcutsHotKeyBackend.h"
#include "platform/portal/PortalBackends.h"
#include "platform/portal/PortalPresence.h"
#include "platform/portal/RemoteDesktopKeyInjector.h"
#include "platform/pulse/PulseAudioBackend.h"
#include "platform/qt/QtPasteboard.h"
#include "platform/wayland/DataControlPasteboard.h"
#include "platform/wayland/ForeignToplevelSource.h"
#include "platform/wayland/SeatKeymap.h"
#include "platform/wayland/VirtualKeyboardInjector.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/x11/CompositingManagerProbe.h"
#include "platform/x11/EscapeKeyGrab.h"
#include "platform/x11/EwmhActiveWindowSource.h"
#include "platform/x11/X11HotKeyBackend.h"
#include "platform/x11/X11KeyboardShortcuts.h"
#include "platform/x11/XInputModifierKeyBackend.h"
#include "platform/x11/XTestKeyInjector.h"
#include "platform/xdg/XdgApplicationEntry.h"

namespace vandrel {

namespace {

// What a shortcut or a terminal runs to reach this binary: its bare name where PATH finds this very file,
// else its absolute path, quoted for a shell where it needs that.
std::string commandForThisBinary() {
    namespace fs = std::filesystem;
    const fs::path self = Paths::executable();
    if (self.empty()) return "vandrel";
    std::error_code ec;
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "";
    while (!dirs.empty()) {
        const auto end = dirs.find(':');
        const fs::path dir(dirs.substr(0, end));
        dirs = end == std::string_view::npos ? std::string_view() : dirs.substr(end + 1);
        if (!dir.is_absolute()) continue;
        if (fs::equivalent(dir / "vandrel", self, ec)) return "vandrel";
        // PATH takes the first match: a different vandrel earlier on it shadows ours.
        if (fs::exists(dir / "vandrel", ec)) break;
    }
    const std::string text = self.string();
    if (text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._+-") ==
        std::string::npos)
        return text;
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Which desktop this is, for the advice that differs between them. sway and Hyprland name their socket in
// the environment of what they start, where a session started by hand may lack XDG_CURRENT_DESKTOP.
Permissions::Commands::Desktop sessionDesktop() {
    using Desktop = Permissions::Commands::Desktop;
    if (const char* v = std::getenv("SWAYSOCK"); (v && *v) || isCurrentDesktop("sway")) return Desktop::sway;
    if (const char* v = std::getenv("HYPRLAND_INSTANCE_SIGNATURE"); (v && *v) || isCurrentDesktop("Hyprland"))
        return Desktop::hyprland;
    if (isCurrentDesktop("GNOME")) return Desktop::gnome;
    if (isCurrentDesktop("KDE")) return Desktop::kde;
    return Desktop::other;
}

}  // namespace

LinuxPlatformPieces::LinuxPlatformPieces(QApplication& app)
    : m_app(app),
      m_wayland(PlatformChoice::Session::fromEnvironment().wayland),
      m_busNames(QDBusConnection::sessionBus()) {
    // The frontend tells its version only by running: off the main thread, which takes the answer if it came.
    if (m_wayland) m_frontendReadsConf = std::async(std::launch::async, portal::installedFrontendReadsPortalsConf);
}

LinuxPlatformPieces::~LinuxPlatformPieces() {
    // The sound server's thread posts to the main loop until it ends, and the device list keeps the backend
    // beyond us: it must end here, while the loop still exists.
    if (m_soundServer) m_soundServer->shutdown();
}

const std::shared_ptr<wayland::WaylandConnection>& LinuxPlatformPieces::compositor() {
    if (!m_compositorOpened && m_wayland) m_compositor = wayland::WaylandConnection::open();
    m_compositorOpened = true;
    return m_compositor;
}

const QDBusConnection& LinuxPlatformPieces::portalBus() {
    // Our registration must be the first call this connection makes to the portal, which Qt's own calls on the
    // shared connection may have been (its GTK theme reads the portal's settings as the application starts).
    // The shared one is open by now (m_busNames).
    if (!m_portalBus) m_portalBus = dbus::BusJoin::ownSessionConnection("vandrel-portal");
    return *m_portalBus;
}

void LinuxPlatformPieces::registerWithPortal() {
    // The portal takes the name only of an application whose desktop entry it finds: a build that is run,
    // not installed, writes its own first.
    XdgApplicationEntry::forRunningBinary().ensure();
    portal::PortalPresence::on(portalBus()).registerApplication(QString::fromStdString(AppInfo::applicationId()));
}

std::shared_ptr<AudioBackend> LinuxPlatformPieces::soundServer() {
    m_soundServer = std::make_shared<pulse::PulseAudioBackend>();
    // Said once the server answers, at start or when it comes later: nothing here waits for it.
    m_soundServer->whenServerAnswers([](const std::string& name, const std::string& version) {
        log("Platform", PlatformChoice::describeAudio(name, version));
    });
    return m_soundServer;
}

std::shared_ptr<KeyboardShortcuts::HotKeyBackend> LinuxPlatformPieces::x11HotKeys() {
    // While one of our menus holds the keyboard the X server fires no grab; the menu's keys are matched.
    KeyboardShortcuts::installMenuTracking(&m_app);
    return x11::openX11KeyboardShortcuts();
}

bool LinuxPlatformPieces::keyboardDevicesReadable() {
    if (!m_keyboardDevices) m_keyboardDevices = KeyboardDeviceSources::probe();
    return m_keyboardDevices->readable();
}

std::shared_ptr<KeyboardShortcuts::HotKeyBackend> LinuxPlatformPieces::deviceHotKeys() {
    keyboardDevicesReadable();
    return m_keyboardDevices->hotKeys();
}

std::unique_ptr<ModifierKeyBackend> LinuxPlatformPieces::deviceModifierKeys() {
    keyboardDevicesReadable();
    return m_keyboardDevices->modifierKeys();
}

std::unique_ptr<EscapeKeyTap> LinuxPlatformPieces::deviceEscapeTap() {
    keyboardDevicesReadable();
    return m_keyboardDevices->escapeTap();
}

std::unique_ptr<ModifierKeyBackend> LinuxPlatformPieces::x11ModifierKeys() {
    return std::make_unique<x11::XInputModifierKeyBackend>();
}

std::unique_ptr<EscapeKeyTap> LinuxPlatformPieces::x11EscapeGrab() { return std::make_unique<x11::EscapeKeyGrab>(); }

std::shared_ptr<KeyInjector> LinuxPlatformPieces::xtest(bool xwaylandWindowsOnly) {
    // For the X server of an X11 session or, in a Wayland session, for XWayland's windows only.
    if (!m_xtest) m_xtest = std::make_shared<x11::XTestKeyInjector>();
    m_xtest->setServesXWaylandWindows(xwaylandWindowsOnly);
    return m_xtest;
}

bool LinuxPlatformPieces::x11SessionOpen() {
    xtest(m_wayland);
    return m_xtest->hasX11Session();
}

PlatformChoice::Offers LinuxPlatformPieces::offers(const PlatformChoice::Session& session) {
    PlatformChoice::Offers offers;
    offers.qtPlatform = QGuiApplication::platformName().toStdString();
    offers.xtest = xtest(session.wayland)->isTrusted();
    if (const auto& wayland = compositor()) {
        offers.waylandVirtualKeyboard = wayland->virtualKeyboardManager() && wayland->seat();
        offers.waylandDataControl = wayland->dataControlManager() && wayland->seat();
        offers.waylandForeignToplevel = wayland->toplevels() != nullptr;
    }
    // The bus's own list of names, asked as the pieces were made: the bus answers at once, where a desktop
    // service may hang.
    const auto listed = m_busNames.known();
    if (!listed) log("Platform", "the session bus has not listed its names yet: no KWin and no tray host are assumed");
    const QStringList names = listed.value_or(QStringList{});
    // KWin itself is not asked here: its source finds out at first use, without waiting, whether the
    // scripting is there.
    if (session.wayland && !offers.waylandForeignToplevel) offers.kwinScripting = names.contains("org.kde.KWin");
    if (session.wayland) {
        // From the portal's files, not from the portal: at login it may still be starting, and it is
        // asked at first use (and taken up when it appears later).
        std::optional<bool> readsConf;
        if (m_frontendReadsConf.valid() &&
            m_frontendReadsConf.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
            readsConf = m_frontendReadsConf.get();
        else
            log("Platform", "the desktop portal has not told its version yet: its portals.conf is taken to count");
        const auto portals = portal::readPortalSetup(readsConf);
        if (!offers.waylandVirtualKeyboard)
            offers.remoteDesktopPortal =
                desktopBackendFor(portals, portal::RemoteDesktopKeyInjector::interfaceName).has_value();
        const auto shortcuts = desktopBackendFor(portals, portal::GlobalShortcutsHotKeyBackend::interfaceName);
        offers.globalShortcutsPortal = shortcuts.has_value();
        for (const auto& backend : portals.backends)
            if (shortcuts == backend.name) m_shortcutsBackend = QString::fromStdString(backend.dbusName);
        // GNOME Shell tells its window list only to callers on its allow list; the accessibility bus,
        // where GTK applications (and the VTE terminals) report their windows, is what remains. Taken
        // only there (asking for it may start the bus), and asked for by its source without waiting.
        offers.gnomeAccessibilityBus = !offers.waylandForeignToplevel && isCurrentDesktop("GNOME");
    }
    offers.statusNotifierHost = names.contains("org.kde.StatusNotifierWatcher");
    offers.x11Tray = !offers.statusNotifierHost && QSystemTrayIcon::isSystemTrayAvailable();
    return offers;
}

std::shared_ptr<KeyInjector> LinuxPlatformPieces::virtualKeyboard() {
    return std::make_shared<wayland::VirtualKeyboardInjector>(compositor());
}

std::shared_ptr<portal::RemoteDesktopKeyInjector> LinuxPlatformPieces::remoteDesktopKeyboard() {
    auto keyboard = std::make_shared<portal::RemoteDesktopKeyInjector>(portalBus());
    // The compositor tells every client its keymap, though not which of its layouts is in use; KWin tells
    // that on the bus. GNOME does not: there the keysym finds the layout in use.
    if (const auto& wayland = compositor()) {
        std::weak_ptr<wayland::WaylandConnection> connection = wayland;
        portal::RemoteDesktopKeyInjector::LayoutWatch watch{
            [connection]() -> xkb_keymap* {
                const auto open = connection.lock();
                return open && !open->isLost() && open->seatKeymap() ? open->seatKeymap()->keymap() : nullptr;
            },
            {}};
        if (isCurrentDesktop("KDE")) {
            auto layout = std::make_shared<kwin::KWinKeyboardLayout>();
            watch.activeLayout = [layout] { return layout->activeLayout(); };
        }
        keyboard->setLayoutWatch(std::move(watch));
    }
    return keyboard;
}

std::shared_ptr<portal::GlobalShortcutsHotKeyBackend> LinuxPlatformPieces::globalShortcuts() {
    // The frontend keeps its name when the backend behind it stops, and the shortcut's keys go with the backend.
    if (!m_shortcutsBackend.isEmpty()) {
        portal::PortalPresence::on(portalBus()).followBackend(m_shortcutsBackend);
        log("Platform", "hotkeys: following the desktop's GlobalShortcuts backend " + m_shortcutsBackend.toStdString());
    }
    return std::make_shared<portal::GlobalShortcutsHotKeyBackend>(portalBus());
}

PlatformPieces::FocusSource LinuxPlatformPieces::focusSource(PlatformChoice::Focus focus) {
    FocusSource chosen;
    switch (focus) {
        case PlatformChoice::Focus::waylandForeignToplevel:
            chosen.source = std::make_shared<wayland::ForeignToplevelSource>(
                compositor(), std::vector<std::string>{AppInfo::applicationId(), "Vandrel"});
            break;
        case PlatformChoice::Focus::kwinScripting: {
            auto kwin = std::make_shared<kwin::KWinActiveWindowSource>();
            chosen.focusedApplication = [kwin] { return kwin->activeResourceClass(); };
            // Our script leaves KWin with us, while the bus is still there to tell it.
            chosen.leave = [kwin] { kwin->stop(); };
            chosen.source = std::move(kwin);
            break;
        }
        case PlatformChoice::Focus::accessibilityBus: {
            auto atspi = std::make_shared<atspi::AtspiActiveWindowSource>();
            chosen.focusedApplication = [atspi]() -> std::optional<std::string> {
                auto name = atspi->activeApplicationName();
                if (name.empty()) return std::nullopt;
                return name;
            };
            chosen.source = std::move(atspi);
            break;
        }
        case PlatformChoice::Focus::ewmh:
        case PlatformChoice::Focus::none:
            // X11 windows, where there is an X display at all: without one the source sees nothing.
            chosen.source = std::make_shared<x11::EwmhActiveWindowSource>();
            break;
    }
    return chosen;
}

std::function<RoutingKeyInjector::Focus()> LinuxPlatformPieces::x11WindowFocus() {
    // The window manager names the focused X11 window in _NET_ACTIVE_WINDOW; while a Wayland window has the
    // focus it clears the property (mutter 43, sway) or names a window of its own (mutter 48).
    auto activeX11Window = std::make_shared<x11::EwmhActiveWindowSource>();
    return [activeX11Window] {
        auto focus = activeX11Window->clientFocus();
        return RoutingKeyInjector::Focus{focus.x11Client, std::move(focus.description)};
    };
}

PlatformPieces::Pasteboards LinuxPlatformPieces::pasteboards(PlatformChoice::Clipboard clipboard) {
    if (clipboard == PlatformChoice::Clipboard::waylandDataControl) {
        using wayland::DataControlPasteboard;
        return {std::make_shared<DataControlPasteboard>(compositor()),
                std::make_shared<DataControlPasteboard>(compositor(), DataControlPasteboard::Limits{},
                                                        DataControlPasteboard::Selection::primary)};
    }
    return {std::make_shared<QtPasteboard>(),
            std::make_shared<QtPasteboard>(x11::SelectionReader::Limits{}, QtPasteboard::Selection::primary)};
}

std::shared_ptr<SoundPlayer> LinuxPlatformPieces::soundPlayer() {
    return std::make_shared<CanberraSoundPlayer>(CanberraSoundPlayer::defaultSoundsFolder());
}

std::function<bool()> LinuxPlatformPieces::compositingProbe() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    auto compositing = std::make_shared<x11::CompositingManagerProbe>();
    return [compositing] { return compositing->isRunning(); };
}

std::shared_ptr<void> LinuxPlatformPieces::sleepWatcher() { return std::make_shared<LogindSleepWatcher>(); }

PlatformPieces::Notify LinuxPlatformPieces::notifications() {
    auto notifications = std::make_shared<dbus::DesktopNotifications>(QString::fromStdString(AppInfo::applicationId()));
    return [notifications](const std::string& summary, const std::string& body, std::function<void()> clicked) {
        notifications->show(
            summary, body, [](const std::string& why) { log("Platform", "notification: not shown: " + why); },
            std::move(clicked));
    };
}

Permissions::Commands LinuxPlatformPieces::commands() {
    // sway and Hyprland bind a command to a key's release as well; GNOME's and KDE's custom shortcuts run
    // theirs on the press only.
    const auto desktop = sessionDesktop();
    using Desktop = Permissions::Commands::Desktop;
    Permissions::Commands commands{commandForThisBinary(), desktop == Desktop::sway || desktop == Desktop::hyprland,
                                   XdgApplicationEntry::forRunningBinary().listedInMenus(), desktop};
    // What the pages advise follows from these; the log says them once, for a report of advice gone wrong.
    log("Platform", "advice: the desktop's bindings run " + commands.program +
                        (commands.bindingsSeeReleases ? " on a key's press and release" : " on a key's press only") +
                        (commands.menuEntry ? "; a menu entry starts Vandrel" : "; no menu entry starts Vandrel"));
    return commands;
}

}  // namespace vandrel
