/*
 * Keeps the string-table keys for the hotkey options and recorded-shortcut modifiers that cannot
 * fire, plus an optional combination note, and turns them into localized reasons, warnings and
 * notes on request. Copying carries the data but not the observers of `changed`. Assignment routes
 * the note through setCombinationNote, so the target's own observers hear only a real change.
 */
#include "dictation/HotkeyAvailability.h"

#include "base/LocalizationManager.h"

namespace vandrel {

// `changed` is left default-constructed here, so the copy starts with no observers and emits
// nothing.
HotkeyAvailability::HotkeyAvailability(const HotkeyAvailability& other)
    : m_optionReasons(other.m_optionReasons),
      m_shortcutModifiers(other.m_shortcutModifiers),
      m_shortcutReason(other.m_shortcutReason),
      m_combinationNote(other.m_combinationNote),
      m_noteArguments(other.m_noteArguments) {}

HotkeyAvailability& HotkeyAvailability::operator=(const HotkeyAvailability& other) {
    m_optionReasons = other.m_optionReasons;
    m_shortcutModifiers = other.m_shortcutModifiers;
    m_shortcutReason = other.m_shortcutReason;
    // Emits `changed` on this object only when the other's note or arguments differ from the
    // current ones.
    setCombinationNote(other.m_combinationNote, other.m_noteArguments);
    return *this;
}

HotkeyAvailability& HotkeyAvailability::withoutOption(HotkeyOption option, std::string reasonKey) {
    // A second call for the same option replaces the earlier reason key.
    m_optionReasons[option] = std::move(reasonKey);
    return *this;
}

HotkeyAvailability& HotkeyAvailability::withoutShortcutModifiers(std::int64_t carbonModifiers, std::string reasonKey) {
    // Bits add up across calls, but only the last reason key is kept and speaks for all of them.
    // For example, calls with 0x100 then 0x800 leave 0x900 with the second key.
    m_shortcutModifiers |= carbonModifiers;
    m_shortcutReason = std::move(reasonKey);
    return *this;
}

std::optional<std::string> HotkeyAvailability::reason(HotkeyOption option, const Bundle& bundle) const {
    const auto it = m_optionReasons.find(option);
    if (it == m_optionReasons.end()) return std::nullopt;
    return bundle.localizedString(it->second);
}

std::optional<std::string> HotkeyAvailability::reason(HotkeyOption option,
                                                      const std::optional<KeyboardShortcuts::Shortcut>& custom,
                                                      const Bundle& bundle) const {
    // The option's own reason takes precedence over the modifier reason.
    if (auto own = reason(option, bundle)) return own;
    // A custom option with nothing recorded yields none, and one shared modifier bit is enough to
    // block it.
    if (option == HotkeyOption::custom && custom && (custom->carbonModifiers & m_shortcutModifiers))
        return bundle.localizedString(m_shortcutReason);
    return std::nullopt;
}

std::optional<std::string> HotkeyAvailability::warning(HotkeyOption option,
                                                       const std::optional<KeyboardShortcuts::Shortcut>& custom,
                                                       const Bundle& bundle) const {
    // No warning is shown where a reason already applies.
    if (reason(option, custom, bundle)) return std::nullopt;
    return localizedWarning(option, bundle);
}

void HotkeyAvailability::setCombinationNote(std::optional<std::string> noteKey, std::vector<std::string> arguments) {
    // Dropping the arguments along with the note makes any two cleared notes compare equal, so
    // clearing twice emits only once.
    if (!noteKey) arguments.clear();
    if (noteKey == m_combinationNote && arguments == m_noteArguments) return;
    m_combinationNote = std::move(noteKey);
    m_noteArguments = std::move(arguments);
    changed.emit();
}

std::optional<std::string> HotkeyAvailability::note(HotkeyOption option, const Bundle& bundle) const {
    if (!m_combinationNote) return std::nullopt;
    // The custom option always counts as a combination; other options count only when their family
    // is keyCombination.
    if (option != HotkeyOption::custom && triggerFamily(option) != HotkeyTriggerFamily::keyCombination)
        return std::nullopt;
    return formatPlaceholders(bundle.localizedString(*m_combinationNote), m_noteArguments);
}

}  // namespace vandrel
