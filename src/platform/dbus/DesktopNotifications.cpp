#include "platform/dbus/DesktopNotifications.h"

#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>
#include <utility>

#include "platform/dbus/BusCall.h"

namespace vandrel::dbus {

DesktopNotifications::DesktopNotifications(QString applicationId, QDBusConnection bus, QObject* parent)
    : QObject(parent), m_applicationId(std::move(applicationId)), m_bus(std::move(bus)) {}

void DesktopNotifications::show(const std::string& summary, const std::string& body,
                                std::function<void(const std::string& why)> notShown) {
    auto notify = QDBusMessage::createMethodCall("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                                 "org.freedesktop.Notifications", "Notify");
    // The body is plain text: servers that take markup (GNOME's) would read a "<" or "&" in it as the start
    // of one; those that do not show it as it stands.
    QString text = QString::fromStdString(body);
    text.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;");
    const QVariantMap hints{{"desktop-entry", m_applicationId}};
    notify << QString("Vandrel") << 0u << m_applicationId << QString::fromStdString(summary) << text << QStringList()
           << hints << -1;
    BusCall::ask(m_bus, notify, answerBound, this, [notShown = std::move(notShown)](const BusCall::Answer& answer) {
        if (!answer.ok() && notShown) notShown(answer.describeError());
    });
}

}  // namespace vandrel::dbus
