#include "platform/kwin/KWinKeyboardLayout.h"

#include <QDBusError>
#include <QDBusMessage>
#include <chrono>

#include "base/Log.h"
#include "platform/dbus/BusCall.h"

namespace vandrel::kwin {
namespace {

const QString kService = "org.kde.KWin";
const QString kPath = "/Layouts";
const QString kInterface = "org.kde.KeyboardLayouts";
// KWin answers from its own state at once; a KWin that does not is stuck, and asked again at its next signal.
constexpr std::chrono::milliseconds kAnswerBound{2000};

}  // namespace

KWinKeyboardLayout::KWinKeyboardLayout(QDBusConnection bus, QObject* parent) : QObject(parent), m_bus(std::move(bus)) {
    m_bus.connect(kService, kPath, kInterface, "layoutChanged", this, SLOT(layoutChanged(uint)));
    m_bus.connect(kService, kPath, kInterface, "layoutListChanged", this, SLOT(layoutListChanged()));
    ask();
}

void KWinKeyboardLayout::layoutChanged(uint index) {
    ++m_news;
    m_layout = index;
}

void KWinKeyboardLayout::layoutListChanged() {
    // The same index may now name another layout, or none: unknown until KWin says.
    ++m_news;
    m_layout.reset();
    ask();
}

void KWinKeyboardLayout::ask() {
    const auto asked = m_news;
    dbus::BusCall::ask(m_bus, QDBusMessage::createMethodCall(kService, kPath, kInterface, "getLayout"), kAnswerBound,
                       this, [this, asked](const dbus::BusCall::Answer& answer) {
                           if (asked != m_news) return;
                           if (answer.ok()) {
                               m_layout = answer.argument().toUInt();
                           } else if (!answer.unanswered() && answer.error().type() == QDBusError::UnknownObject) {
                               // KWin offers the interface only for more than one layout: its keymap has one.
                               m_layout = 0;
                           }
                       });
}

}  // namespace vandrel::kwin
