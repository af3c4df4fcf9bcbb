#pragma once

#include <QDBusConnection>
#include <QObject>
#include <chrono>
#include <string>

namespace vandrel::dbus {

// The desktop's notifications (org.freedesktop.Notifications), for what the user must learn while no window
// of ours may be on screen. Nothing waits for them: a notification server that is missing, stalled or gone
// costs the notification and a line in the log, nothing more. Main thread only.
class DesktopNotifications : public QObject {
    Q_OBJECT
public:
    // A server answers a notification at once; longer means it is stuck.
    static constexpr std::chrono::milliseconds answerBound{5000};

    explicit DesktopNotifications(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    // Shows `summary` with `body` under Vandrel's name and icon, as the desktop shows notifications.
    void show(const std::string& summary, const std::string& body);

private:
    QDBusConnection m_bus;
};

}  // namespace vandrel::dbus
