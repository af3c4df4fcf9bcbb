#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "KeyboardShortcuts/HotKeyBackend.h"
#include "base/Signal.h"

namespace vandrel {

namespace portal {
class GlobalShortcutsHotKeyBackend;
}

// The key combinations' backend where the GlobalShortcuts portal serves them. Every combination the shortcut
// module registers stays wanted, whichever way serves it: the portal is given each one and binds them whenever
// it can, and while it does not (refused, gone, restarted, its backend stopped) the next way (keyboard devices
// or XWayland's grabs) serves them, until the portal has bound them again. The shortcut module keeps this one
// backend for the whole run. Main thread only.
class PortalHotkeyHandover : public KeyboardShortcuts::HotKeyBackend {
public:
    // `nextWay` names the next way for the log. `triggerLost` runs before a move away from a way that had
    // delivered a press of ours: a recording that trigger was holding must not be left running.
    // `waysChanged(ways)` runs after each move.
    struct Ways {
        bool portal = false;  // the portal serves the combinations
        bool next = false;    // the next way serves every one of them
    };
    PortalHotkeyHandover(std::shared_ptr<portal::GlobalShortcutsHotKeyBackend> portal,
                         std::shared_ptr<KeyboardShortcuts::HotKeyBackend> next, std::string nextWay,
                         std::function<void()> triggerLost, std::function<void(Ways)> waysChanged);
    ~PortalHotkeyHandover() override;

    KeyboardShortcuts::HotKeyStatus registerHotKey(std::uint32_t keyCode, std::uint32_t carbonModifiers,
                                                   std::uint32_t id) override;
    void unregisterHotKey(std::uint32_t id) override;
    bool isHeldElsewhere(std::uint32_t keyCode, std::uint32_t carbonModifiers) override;

    Ways ways() const;

private:
    struct Wanted {
        std::uint32_t keyCode = 0;
        std::uint32_t modifiers = 0;
        bool portalTakes = false;  // the portal can bind it at all
        bool onNext = false;       // the next way has it now
    };
    bool nextServes(const Wanted& wanted) const { return !m_onPortal || !wanted.portalTakes; }
    void giveNext(std::uint32_t id, Wanted& wanted);
    // Tells `waysChanged` after a move, or when the ways differ from what it was told last.
    void tellWays(bool moved);
    void moveTo(bool portal);

    std::shared_ptr<portal::GlobalShortcutsHotKeyBackend> m_portal;
    std::shared_ptr<KeyboardShortcuts::HotKeyBackend> m_next;
    std::string m_nextWay;
    std::function<void()> m_triggerLost;
    std::function<void(Ways)> m_waysChanged;
    // Every registration of the shortcut module, by its id.
    std::map<std::uint32_t, Wanted> m_wanted;
    bool m_onPortal = true;
    // The way in use delivered a press since it took over.
    bool m_pressed = false;
    std::optional<Ways> m_told;
    Connection m_lost, m_available;
};

}  // namespace vandrel
