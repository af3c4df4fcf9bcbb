#include "platform/dbus/DesktopNotifications.h"

#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>
#include <utility>

#include "base/AppInfo.h"
#include "base/Log.h"
#include "platform/dbus/BusCall.h"

namespace vandrel::dbus {

DesktopNotifications::DesktopNotifications(QDBusConnection bus, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)) {}

void DesktopNotifications::show(const std::string& summary, const std::string& body) {
    auto notify = QDBusMessage::createMethodCall("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                                 "org.freedesktop.Notifications", "Notify");
    const QString id = QString::fromStdString(AppInfo::applicationId());
    // The desktop entry names the sender and its icon. The body is plain text: servers that take markup
    // (GNOME's) would read a "<" or "&" in it as the start of one; those that do not show it as it stands.
    QVariantMap hints{{"desktop-entry", id}};
    QString text = QString::fromStdString(body);
    text.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;");
    notify << QString("Vandrel") << 0u << id << QString::fromStdString(summary) << text << QStringList() << hints << -1;
    BusCall::ask(m_bus, notify, answerBound, this, [](const BusCall::Answer& answer) {
        if (!answer.ok()) log("Platform", "notification: not shown: " + answer.describeError());
    });
}

}  // namespace vandrel::dbus
