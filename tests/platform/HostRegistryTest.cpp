// Our registration with a portal that the bus starts for it and that comes up only after the registration's
// bound ran out, as at login.
#include "platform/portal/PortalPresence.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QMetaObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <string>

#include "platform/portal/PortalClient.h"
#include "platform/portal/RemoteDesktopKeyInjector.h"
#include "support/Spin.h"
#include "support/TestEnvironment.h"

using namespace vandrel;
using portal::PortalClient;

namespace {

// A private bus that starts registry_portal.py (after `delaySeconds`) for the first call to the portal.
class ActivatingBus {
public:
    explicit ActivatingBus(double delaySeconds) {
        QDir(m_folder.path()).mkdir("services");
        QFile service(m_folder.filePath("services/org.freedesktop.portal.Desktop.service"));
        if (!service.open(QIODevice::WriteOnly)) return;
        service.write(QString("[D-BUS Service]\nName=org.freedesktop.portal.Desktop\nExec=%1 %2 %3 %4\n")
                          .arg(SYSTEM_PYTHON, REGISTRY_PORTAL, QString::number(delaySeconds), logPath())
                          .toUtf8());
        service.close();
        QFile config(m_folder.filePath("bus.conf"));
        if (!config.open(QIODevice::WriteOnly)) return;
        config.write("<busconfig><type>session</type><listen>unix:tmpdir=" + m_folder.path().toUtf8() +
                     "</listen><servicedir>" + m_folder.filePath("services").toUtf8() +
                     "</servicedir><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
                     "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        config.close();
        m_daemon.start("dbus-daemon", {"--config-file=" + config.fileName(), "--nofork", "--print-address"});
        if (test::spinUntil([&] { return m_daemon.canReadLine() || m_daemon.waitForReadyRead(50); }, 15000))
            address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~ActivatingBus() {
        m_daemon.kill();
        m_daemon.waitForFinished(2000);
    }
    QString logPath() const { return m_folder.filePath("portal.log"); }
    // Ends the portal, as a crash or an update does, and starts another in `second`, which knows nobody.
    void startThePortalAgain(QDBusConnection& bus, QProcess& second) {
        const uint first = bus.interface()->servicePid(PortalClient::service);
        ASSERT_GT(first, 0u);
        ::kill(static_cast<pid_t>(first), SIGTERM);
        ASSERT_TRUE(test::spinUntil([&] { return !bus.interface()->isServiceRegistered(PortalClient::service); }));
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DBUS_SESSION_BUS_ADDRESS", address);
        second.setProcessEnvironment(environment);
        second.start(SYSTEM_PYTHON, {REGISTRY_PORTAL, "0", logPath()});
    }
    // Whether the bus holds a connection's watch of `name`. Qt sends a watch's match rule from its own D-Bus
    // thread, so a name taken before the rule is in force goes unseen.
    static bool watches(QDBusConnection& bus, const QString& name) {
        const QDBusMessage answer = bus.call(QDBusMessage::createMethodCall(
            "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Debug.Stats", "GetAllMatchRules"));
        if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty()) return false;
        QMap<QString, QStringList> rules;
        answer.arguments().constFirst().value<QDBusArgument>() >> rules;
        for (const auto& ofOneConnection : std::as_const(rules))
            for (const auto& rule : ofOneConnection)
                if (rule.contains("arg0='" + name + "'")) return true;
        return false;
    }
    QStringList portalLog() const {
        QFile file(logPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)
                                              : QStringList{};
    }

    QString address;

private:
    QTemporaryDir m_folder;
    QProcess m_daemon;
};

}  // namespace

TEST(HostRegistry, ARegistrationThePortalTookTooLongToAnswerIsNotSentToItAgain) {
    ActivatingBus world(1.5 * portal::PortalPresence::registrationAnswerMs / 1000.0);
    ASSERT_FALSE(world.address.isEmpty());
    QDBusConnection bus = QDBusConnection::connectToBus(world.address, "slow-portal");
    PortalClient client(bus);
    bool pinged = false;
    QDBusServiceWatcher arrival(PortalClient::service, bus, QDBusServiceWatcher::WatchForRegistration);
    // Sent once our side heard of the portal's arrival, as a client's request goes: a second Register would be
    // ahead of it.
    QObject::connect(&arrival, &QDBusServiceWatcher::serviceRegistered, [&] {
        QMetaObject::invokeMethod(
            &client,
            [&] {
                portal::PortalPresence::on(bus).whenReady([&] {
                    client.call(
                        "org.vandrel.Test", "Ping", {}, [&](bool) { pinged = true; }, 2000);
                });
            },
            Qt::QueuedConnection);
    });

    testing::internal::CaptureStdout();
    portal::PortalPresence::on(bus).registerApplication("com.harstow.Vandrel");
    const bool answered = test::spinUntil([&] { return pinged; }, 15000);
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(answered) << printed;
    EXPECT_EQ(world.portalLog(), QStringList({"Register com.harstow.Vandrel registered", "Ping"}));
    EXPECT_NE(printed.find("[Platform] portal: the registration as com.harstow.Vandrel went unanswered"),
              std::string::npos)
        << printed;
    EXPECT_EQ(printed.find("not registered"), std::string::npos) << printed;

    // A portal that starts anew knows nobody: it is told.
    QProcess second;
    ASSERT_NO_FATAL_FAILURE(world.startThePortalAgain(bus, second));
    // The arrival pings it too, behind the registration.
    EXPECT_TRUE(test::spinUntil([&] { return world.portalLog().size() == 4; }));
    EXPECT_EQ(world.portalLog().mid(2), QStringList({"Register com.harstow.Vandrel registered", "Ping"}));
    second.terminate();
    second.waitForFinished(2000);
    QDBusConnection::disconnectFromBus("slow-portal");
}

TEST(HostRegistry, APortalThatStartsAgainHearsOurNameBeforeTheRequestsItsReturnSetsOff) {
    test::TestWorld time;  // the requests' bounds
    ActivatingBus world(0);
    ASSERT_FALSE(world.address.isEmpty());
    QDBusConnection bus = QDBusConnection::connectToBus(world.address, "returning-portal");
    // In the application's order: the registration first, then the clients.
    portal::PortalPresence::on(bus).registerApplication("com.harstow.Vandrel");
    PortalClient client(bus);
    auto asked = client.appeared.connect([&] {
        client.request(
            "org.vandrel.Test", "Ask", {}, {}, [](std::uint32_t, const QVariantMap&) {}, 1);
    });
    ASSERT_TRUE(test::spinUntil([&] { return !world.portalLog().isEmpty(); }, 15000));
    test::spinUntil([] { return false; }, 300);
    const auto before = world.portalLog().size();

    QProcess second;
    ASSERT_NO_FATAL_FAILURE(world.startThePortalAgain(bus, second));
    EXPECT_TRUE(test::spinUntil([&] { return world.portalLog().size() == before + 2; }));
    EXPECT_EQ(world.portalLog().mid(before), QStringList({"Register com.harstow.Vandrel registered", "Ask"}));
    second.terminate();
    second.waitForFinished(2000);
    QDBusConnection::disconnectFromBus("returning-portal");
}

// Qt's own calls on the connection it shares (its GTK theme reads the portal's settings as the application
// starts) name that connection for the portal: a registration there is refused, and the log says so. A
// connection of our own is still named.
TEST(HostRegistry, ARegistrationAfterAnotherCallIsRefusedWhereAConnectionOfOurOwnIsNamed) {
    ActivatingBus world(0);
    ASSERT_FALSE(world.address.isEmpty());
    QDBusConnection shared = QDBusConnection::connectToBus(world.address, "shared-by-qt");
    QDBusConnection own = QDBusConnection::connectToBus(world.address, "own");
    const auto ping =
        QDBusMessage::createMethodCall(PortalClient::service, PortalClient::objectPath, "org.vandrel.Test", "Ping");
    ASSERT_EQ(shared.call(ping, QDBus::Block, 15000).type(), QDBusMessage::ReplyMessage);

    testing::internal::CaptureStdout();
    for (auto* bus : {&shared, &own}) {
        bool settled = false;
        portal::PortalPresence::on(*bus).registerApplication("com.harstow.Vandrel");
        portal::PortalPresence::on(*bus).whenReady([&] { settled = true; });
        test::spinUntil([&] { return settled; }, 15000);
    }
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(world.portalLog(),
              QStringList({"Ping", "Register com.harstow.Vandrel refused", "Register com.harstow.Vandrel registered"}));
    EXPECT_NE(printed.find("portal: not registered as com.harstow.Vandrel: the portal heard from this connection"),
              std::string::npos)
        << printed;
    const auto registered = printed.find("portal: registered as");
    EXPECT_NE(registered, std::string::npos) << printed;
    EXPECT_EQ(printed.find("portal: registered as", registered + 1), std::string::npos) << printed;
    QDBusConnection::disconnectFromBus("own");
    QDBusConnection::disconnectFromBus("shared-by-qt");
}

// A key event or a Close for what a portal held goes out after that portal left, before we heard of it: neither
// has the bus start a new portal, which would then hear from us before it has our name.
TEST(HostRegistry, AKeyEventOrACloseAfterThePortalLeftStartsNoNewPortal) {
    ActivatingBus world(0);
    ASSERT_FALSE(world.address.isEmpty());
    QDBusConnection bus = QDBusConnection::connectToBus(world.address, "after-the-portal");
    QDBusConnection observer = QDBusConnection::connectToBus(world.address, "observer");
    auto& presence = portal::PortalPresence::on(bus);
    presence.registerApplication("com.harstow.Vandrel");
    PortalClient client(bus);
    bool ready = false;
    presence.whenReady([&] { ready = true; });
    ASSERT_TRUE(test::spinUntil([&] { return ready; }, 15000));

    const uint first = observer.interface()->servicePid(PortalClient::service);
    ASSERT_GT(first, 0u);
    ::kill(static_cast<pid_t>(first), SIGTERM);
    // Watched without our event loop running: the presence has not heard of it yet.
    for (int i = 0; i < 500 && observer.interface()->isServiceRegistered(PortalClient::service); ++i)
        QThread::msleep(10);
    ASSERT_FALSE(observer.interface()->isServiceRegistered(PortalClient::service));
    int answered = 0;
    client.call(
        portal::RemoteDesktopKeyInjector::interfaceName, "NotifyKeyboardKeycode", {}, [&](bool) { ++answered; }, 2000);
    client.closeSession(client.sessionHandleFor("vandrel1"), [&] { ++answered; });
    ASSERT_TRUE(test::spinUntil([&] { return answered == 2; }));
    EXPECT_FALSE(observer.interface()->isServiceRegistered(PortalClient::service));

    // The next request has the bus start one, which hears our name first.
    bool pinged = false;
    presence.whenReady([&] {
        client.call(
            "org.vandrel.Test", "Ping", {}, [&](bool ok) { pinged = ok; }, 2000);
    });
    ASSERT_TRUE(test::spinUntil([&] { return pinged; }, 15000));
    EXPECT_EQ(world.portalLog(), QStringList({"Register com.harstow.Vandrel registered",
                                              "Register com.harstow.Vandrel registered", "Ping"}));
    QDBusConnection::disconnectFromBus("observer");
    QDBusConnection::disconnectFromBus("after-the-portal");
}

TEST(HostRegistry, TheDesktopsBackendIsFollowedAsItComesAndGoes) {
    ActivatingBus world(0);
    ASSERT_FALSE(world.address.isEmpty());
    QDBusConnection bus = QDBusConnection::connectToBus(world.address, "backend-follower");
    QDBusConnection backend = QDBusConnection::connectToBus(world.address, "backend");
    auto& presence = portal::PortalPresence::on(bus);
    QStringList seen;
    auto gone = presence.backendVanished.connect([&](const QString& name) { seen << "gone " + name; });
    auto back = presence.backendAppeared.connect([&](const QString& name) { seen << "back " + name; });
    presence.followBackend("org.vandrel.TestBackend");
    ASSERT_TRUE(test::spinUntil([&] { return ActivatingBus::watches(backend, "org.vandrel.TestBackend"); }));
    ASSERT_TRUE(backend.registerService("org.vandrel.TestBackend"));
    ASSERT_TRUE(test::spinUntil([&] { return seen.size() == 1; }));
    ASSERT_TRUE(backend.unregisterService("org.vandrel.TestBackend"));
    ASSERT_TRUE(test::spinUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen, QStringList({"back org.vandrel.TestBackend", "gone org.vandrel.TestBackend"}));
    QDBusConnection::disconnectFromBus("backend");
    QDBusConnection::disconnectFromBus("backend-follower");
}
