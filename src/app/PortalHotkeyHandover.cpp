#include "app/PortalHotkeyHandover.h"

#include <string>
#include <utility>

#include "base/Log.h"
#include "platform/portal/GlobalShortcutsHotKeyBackend.h"

namespace vandrel {

using KeyboardShortcuts::HotKeyEventKind;
using KeyboardShortcuts::HotKeyStatus;
using portal::GlobalShortcutsHotKeyBackend;

PortalHotkeyHandover::PortalHotkeyHandover(std::shared_ptr<GlobalShortcutsHotKeyBackend> portal,
                                           std::shared_ptr<KeyboardShortcuts::HotKeyBackend> next, std::string nextWay,
                                           std::function<void()> triggerLost, std::function<void(Ways)> waysChanged)
    : m_portal(std::move(portal)),
      m_next(std::move(next)),
      m_nextWay(std::move(nextWay)),
      m_triggerLost(std::move(triggerLost)),
      m_waysChanged(std::move(waysChanged)) {
    // Only the way that serves a registration speaks for it: a press the other one still reports belongs to a
    // registration it no longer has for us.
    m_portal->setEventHandler([this](std::uint32_t id, HotKeyEventKind kind) {
        if (!m_onPortal) return;
        if (kind == HotKeyEventKind::pressed) m_pressed = true;
        deliver(id, kind);
    });
    if (m_next)
        m_next->setEventHandler([this](std::uint32_t id, HotKeyEventKind kind) {
            const auto it = m_wanted.find(id);
            if (it == m_wanted.end() || !it->second.onNext || !nextServes(it->second)) return;
            if (kind == HotKeyEventKind::pressed && !m_onPortal) m_pressed = true;
            deliver(id, kind);
        });
    m_lost = m_portal->lost.connect([this](GlobalShortcutsHotKeyBackend::Loss loss) {
        using Loss = GlobalShortcutsHotKeyBackend::Loss;
        const std::string why = loss == Loss::refused       ? "the GlobalShortcuts portal did not bind the shortcut"
                                : loss == Loss::unanswered  ? "the GlobalShortcuts portal does not answer"
                                : loss == Loss::backendLeft ? "the desktop's GlobalShortcuts backend stopped"
                                                            : "the GlobalShortcuts portal left the session bus";
        log("Platform", "hotkeys: " + why + "; key combinations now through " + m_nextWay +
                            ", and the desktop's key bindings through vandrel --start/--stop/--toggle/--cancel");
        moveTo(false);
    });
    m_available = m_portal->available.connect([this] {
        log("Platform", "hotkeys: key combinations through the GlobalShortcuts portal again");
        moveTo(true);
    });
}

PortalHotkeyHandover::~PortalHotkeyHandover() {
    m_portal->setEventHandler(nullptr);
    if (m_next) m_next->setEventHandler(nullptr);
}

HotKeyStatus PortalHotkeyHandover::registerHotKey(std::uint32_t keyCode, std::uint32_t carbonModifiers,
                                                  std::uint32_t id) {
    // The portal keeps every combination it can bind, served or not: it binds them when it serves again.
    const HotKeyStatus toPortal = m_portal->registerHotKey(keyCode, carbonModifiers, id);
    Wanted wanted{keyCode, carbonModifiers, toPortal == HotKeyStatus::ok, false};
    if (!nextServes(wanted)) {
        m_wanted[id] = wanted;
        return HotKeyStatus::ok;
    }
    const HotKeyStatus toNext =
        m_next ? m_next->registerHotKey(keyCode, carbonModifiers, id) : HotKeyStatus::unavailable;
    wanted.onNext = toNext == HotKeyStatus::ok;
    // One the portal cannot bind at all lives or dies with the next way, as with any other backend.
    if (!wanted.portalTakes && !wanted.onNext) return toNext;
    if (!wanted.onNext)
        log("Platform", "hotkeys: " + m_nextWay + " did not take a key combination (status " +
                            std::to_string(static_cast<int>(toNext)) +
                            "); the GlobalShortcuts portal binds it when it can");
    m_wanted[id] = wanted;
    tellWays(false);
    return HotKeyStatus::ok;
}

void PortalHotkeyHandover::unregisterHotKey(std::uint32_t id) {
    const auto it = m_wanted.find(id);
    if (it == m_wanted.end()) return;
    if (it->second.portalTakes) m_portal->unregisterHotKey(id);
    if (it->second.onNext && m_next) m_next->unregisterHotKey(id);
    m_wanted.erase(it);
    tellWays(false);
}

bool PortalHotkeyHandover::isHeldElsewhere(std::uint32_t keyCode, std::uint32_t carbonModifiers) {
    if (m_onPortal) return m_portal->isHeldElsewhere(keyCode, carbonModifiers);
    return m_next && m_next->isHeldElsewhere(keyCode, carbonModifiers);
}

PortalHotkeyHandover::Ways PortalHotkeyHandover::ways() const {
    bool next = m_next != nullptr;
    for (const auto& [id, wanted] : m_wanted)
        if (nextServes(wanted) && !wanted.onNext) next = false;
    return {m_onPortal, next && !m_onPortal};
}

void PortalHotkeyHandover::giveNext(std::uint32_t id, Wanted& wanted) {
    if (wanted.onNext || !m_next) return;
    const HotKeyStatus status = m_next->registerHotKey(wanted.keyCode, wanted.modifiers, id);
    wanted.onNext = status == HotKeyStatus::ok;
    // Still wanted: the portal binds it once it serves again.
    if (!wanted.onNext)
        log("Platform", "hotkeys: " + m_nextWay + " did not take a key combination (status " +
                            std::to_string(static_cast<int>(status)) + ")");
}

void PortalHotkeyHandover::moveTo(bool portal) {
    if (portal != m_onPortal) {
        // The way being left may be holding a press whose release will not come through it any more; a
        // dictation that another trigger started is none of its business.
        if (std::exchange(m_pressed, false) && m_triggerLost) m_triggerLost();
        m_onPortal = portal;
        for (auto& [id, wanted] : m_wanted) {
            if (nextServes(wanted)) {
                giveNext(id, wanted);
            } else if (wanted.onNext) {
                m_next->unregisterHotKey(id);
                wanted.onNext = false;
            }
        }
    }
    tellWays(true);
}

void PortalHotkeyHandover::tellWays(bool moved) {
    const Ways now = ways();
    if (!moved && m_told && m_told->portal == now.portal && m_told->next == now.next) return;
    if (!moved && !m_told && now.portal) return;  // as it was made: the portal serves
    m_told = now;
    if (m_waysChanged) m_waysChanged(now);
}

}  // namespace vandrel
