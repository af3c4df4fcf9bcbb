#include "app/KeyboardRefusalNotice.h"

#include "base/LocalizationManager.h"
#include "base/MainLoop.h"
#include "base/NotificationCenter.h"
#include "dictation/AppState.h"
#include "dictation/CommandAdvice.h"
#include "shell/ShellWindows.h"

namespace vandrel {

KeyboardRefusalNotice::KeyboardRefusalNotice(Signal<>& refused, Signal<>* stopped,
                                             Published<std::optional<std::string>>& errorMessage,
                                             const Permissions& session, Notify notify)
    : m_errorMessage(errorMessage), m_session(session), m_notify(std::move(notify)) {
    m_refused = refused.connect([this] {
        // The paste that met the refusal fails right after the signal and writes its general message;
        // this one comes after it, so that it is what the user reads.
        MainLoop::current().post(m_life.guard([this] {
            const auto said = text(m_session);
            m_errorMessage.set(said);
            tell(localized("paste.keyboardRefused.summary"), said);
        }));
    });
    if (stopped)
        m_stopped = stopped->connect(
            [this] { tell(localized("paste.keyboardStopped.summary"), localized("paste.keyboardStopped")); });
}

void KeyboardRefusalNotice::tell(const std::string& summary, const std::string& body) {
    if (!m_notify) return;
    m_notify(summary, body, [] {
        NotificationCenter::shared().post(openSettingsNotification, {{"tab", settingsTabID(SettingsTab::permissions)}});
    });
}

std::string KeyboardRefusalNotice::text(const Permissions& session) {
    return commandAdvice::keyboardRefused(session, *LocalizationManager::shared().bundle());
}

}  // namespace vandrel
