#include "platform/dbus/DesktopNotifications.h"

#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>
#include <utility>

#include "platform/dbus/BusCall.h"

namespace vandrel::dbus {

DesktopNotifications::DesktopNotifications(QString applicationId, QDBusConnection bus, QObject* parent)
    : QObject(parent), m_applicationId(std::move(applicationId)), m_bus(std::move(bus)) {}

namespace {
constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// The clicks of the latest notifications are remembered, not more: most are dismissed, never clicked.
constexpr std::size_t kClicksKept = 16;
}  // namespace

void DesktopNotifications::show(const std::string& summary, const std::string& body,
                                std::function<void(const std::string& why)> notShown, std::function<void()> clicked) {
    if (clicked && !m_listening) {
        // The server tells the click to every client; the id, which its answer to Notify names, says whose.
        m_listening =
            m_bus.connect(kService, kPath, kInterface, "ActionInvoked", this, SLOT(onActionInvoked(uint, QString)));
    }
    auto notify = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Notify");
    // The body is plain text: servers that take markup (GNOME's) would read a "<" or "&" in it as the start
    // of one; those that do not show it as it stands.
    QString text = QString::fromStdString(body);
    text.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;");
    const QVariantMap hints{{"desktop-entry", m_applicationId}};
    // "default" is the click on the notification itself; servers that show its label show the summary.
    const QStringList actions = clicked ? QStringList{"default", QString::fromStdString(summary)} : QStringList();
    notify << QString("Vandrel") << 0u << m_applicationId << QString::fromStdString(summary) << text << actions << hints
           << -1;
    BusCall::ask(m_bus, notify, answerBound, this,
                 [this, notShown = std::move(notShown), clicked = std::move(clicked)](const BusCall::Answer& answer) {
                     if (!answer.ok()) {
                         if (notShown) notShown(answer.describeError());
                         return;
                     }
                     if (!clicked) return;
                     if (m_clicks.size() >= kClicksKept) m_clicks.erase(m_clicks.begin());
                     m_clicks[answer.argument().toUInt()] = clicked;
                 });
}

void DesktopNotifications::onActionInvoked(uint id, const QString& action) {
    if (action != QLatin1String("default")) return;
    const auto it = m_clicks.find(id);
    if (it == m_clicks.end()) return;
    auto clicked = std::move(it->second);
    m_clicks.erase(it);
    clicked();
}

}  // namespace vandrel::dbus
