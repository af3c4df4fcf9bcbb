/*
 * Builds each advice text by choosing a string-table key from what the session reports (its
 * command, whether bindings see releases, whether a tray host and a menu entry exist) and filling
 * that text's placeholders with the program's command. Functions that take `guide` pick the
 * "onboarding" or "permissions" key prefix from it.
 */
#include "dictation/CommandAdvice.h"

#include <vector>

#include "base/LocalizationManager.h"

namespace vandrel::commandAdvice {

namespace {

// Passes `program` as the argument `times` times over. For example, `times` 4 gives four copies,
// one per placeholder, so `times` must match the number of placeholders in the looked-up text.
std::string text(const Bundle& bundle, const std::string& key, const std::string& program, int times) {
    return formatPlaceholders(bundle.localizedString(key), std::vector<std::string>(times, program));
}

}  // namespace

std::string keyboardsRemedy(const Permissions& session, const Bundle& bundle, bool guide) {
    const auto commands = session.commands();
    const std::string prefix = guide ? "onboarding" : "permissions";
    // Hold to talk needs a command on the release; where the bindings fire on the press only, one key
    // that toggles is all that works.
    if (commands.bindingsSeeReleases) return text(bundle, prefix + ".keyboards.remedy.startStop", commands.program, 4);
    // Without release events the toggle wording is used, and that text names the command twice.
    return text(bundle, prefix + ".keyboards.remedy.toggle", commands.program, 2);
}

std::string trayNote(const Permissions& session, const Bundle& bundle, bool guide) {
    // An empty string while a tray host exists, so callers have no note to show.
    if (session.trayHostAvailable()) return {};
    const auto commands = session.commands();
    const std::string prefix = guide ? "onboarding" : "permissions";
    // With a menu entry the user is sent there, and no command has to be named.
    if (commands.menuEntry) return bundle.localizedString(prefix + ".tray.none");
    return text(bundle, prefix + ".tray.none.command", commands.program, 1);
}

std::string escapeHint(const Permissions& session, const Bundle& bundle, bool x11WindowsServe) {
    // The key is built from two independent choices. For example, `x11WindowsServe` true and no
    // tray gives "behavior.escapeHint.onlyX11Windows.noTray".
    const std::string key = std::string(x11WindowsServe ? "behavior.escapeHint.onlyX11Windows"
                                                        : "behavior.escapeHint.keyboardsNotReadable") +
                            (session.trayHostAvailable() ? ".command" : ".noTray");
    return text(bundle, key, session.commands().program, 1);
}

std::string keyboardRefused(const Permissions& session, const Bundle& bundle) {
    if (session.trayHostAvailable()) return bundle.localizedString("paste.keyboardRefused.tray");
    return text(bundle, "paste.keyboardRefused.noTray", session.commands().program, 1);
}

std::string runningWithoutTray(const Permissions& session, const Bundle& bundle,
                               const std::optional<std::string>& trigger) {
    const auto commands = session.commands();
    // The chosen trigger fills the one placeholder of the trigger wording.
    const std::string dictate = trigger
                                    ? formatPlaceholders(bundle.localizedString("notice.running.trigger"), {*trigger})
                                    : bundle.localizedString("notice.running.noTrigger");
    const std::string settings = commands.menuEntry
                                     ? bundle.localizedString("notice.running.settings")
                                     : text(bundle, "notice.running.settings.command", commands.program, 1);
    // The two sentences are joined with a single space, dictation advice first.
    return dictate + " " + settings;
}

}  // namespace vandrel::commandAdvice
