#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/LifeToken.h"
#include "base/Published.h"
#include "base/Signal.h"

namespace vandrel {

class Permissions;

// Tells the user, once per refusal, that the desktop refused Vandrel the keyboard for pasting, and how to
// be asked again: in the message where every failed paste is told (the tray menu, the settings), and, since
// neither may be on screen (a desktop without a tray), as a desktop notification. Later failed pastes keep
// their usual message. Once per stop, that the user took the keyboard back in the desktop's own controls and
// that the next dictation asks again: no paste failed, so only the notification says it. A click on either
// notification opens the settings on Permissions, where "Check Again" is. Main thread only.
class KeyboardRefusalNotice {
public:
    using Notify =
        std::function<void(const std::string& summary, const std::string& body, std::function<void()> clicked)>;
    // `stopped` may be null where nothing tells of a stop.
    KeyboardRefusalNotice(Signal<>& refused, Signal<>* stopped, Published<std::optional<std::string>>& errorMessage,
                          const Permissions& session, Notify notify = nullptr);
    // What it says of a refusal in this session, in the current language.
    static std::string text(const Permissions& session);

private:
    void tell(const std::string& summary, const std::string& body);

    Published<std::optional<std::string>>& m_errorMessage;
    const Permissions& m_session;
    Notify m_notify;
    Connection m_refused, m_stopped;
    LifeToken m_life;
};

}  // namespace vandrel
