/*
 * Splits XDG_CURRENT_DESKTOP at each colon into the desktop names and matches one name against
 * them without regard to case, reading the variable afresh on every call.
 */
#include "base/CurrentDesktop.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace vandrel {

std::vector<std::string> currentDesktops() {
    const char* value = std::getenv("XDG_CURRENT_DESKTOP");
    std::string_view names = value ? value : "";
    std::vector<std::string> desktops;
    while (!names.empty()) {
        const auto end = names.find(':');
        if (const auto name = names.substr(0, end); !name.empty()) desktops.emplace_back(name);
        // Without a colon the loop ends here, because npos + 1 wraps to 0 and would start over
        // from the whole string; "a::b" yields "a" and "b".
        names = end == std::string_view::npos ? std::string_view() : names.substr(end + 1);
    }
    return desktops;
}

bool isCurrentDesktop(std::string_view desktop) {
    const auto lower = [](unsigned char c) { return std::tolower(c); };
    const auto desktops = currentDesktops();
    return std::any_of(desktops.begin(), desktops.end(), [&](const std::string& name) {
        // The four-iterator form also requires equal lengths, so "KDE" does not match "KDEx".
        return std::equal(name.begin(), name.end(), desktop.begin(), desktop.end(),
                          [&](char a, char b) { return lower(a) == lower(b); });
    });
}

}  // namespace vandrel
