#include "app/KeyboardRefusalNotice.h"

#include "base/LocalizationManager.h"
#include "base/MainLoop.h"
#include "dictation/CommandAdvice.h"

namespace vandrel {

KeyboardRefusalNotice::KeyboardRefusalNotice(Signal<>& refused, Published<std::optional<std::string>>& errorMessage,
                                             const Permissions& session, Notify notify)
    : m_errorMessage(errorMessage), m_session(session), m_notify(std::move(notify)) {
    m_refused = refused.connect([this] {
        // The paste that met the refusal fails right after the signal and writes its general message;
        // this one comes after it, so that it is what the user reads.
        MainLoop::current().post(m_life.guard([this] {
            const auto said = text(m_session);
            m_errorMessage.set(said);
            if (m_notify) m_notify(localized("paste.keyboardRefused.summary"), said);
        }));
    });
}

std::string KeyboardRefusalNotice::text(const Permissions& session) {
    return commandAdvice::keyboardRefused(session, *LocalizationManager::shared().bundle());
}

}  // namespace vandrel
