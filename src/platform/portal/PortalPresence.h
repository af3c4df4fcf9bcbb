#pragma once

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "base/Signal.h"

namespace vandrel::portal {

// The desktop portal's life as one connection sees it, followed in one place: its bus name (a portal that
// crashes, is updated or starts late at login comes back as a stranger), our registration with each portal
// that comes (xdg-desktop-portal 1.19 and later take it only before any other call on the connection, and
// GNOME 48 binds shortcuts for no application it cannot name), and the desktop's backends behind it. The
// portal clients ask it before each call and hear from it when the portal left or came back; none of them
// watches a name of its own, so none can talk to a new portal before it knows who we are. Only the
// registration may have the bus start a portal: any other call that did would be the first that portal
// hears from us. One per connection, for the life of the process. Main thread only.
//
// The connection is one of our own (dbus::BusJoin::ownSessionConnection), not the one Qt shares: Qt's own
// platform themes ask the portal for its settings on that one while the application object is built (Qt's
// GTK theme, which Debian installs with Qt), and the portal then refuses our name there.
class PortalPresence : public QObject {
    Q_OBJECT
public:
    static constexpr const char* registryInterface = "org.freedesktop.host.portal.Registry";
    // How long calls wait behind an unanswered registration.
    static constexpr int registrationAnswerMs = 2000;

    // The one for `bus`, made at the first ask.
    static PortalPresence& on(const QDBusConnection& bus);

    // Names us as `appId` (the id of our installed desktop entry) to the portal on the bus now, and to each
    // one that comes after it. Once per connection; later calls change nothing.
    void registerApplication(const QString& appId);
    // Runs `next` once the portal may be asked: our registration with it was answered, given up or needs no
    // answer. Where no portal is on the bus, the registration goes first and starts one where the bus can.
    void whenReady(std::function<void()> next);
    // Whether a call that belongs to what the portal on the bus holds for us (a session's key event or Close)
    // may go now: the portal has our registration, or we give none. Such a call is of no use to any other
    // portal, and must not be the first one that portal hears from us.
    bool knowsUs() const;
    // Follows the desktop's backend behind the portal under the bus name `dbusName`: the frontend keeps its
    // own name when a backend stops, and what the backend held (a shortcut's keys) goes with it unsaid.
    void followBackend(const QString& dbusName);

    // The portal left the bus (crashed, or the session is ending).
    Signal<> vanished;
    // A portal came onto the bus (started late, or again after one left) and knows who we are by now: the
    // clients may open their sessions again.
    Signal<> appeared;
    // A followed backend left the bus, or came onto it again; its bus name.
    Signal<QString> backendVanished, backendAppeared;

private:
    explicit PortalPresence(QDBusConnection bus);
    void onOwnerChanged(const QString& oldOwner, const QString& newOwner);
    void sendRegistration(std::size_t refusals = 0);
    void settle();

    QDBusConnection m_bus;
    QDBusServiceWatcher m_watcher;
    QDBusServiceWatcher m_backends;
    std::optional<QString> m_appId;
    // Registration in flight (or waiting to ask again after a refusal): calls wait for it.
    bool m_registering = false;
    // A portal has our Register, or the bus is starting one to hand it to: that portal would refuse a
    // second one ("already associated"), even when the first had no answer in time.
    bool m_delivered = false;
    // A portal came since the last registration settled: `appeared` once it has.
    bool m_announce = false;
    // Counts the Registers sent: the answer of one sent to a portal that left since is dropped.
    std::uint64_t m_attempt = 0;
    std::vector<std::function<void()>> m_waiting;
};

}  // namespace vandrel::portal
