/*
 * Maps each settings page to its text identifier and back. The reverse lookup tries every page in
 * turn and compares identifiers, so the two functions always agree.
 */
#include "shell/ShellWindows.h"

namespace vandrel {

std::string settingsTabID(SettingsTab tab) {
    switch (tab) {
        case SettingsTab::general:
            return "general";
        case SettingsTab::lexicons:
            return "lexicons";
        case SettingsTab::permissions:
            return "permissions";
        case SettingsTab::developer:
            return "developer";
        case SettingsTab::about:
            return "about";
    }
    // Reached only by a value that matches no enumerator. Such a value is treated as the general
    // page.
    return "general";
}

std::optional<SettingsTab> settingsTabFromID(const std::string& id) {
    for (const auto tab : {SettingsTab::general, SettingsTab::lexicons, SettingsTab::permissions,
                           SettingsTab::developer, SettingsTab::about})
        if (settingsTabID(tab) == id) return tab;
    return std::nullopt;
}

}  // namespace vandrel
