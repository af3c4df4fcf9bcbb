#include "platform/portal/RemoteDesktopKeyInjector.h"

#include <QDBusObjectPath>
#include <algorithm>
#include <memory>
#include <utility>

#include "base/Log.h"
#include "base/PasteTiming.h"
#include "base/UserDefaults.h"
#include "platform/portal/LetterKey.h"
#include "platform/portal/PortalDefaults.h"

namespace vandrel::portal {
namespace {

// Where Ctrl, Shift and Insert are on a keyboard without options, for a desktop that tells no keymap.
constexpr std::uint32_t kLeftCtrl = 29;
constexpr std::uint32_t kLeftShift = 42;
constexpr std::uint32_t kInsert = 110;
constexpr std::uint32_t kKeysymControlL = 0xffe3;
constexpr std::uint32_t kKeysymShiftL = 0xffe1;
constexpr std::uint32_t kKeysymInsert = 0xff63;
// Fn: keyboards keep it to themselves, so nothing binds it, and unlike a key without a symbol GTK hands it to
// Wayland windows, whose lone Alt it has to spoil.
constexpr int kFn = 464;
constexpr std::uint32_t kKeysymV = 0x76;

// Permissions kept until the user withdraws them, so the restore token outlives this run.
constexpr std::uint32_t kPersistUntilRevoked = 2;
// A property the portal answers itself, at once.
constexpr int kVersionAnswerMs = 2000;

struct Key {
    int code;
    std::uint32_t state;
    bool keysym;
};

// The keys of a paste keystroke, each as the key that types it in the desktop's layout and options; none
// where one of them has no such key.
std::optional<std::vector<Key>> keyEvents(PasteKeystroke keystroke, const DesktopKeymap& keymap, const LetterKey& v,
                                          std::string& missing) {
    const auto need = [&](std::uint32_t keysym, std::uint32_t usual, const char* name) {
        const auto key = keymap.key(keysym, usual);
        if (!key && missing.empty()) missing = name;
        return static_cast<int>(key.value_or(0));
    };
    const bool keysym = v.road == LetterKey::Road::keysym;
    const int letter = static_cast<int>(v.code);
    std::vector<Key> keys;
    switch (keystroke) {
        case PasteKeystroke::controlShiftV: {
            const int ctrl = need(kKeysymControlL, kLeftCtrl, "Control_L");
            const int shift = need(kKeysymShiftL, kLeftShift, "Shift_L");
            keys = {{ctrl, 1, false},    {shift, 1, false}, {letter, 1, keysym},
                    {letter, 0, keysym}, {shift, 0, false}, {ctrl, 0, false}};
            break;
        }
        case PasteKeystroke::shiftInsert: {
            const int shift = need(kKeysymShiftL, kLeftShift, "Shift_L");
            const int insert = need(kKeysymInsert, kInsert, "Insert");
            keys = {{shift, 1, false}, {insert, 1, false}, {insert, 0, false}, {shift, 0, false}};
            break;
        }
        case PasteKeystroke::controlV: {
            const int ctrl = need(kKeysymControlL, kLeftCtrl, "Control_L");
            keys = {{ctrl, 1, false}, {letter, 1, keysym}, {letter, 0, keysym}, {ctrl, 0, false}};
            break;
        }
    }
    if (!missing.empty()) return std::nullopt;
    return keys;
}

}  // namespace

RemoteDesktopKeyInjector::RemoteDesktopKeyInjector(QDBusConnection bus, QObject* parent)
    : QObject(parent), m_client(std::move(bus)) {
    m_keyAnswerDeadline.setSingleShot(true);
    m_keyAnswerDeadline.setInterval(keyAnswerMs);
    connect(&m_keyAnswerDeadline, &QTimer::timeout, this, [this] {
        if (m_inFlight && m_inFlight->mask) {
            giveUpMaskKey();
            return;
        }
        // Stuck: the paste has failed, but its releases wait for this answer so as not to overtake it.
        log("Platform", "paste: the RemoteDesktop portal does not answer a key event");
        if (m_inFlight && m_inFlight->stroke) failStroke(m_inFlight->stroke);
    });
    m_vanished = m_client.vanished.connect([this] {
        m_session.clear();
        finish(Outcome::gone);
    });
    m_closed = m_client.sessionClosed.connect([this](const QString& handle) {
        // The user stopped the sharing from the desktop's own controls, or the desktop dropped the session
        // while its question was still open: the next paste asks again. Answers still on their way
        // belong to the closed session and are dropped.
        if (handle.isEmpty()) return;
        if (handle == m_session) {
            log("Platform",
                "paste: the desktop closed the remote-desktop session; taken as the user's stop, the next paste asks "
                "again");
            m_session.clear();
            m_stoppedFromDesktop = true;
            stoppedFromDesktop.emit();
            consentChanged.emit();
        } else if (m_attempt && handle == m_attempt->session) {
            log("Platform", "paste: the desktop closed the remote-desktop session while it asked");
            finish(Outcome::gone);
        }
    });
}

RemoteDesktopKeyInjector::~RemoteDesktopKeyInjector() {
    m_client.closeSession(m_session);
    if (m_attempt) m_client.closeSession(m_attempt->session);
}

bool RemoteDesktopKeyInjector::isTrusted() const { return !m_refused; }

void RemoteDesktopKeyInjector::askAgain() {
    if (!m_refused) return;
    m_refused = false;
    log("Platform", "paste: the user wants to be asked for the keyboard again; the next paste asks");
    consentChanged.emit();
}

bool RemoteDesktopKeyInjector::hasConsent() const {
    if (m_refused) return false;
    if (hasSession()) return true;
    return !m_stoppedFromDesktop && !UserDefaults::standard().get(kRemoteDesktopRestoreToken).empty();
}

void RemoteDesktopKeyInjector::sendPaste(PasteKeystroke keystroke, std::function<void(bool posted)> done) {
    if (m_refused) {
        if (done) done(false);
        return;
    }
    if (hasSession()) {
        if (!m_settling.empty())
            m_settling.push_back({keystroke, std::move(done)});
        else
            post(keystroke, std::move(done));
        return;
    }
    const auto id = ++m_waitingCount;
    m_waiting.push_back(
        {keystroke, std::move(done), id,
         MainLoop::current().singleShot(seconds(consentAnswerSeconds), [this, id] { consentUnanswered(id); }),
         focusedWindow()});
    if (!m_attempt) startSession();
    tellWhetherPastesWaitForTheUser();
}

bool RemoteDesktopKeyInjector::sendMaskKey(std::string& whyNot) {
    // Never a session (and the desktop's question) for this alone: the first paste asks.
    if (m_refused || m_session.isEmpty()) {
        whyNot = m_refused ? "the desktop refused the RemoteDesktop keyboard"
                           : "not until the desktop grants the RemoteDesktop keyboard, which the first paste asks for";
        return false;
    }
    // Nobody waits for these, and in the queue the release follows its press whatever becomes of them.
    m_keys.push_back({m_session, kFn, 1, nullptr, false, true});
    m_keys.push_back({m_session, kFn, 0, nullptr, false, true});
    sendNextKey();
    return true;
}

void RemoteDesktopKeyInjector::consentUnanswered(std::uint64_t id) {
    const auto it = std::find_if(m_waiting.begin(), m_waiting.end(), [id](const Waiting& w) { return w.id == id; });
    if (it == m_waiting.end()) return;
    auto done = std::move(it->done);
    m_waiting.erase(it);
    // The question stays open on the desktop: its answer, whenever it comes, decides the next paste.
    log("Platform", "paste: the desktop's question about the keyboard is unanswered; the text stays on the clipboard");
    if (done) done(false);
    tellWhetherPastesWaitForTheUser();
}

void RemoteDesktopKeyInjector::tellWhetherPastesWaitForTheUser() {
    waitsForUserAnswer.set(m_attempt && m_attempt->asking && !m_waiting.empty());
}

RemoteDesktopKeyInjector::Attempt* RemoteDesktopKeyInjector::current(std::uint64_t attempt) {
    return m_attempt && m_attempt->number == attempt ? &*m_attempt : nullptr;
}

void RemoteDesktopKeyInjector::startSession() {
    const auto number = ++m_attempts;
    m_attempt = Attempt{number, m_client.newToken(), std::nullopt, {}};
    // Version 2 keeps a grant across starts (xdg-desktop-portal 1.17 and later); version 1 knows neither
    // persist_mode nor restore_token. Asked beside the session, so that a stalled portal costs only the
    // session's own bound.
    m_client.readProperty(
        interfaceName, "version",
        [this, number](const QVariant& version) {
            auto* attempt = current(number);
            if (!attempt) return;
            attempt->version = version.toUInt();
            if (!attempt->session.isEmpty()) selectDevices(*attempt);
        },
        kVersionAnswerMs);
    m_client.request(interfaceName, "CreateSession", {}, {{"session_handle_token", m_attempt->sessionToken}},
                     [this, number](std::uint32_t response, const QVariantMap& results) {
                         const QString session = PortalClient::sessionHandle(results);
                         auto* attempt = current(number);
                         if (!attempt) {
                             // Its pastes are gone (the portal left meanwhile, say): no question for nobody.
                             if (response == PortalRequest::success) m_client.closeSession(session);
                             return;
                         }
                         if (response != PortalRequest::success || session.isEmpty()) {
                             finish(response == PortalRequest::noAnswer ? Outcome::unanswered : Outcome::failed);
                             return;
                         }
                         attempt->session = session;
                         m_client.watchSession(session);
                         if (attempt->version) selectDevices(*attempt);
                     });
}

void RemoteDesktopKeyInjector::selectDevices(const Attempt& attempt) {
    QVariantMap options{{"types", keyboardDevice}};
    if (attempt.version.value_or(0) >= 2) {
        options.insert("persist_mode", kPersistUntilRevoked);
        const std::string token = UserDefaults::standard().get(kRemoteDesktopRestoreToken);
        if (!token.empty() && !m_stoppedFromDesktop) options.insert("restore_token", QString::fromStdString(token));
    }
    const auto number = attempt.number;
    m_client.request(interfaceName, "SelectDevices", {QVariant::fromValue(QDBusObjectPath(attempt.session))}, options,
                     [this, number](std::uint32_t response, const QVariantMap&) {
                         auto* attempt = current(number);
                         if (!attempt) return;
                         if (response == PortalRequest::success)
                             start(*attempt);
                         else if (response == PortalRequest::cancelled)
                             finish(Outcome::refused);
                         else
                             finish(response == PortalRequest::noAnswer ? Outcome::unanswered : Outcome::failed);
                     });
}

void RemoteDesktopKeyInjector::start(Attempt& attempt) {
    // The consent question, unless the restore token answers it.
    const auto number = attempt.number;
    attempt.asking = true;
    tellWhetherPastesWaitForTheUser();
    m_client.request(
        interfaceName, "Start", {QVariant::fromValue(QDBusObjectPath(attempt.session)), QString()}, {},
        [this, number](std::uint32_t response, const QVariantMap& results) {
            if (!current(number)) return;
            const bool keyboard = results.value("devices").toUInt() & keyboardDevice;
            if (response == PortalRequest::cancelled || (response == PortalRequest::success && !keyboard)) {
                finish(Outcome::refused);
                return;
            }
            if (response != PortalRequest::success) {
                finish(response == PortalRequest::noAnswer ? Outcome::unanswered : Outcome::failed);
                return;
            }
            // Single use: the token we sent is spent, the new one restores the next start.
            const QString token = results.value("restore_token").toString();
            if (!token.isEmpty()) UserDefaults::standard().set(kRemoteDesktopRestoreToken, token.toStdString());
            finish(Outcome::granted);
        },
        PortalClient::questionAnswerSeconds);
}

void RemoteDesktopKeyInjector::finish(Outcome outcome) {
    auto attempt = std::exchange(m_attempt, std::nullopt);
    if (!attempt) return;
    if (outcome == Outcome::granted) {
        m_session = attempt->session;
        m_stoppedFromDesktop = false;  // asked and granted anew
        log("Platform", "paste: the desktop granted the keyboard of the RemoteDesktop portal");
        consentChanged.emit();
        flushWaiting(true);
        tellWhetherPastesWaitForTheUser();
        return;
    }
    // A CreateSession left unanswered may still have opened its session in the portal. A portal that left took
    // its sessions along, and the one now on the bus must get our registration before any other call.
    if (outcome != Outcome::gone)
        m_client.closeSession(attempt->session.isEmpty() ? m_client.sessionHandleFor(attempt->sessionToken)
                                                         : attempt->session);
    switch (outcome) {
        case Outcome::refused:
            m_refused = true;
            // Said once: every later paste leaves its text on the clipboard without asking, until askAgain().
            log("Platform", "paste: the desktop refused the keyboard; dictated text stays on the clipboard");
            consentRefused.emit();
            consentChanged.emit();
            break;
        case Outcome::unanswered:
            log("Platform", "paste: the RemoteDesktop portal did not answer in time; the next paste asks again");
            break;
        case Outcome::gone:
            log("Platform", "paste: the remote-desktop session went before it started; the next paste asks again");
            break;
        case Outcome::failed:
        case Outcome::granted:
            log("Platform", "paste: the RemoteDesktop portal did not start a session");
            break;
    }
    flushWaiting(false);
    tellWhetherPastesWaitForTheUser();
}

void RemoteDesktopKeyInjector::flushWaiting(bool started) {
    auto waiting = std::exchange(m_waiting, {});
    std::vector<Settling> granted;
    std::optional<std::uint64_t> target;
    for (auto& w : waiting) {
        w.consentDeadline.cancel();
        if (started) {
            if (granted.empty()) target = w.focusedWindow;
            granted.push_back({w.keystroke, std::move(w.done)});
        } else if (w.done) {
            w.done(false);
        }
    }
    if (!granted.empty()) settle(std::move(granted), target);
}

std::optional<std::uint64_t> RemoteDesktopKeyInjector::focusedWindow() const {
    return m_focus.focusedWindow ? m_focus.focusedWindow() : std::nullopt;
}

void RemoteDesktopKeyInjector::settle(std::vector<Settling> pastes, std::optional<std::uint64_t> target) {
    for (auto& p : pastes) m_settling.push_back(std::move(p));
    // Without a watch nobody asked us to wait; where the focus was never lost (a grant without a dialog),
    // nothing waits either.
    if (!m_focus.focusedWindow || (target && focusedWindow() == target)) {
        settled();
        return;
    }
    if (target && m_focus.onChange) {
        m_focusChanged = m_focus.onChange([this, target] {
            if (focusedWindow() == target) settled();
        });
    }
    const bool known = target && m_focus.onChange;
    m_settleDeadline =
        MainLoop::current().singleShot(seconds(known ? focusReturnSeconds : focusSettleSeconds), [this, known] {
            if (known)
                log("Platform",
                    "paste: the focus did not come back to the window "
                    "after the desktop's question; pasting regardless");
            settled();
        });
}

void RemoteDesktopKeyInjector::settled() {
    m_focusChanged.disconnect();
    m_settleDeadline.cancel();
    for (auto& p : std::exchange(m_settling, {})) post(p.keystroke, std::move(p.done));
}

void RemoteDesktopKeyInjector::post(PasteKeystroke keystroke, std::function<void(bool)> done) {
    // Read now, not when the session started: the user may have switched layouts since the last paste.
    const DesktopKeymap keymap(m_layout.keymap ? m_layout.keymap() : nullptr,
                               m_layout.activeLayout ? m_layout.activeLayout() : std::nullopt);
    const bool hasLetter = keystroke != PasteKeystroke::shiftInsert;
    const LetterKey v = hasLetter ? keymap.letter(kKeysymV) : LetterKey{};
    if (hasLetter && v.road == LetterKey::Road::none) {
        // Any other key would type something else, or fire another shortcut.
        log("Platform",
            "paste: no key is sure to type V in the desktop's keyboard layout; the text stays on the clipboard");
        if (done) done(false);
        return;
    }
    std::string missing;
    const auto events = keyEvents(keystroke, keymap, v, missing);
    if (!events) {
        log("Platform", "paste: no key is sure to type " + missing +
                            " in the desktop's keyboard layout; the text stays on the clipboard");
        if (done) done(false);
        return;
    }
    if (hasLetter && (v.road != m_letterKey.road || v.code != m_letterKey.code)) {
        m_letterKey = v;
        log("Platform", v.road == LetterKey::Road::keysym
                            ? std::string("paste: V goes to the desktop as a keysym, for it to find in its layout")
                            : "paste: V goes to the desktop as key " + std::to_string(v.code) + " of its layout");
    }
    auto stroke = std::make_shared<Stroke>();
    stroke->session = m_session;
    stroke->done = std::move(done);
    stroke->unanswered = events->size();
    for (const auto& key : *events) m_keys.push_back({stroke->session, key.code, key.state, stroke, key.keysym});
    sendNextKey();
}

void RemoteDesktopKeyInjector::sendNextKey() {
    // xdg-desktop-portal hands each call to a worker thread of its own, so calls sent back to back reach
    // the desktop in any order: a release could overtake its press and leave the key down (GNOME 43's mutter
    // got V's release before its press from four calls sent back to back). Each event goes out only once
    // the one before it was answered.
    while (!m_inFlight && !m_keys.empty()) {
        auto event = std::move(m_keys.front());
        m_keys.pop_front();
        if (event.session.isEmpty() || event.session != m_session) {
            // That session is gone, and with it whatever it held down.
            if (event.stroke) failStroke(event.stroke);
            continue;
        }
        if (event.stroke) {
            auto& down = event.stroke->down;
            const std::pair key{event.keycode, event.keysym};
            if (event.state)
                down.push_back(key);
            else
                down.erase(std::remove(down.begin(), down.end(), key), down.end());
        }
        const auto session = QVariant::fromValue(QDBusObjectPath(event.session));
        const int keycode = event.keycode;
        const std::uint32_t state = event.state;
        const char* method = event.keysym ? "NotifyKeyboardKeysym" : "NotifyKeyboardKeycode";
        const auto call = event.call = ++m_keyCalls;
        m_keyAnswerDeadline.start(event.mask ? maskKeyAnswerMs : keyAnswerMs);
        m_inFlight = std::move(event);
        m_client.call(
            interfaceName, method, {session, QVariantMap{}, keycode, state},
            [this, call](bool ok) { keyAnswered(call, ok); }, keyCallTimeoutMs);
    }
}

void RemoteDesktopKeyInjector::giveUpMaskKey() {
    log("Platform", "paste: the RemoteDesktop portal does not answer the trigger's mask key; it is given up");
    const bool pressed = m_inFlight->state != 0;
    m_inFlight.reset();
    // Its release still goes out, so that a press the portal passes on late is not left held; any other mask
    // key waiting would only meet the same stuck portal.
    bool releaseKept = !pressed;
    std::erase_if(m_keys, [&](const KeyEvent& e) {
        if (!e.mask) return false;
        if (!releaseKept && e.state == 0) return !(releaseKept = true);
        return true;
    });
    sendNextKey();
}

void RemoteDesktopKeyInjector::keyAnswered(std::uint64_t call, bool ok) {
    pasteTiming::stamp("key");
    // The answer to a mask key that was given up: nobody waits for it.
    if (!m_inFlight || m_inFlight->call != call) return;
    m_keyAnswerDeadline.stop();
    auto event = std::exchange(m_inFlight, std::nullopt);
    if (!ok && !m_session.isEmpty() && event->session == m_session) {
        if (event->stroke) failStroke(event->stroke);
        endSession();
    } else if (event->stroke) {
        auto stroke = event->stroke;
        if (!ok) {
            failStroke(stroke);
        } else if (!stroke->finished && --stroke->unanswered == 0) {
            stroke->finished = true;
            if (auto done = std::exchange(stroke->done, nullptr)) done(true);
        }
    }
    sendNextKey();
}

void RemoteDesktopKeyInjector::endSession() {
    // Whether the portal passed that key on is unknown, and a release sent now could still overtake it in the
    // portal's threads. Closed, the session takes whatever it holds down along (the compositor removes its
    // device); the strokes behind it would only wait for the same portal, so they fail now.
    log("Platform", "paste: the RemoteDesktop portal did not take a key event; its session is closed");
    m_client.closeSession(std::exchange(m_session, QString()));
    for (const auto& event : std::exchange(m_keys, {}))
        if (event.stroke) failStroke(event.stroke);
    m_keys.clear();  // the releases of those strokes, for a session that is no more
}

void RemoteDesktopKeyInjector::failStroke(const std::shared_ptr<Stroke>& stroke) {
    if (stroke->finished) return;
    stroke->finished = true;
    std::erase_if(m_keys, [&](const KeyEvent& e) { return e.stroke == stroke; });
    // Release what went down, the last pressed first, ahead of any later paste.
    for (const auto& [code, keysym] : stroke->down) m_keys.push_front({stroke->session, code, 0, nullptr, keysym});
    stroke->down.clear();
    log("Platform", "paste: the keystroke did not go through; the text stays on the clipboard");
    if (auto done = std::exchange(stroke->done, nullptr)) done(false);
}

}  // namespace vandrel::portal
