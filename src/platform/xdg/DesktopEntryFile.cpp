#include "platform/xdg/DesktopEntryFile.h"

#include "base/AppInfo.h"
#include "base/Paths.h"

namespace vandrel {

namespace {

// The Exec key's quoting: reserved characters force double quotes, inside which ", `, $ and \ are
// escaped with a backslash; then the string escaping of the file format doubles every backslash, and
// a literal % is written %%. Control characters cannot be quoted at all.
std::optional<std::string> execArgument(const std::string& path) {
    constexpr std::string_view reserved = " \t\"'\\><~|&;$*?#()`";
    bool quote = false;
    for (unsigned char c : path) {
        if (c < 0x20 || c == 0x7f) return std::nullopt;
        if (reserved.find(static_cast<char>(c)) != std::string_view::npos) quote = true;
    }
    std::string arg;
    if (quote) arg += '"';
    for (char c : path) {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) arg += '\\';
        arg += c;
    }
    if (quote) arg += '"';
    std::string escaped;
    for (char c : arg) {
        if (c == '\\') escaped += '\\';
        if (c == '%') escaped += '%';
        escaped += c;
    }
    return escaped;
}

// The application icon as a desktop entry names it: our own drawing by its path, which resolves wherever Vandrel
// runs from (a build folder installs nothing under the icon themes' names); the install's themed name where
// the drawing is not there or its path cannot be a value.
std::string iconValue() {
    const auto svg = Paths::resources() / "appicon" / "vandrel.svg";
    std::error_code ec;
    if (!svg.is_absolute() || !std::filesystem::is_regular_file(svg, ec)) return "vandrel";
    std::string value;
    for (const char c : svg.string()) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return "vandrel";
        if (c == '\\') value += '\\';
        value += c;
    }
    return value;
}

std::string_view trimmed(std::string_view s) {
    constexpr std::string_view blanks = " \t\r";
    const auto first = s.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

}  // namespace

std::optional<std::string> DesktopEntryFile::startingBinary(const std::filesystem::path& executable,
                                                            std::string_view moreKeys) {
    if (!executable.is_absolute()) return std::nullopt;
    auto exec = execArgument(executable.string());
    if (!exec) return std::nullopt;
    return "[Desktop Entry]\nType=Application\nName=" + AppInfo::applicationName() + "\nIcon=" + iconValue() +
           "\nExec=" + *exec + "\nTerminal=false\n" + std::string(moreKeys);
}

std::optional<std::string> DesktopEntryFile::mainGroupValue(std::string_view text, std::string_view key) {
    bool inMainGroup = false;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const auto line = trimmed(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        const auto eq = line.find('=');
        if (inMainGroup && eq != std::string_view::npos && trimmed(line.substr(0, eq)) == key)
            return std::string(trimmed(line.substr(eq + 1)));
    }
    return std::nullopt;
}

}  // namespace vandrel
