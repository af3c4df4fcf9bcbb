#include "platform/portal/PortalPresence.h"

#include <QDBusMessage>
#include <QTimer>
#include <QVariantMap>
#include <array>
#include <chrono>
#include <map>
#include <string>
#include <utility>

#include "base/Log.h"
#include "platform/dbus/BusCall.h"
#include "platform/portal/PortalClient.h"

namespace vandrel::portal {
namespace {

// The portal looks for the application's desktop entry through GLib, which learns of a new file from the file
// system's notification, a moment after it was written: an entry written right before the registration may not
// be known yet (seen on GNOME 48). A refused registration leaves the connection unnamed, so it is asked again
// after these pauses while the calls wait.
constexpr std::array<int, 3> kRetryMs{250, 500, 1000};

bool alreadyAssociated(const dbus::BusCall::Answer& answer) {
    // xdg-desktop-portal 1.20 names a connection at its first call, and keeps that name (none, for a call
    // that was no registration) for the connection's whole life.
    return answer.error().message().contains("already associated", Qt::CaseInsensitive);
}

bool noRegistry(const dbus::BusCall::Answer& answer) {
    const auto type = answer.error().type();
    return type == QDBusError::UnknownMethod || type == QDBusError::UnknownInterface ||
           type == QDBusError::UnknownObject;
}

}  // namespace

PortalPresence& PortalPresence::on(const QDBusConnection& bus) {
    // Made once per connection and kept for the process's life, like the connection it follows. A name may be
    // given to another connection once the first was closed: the presence of a closed one is not the new one's.
    static auto* all = new std::map<QString, PortalPresence*>;
    static auto* offline = new PortalPresence(QDBusConnection(QString()));
    if (!bus.isConnected()) return *offline;
    auto*& presence = (*all)[bus.name()];
    if (!presence || !presence->m_bus.isConnected()) presence = new PortalPresence(bus);
    return *presence;
}

PortalPresence::PortalPresence(QDBusConnection bus)
    : m_bus(std::move(bus)),
      m_watcher(PortalClient::service, m_bus, QDBusServiceWatcher::WatchForOwnerChange),
      m_backends(QString(), m_bus, QDBusServiceWatcher::WatchForOwnerChange) {
    m_backends.setWatchedServices({});
    connect(&m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString& oldOwner, const QString& newOwner) {
                onOwnerChanged(oldOwner, newOwner);
            });
    connect(&m_backends, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString& name, const QString& oldOwner, const QString& newOwner) {
                if (!oldOwner.isEmpty()) backendVanished.emit(name);
                if (!newOwner.isEmpty()) backendAppeared.emit(name);
            });
}

void PortalPresence::registerApplication(const QString& appId) {
    if (m_appId || !m_bus.isConnected()) return;
    m_appId = appId;
    sendRegistration();
}

void PortalPresence::followBackend(const QString& dbusName) {
    if (!m_backends.watchedServices().contains(dbusName)) m_backends.addWatchedService(dbusName);
}

void PortalPresence::whenReady(std::function<void()> next) {
    if (m_registering) {
        m_waiting.push_back(std::move(next));
        return;
    }
    if (m_appId && !m_delivered && m_bus.isConnected()) {
        // No portal has our name: the registration goes first, and starts the portal where the bus does that.
        m_waiting.push_back(std::move(next));
        sendRegistration();
        return;
    }
    next();
}

bool PortalPresence::knowsUs() const { return !m_registering && (!m_appId || m_delivered); }

void PortalPresence::onOwnerChanged(const QString& oldOwner, const QString& newOwner) {
    // A restart may hand the name over in one step: the portal that had it is gone all the same.
    if (!oldOwner.isEmpty()) {
        m_delivered = false;
        vanished.emit();
        // The answer from the portal that left is of no use; those waiting for it are told by the next one,
        // started by our Register where the bus does that.
        if (m_registering) sendRegistration();
    }
    if (newOwner.isEmpty()) return;
    m_announce = true;
    if (m_appId && !m_delivered)
        sendRegistration();
    else if (!m_registering)
        settle();
}

void PortalPresence::sendRegistration(std::size_t refusals) {
    m_registering = true;
    m_delivered = true;
    const std::uint64_t attempt = ++m_attempt;
    auto message =
        QDBusMessage::createMethodCall(PortalClient::service, PortalClient::objectPath, registryInterface, "Register");
    message << *m_appId << QVariantMap{};
    dbus::BusCall::ask(
        m_bus, message, std::chrono::milliseconds(registrationAnswerMs), this,
        [this, attempt, refusals](const dbus::BusCall::Answer& answer) {
            if (attempt != m_attempt) return;
            const std::string id = m_appId->toStdString();
            if (answer.ok()) {
                log("Platform", "portal: registered as " + id);
            } else if (answer.unanswered()) {
                // It may well have taken it: the portal is told only once.
                log("Platform", "portal: the registration as " + id + " went unanswered; requests go ahead");
            } else if (alreadyAssociated(answer)) {
                // Another call went first on this connection: the portal took it for an application without a
                // name, and GNOME binds no shortcut for that one.
                log("Platform", "portal: not registered as " + id + ": the portal heard from this connection before (" +
                                    answer.describeError() + ")");
            } else if (noRegistry(answer)) {
                log("Platform", "portal: this portal has no registry of applications (" + answer.describeError() +
                                    "); requests go ahead");
            } else {
                const std::string why = " (" + answer.describeError() + ")";
                if (answer.message.errorName() == "org.freedesktop.portal.Error.Failed" && refusals < kRetryMs.size()) {
                    log("Platform", "portal: not registered as " + id + why + ", asking again in " +
                                        std::to_string(kRetryMs[refusals]) + " ms");
                    QTimer::singleShot(kRetryMs[refusals], this, [this, attempt, refusals] {
                        if (attempt == m_attempt) sendRegistration(refusals + 1);
                    });
                    return;
                }
                // Nobody got it: the next portal to come is told.
                if (answer.error().type() == QDBusError::ServiceUnknown) m_delivered = false;
                log("Platform", "portal: not registered as " + id + why);
            }
            settle();
        });
}

void PortalPresence::settle() {
    m_registering = false;
    for (auto& next : std::exchange(m_waiting, {})) next();
    if (std::exchange(m_announce, false)) appeared.emit();
}

}  // namespace vandrel::portal
