#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <map>
#include <string>

namespace vandrel::dbus {

// The desktop's notifications (org.freedesktop.Notifications), for what the user must learn while no window
// of ours may be on screen. Nothing waits for them: a notification server that is missing, stalled or gone
// costs the notification, nothing more. Main thread only.
class DesktopNotifications : public QObject {
    Q_OBJECT
public:
    // A server answers a notification at once; longer means it is stuck.
    static constexpr std::chrono::milliseconds answerBound{5000};

    // `applicationId`: the desktop entry's id, by which the desktop names the sender and shows its icon.
    DesktopNotifications(QString applicationId, QDBusConnection bus = QDBusConnection::sessionBus(),
                         QObject* parent = nullptr);
    // Shows `summary` with `body` as the desktop shows notifications; `notShown` gets the reason when the
    // server refused it, went away or did not answer in time. With `clicked`, a click on the notification (its
    // default action) calls it, once; without, the desktop does what it does for a click, which on GNOME is to
    // start the application again.
    void show(const std::string& summary, const std::string& body,
              std::function<void(const std::string& why)> notShown = nullptr, std::function<void()> clicked = nullptr);

private Q_SLOTS:
    void onActionInvoked(uint id, const QString& action);

private:
    QString m_applicationId;
    QDBusConnection m_bus;
    bool m_listening = false;
    // What a click on each of the latest notifications does, by the server's id for it.
    std::map<uint, std::function<void()>> m_clicks;
};

}  // namespace vandrel::dbus
