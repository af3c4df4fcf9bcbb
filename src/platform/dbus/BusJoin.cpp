/*
 * Opens and uses D-Bus connections without QtDBus's blocking handshake. join connects as a peer
 * and sends the daemon's Hello as a bounded BusCall, then reports the connection or nothing; leave
 * closes a connection by name. follow and unfollow pair QtDBus's signal delivery with AddMatch and
 * RemoveMatch sent to the bus daemon, which routes the signals.
 */
#include "platform/dbus/BusJoin.h"

#include <QDBusMessage>
#include <QMetaObject>

#include "platform/dbus/BusCall.h"

namespace vandrel::dbus {
namespace {

// A call to the bus daemon itself, which answers Hello, AddMatch and RemoveMatch.
QDBusMessage busDaemonCall(const char* method) {
    return QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                          method);
}

// Interface "a.b" and member "C" give type='signal',interface='a.b',member='C'; no sender or path,
// so the signal matches from anyone.
QString matchRule(const QString& interface, const QString& member) {
    return QString("type='signal',interface='%1',member='%2'").arg(interface, member);
}

}  // namespace

void BusJoin::join(const QString& address, const QString& connectionName, std::chrono::milliseconds bound,
                   QObject* receiver, Done done) {
    QDBusConnection peer = QDBusConnection::connectToPeer(address, connectionName);
    // The half-open name is closed, and done is queued so it never runs before join returns.
    if (!peer.isConnected()) {
        leave(connectionName);
        QMetaObject::invokeMethod(
            receiver, [done = std::move(done)] { done(std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    BusCall::ask(peer, busDaemonCall("Hello"), bound, receiver,
                 [peer, connectionName, done = std::move(done)](const BusCall::Answer& answer) {
                     if (answer.ok()) {
                         done(peer);
                         return;
                     }
                     // A refusal or a timeout closes the name before done learns of it.
                     leave(connectionName);
                     done(std::nullopt);
                 });
}

void BusJoin::leave(const QString& connectionName) { QDBusConnection::disconnectFromPeer(connectionName); }

QDBusConnection BusJoin::ownSessionConnection(const QString& connectionName) {
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName);
}

bool BusJoin::follow(QDBusConnection& bus, const QString& interface, const QString& member, QObject* receiver,
                     const char* slot) {
    if (!bus.connect(QString(), QString(), interface, member, receiver, slot)) return false;
    // The daemon's empty answer tells nothing we act on; a rule it refused shows as events that never come.
    auto add = busDaemonCall("AddMatch");
    add << matchRule(interface, member);
    bus.send(add);
    return true;
}

void BusJoin::unfollow(QDBusConnection& bus, const QString& interface, const QString& member, QObject* receiver,
                       const char* slot) {
    bus.disconnect(QString(), QString(), interface, member, receiver, slot);
    auto remove = busDaemonCall("RemoveMatch");
    remove << matchRule(interface, member);
    bus.send(remove);
}

}  // namespace vandrel::dbus
