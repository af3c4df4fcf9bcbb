#pragma once

#include <QDBusConnection>
#include <QObject>
#include <cstdint>
#include <optional>

namespace vandrel::kwin {

// Which of the user's keyboard layouts KWin uses now, from KWin's keyboard interface (org.kde.KeyboardLayouts
// on /Layouts, which KWin offers while more than one layout is set up): asked once, then followed through
// its signals, so that a switch counts from the next paste. KWin is never waited for. Main thread only.
class KWinKeyboardLayout : public QObject {
    Q_OBJECT
public:
    explicit KWinKeyboardLayout(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    // The index of the layout in use among KWin's layouts (the groups of its keymap); none until KWin told.
    std::optional<unsigned> activeLayout() const { return m_layout; }

private Q_SLOTS:
    void layoutChanged(uint index);
    void layoutListChanged();

private:
    void ask();

    QDBusConnection m_bus;
    std::optional<unsigned> m_layout;
    // Answers to an earlier question than the latest news are stale.
    std::uint64_t m_news = 0;
};

}  // namespace vandrel::kwin
