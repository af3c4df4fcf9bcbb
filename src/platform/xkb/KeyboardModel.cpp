/*
 * Finds the key that types a keysym by scanning the keycode-indexed table a KeymapReader gives for
 * one layout and one set of held modifiers. keyIn does the search for a single layout; keyInUse
 * and letterKey repeat it over the layouts and reconcile what they find. The layout in use is kept
 * only when the keymap has it, so an index past the last layout counts as not known.
 */
#include "platform/xkb/KeyboardModel.h"

namespace vandrel::xkb {

KeyboardModel::KeyboardModel(const KeymapReader& keymap, std::optional<unsigned> layoutInUse)
    : m_keymap(keymap), m_layouts(keymap.layouts()) {
    // E.g. layoutInUse 3 with 2 layouts leaves m_layoutInUse empty, and keyInUse then asks every
    // layout.
    if (layoutInUse && *layoutInUse < m_layouts) m_layoutInUse = layoutInUse;
}

std::optional<std::uint32_t> KeyboardModel::keyIn(unsigned layout, std::uint32_t keysym, Held held) const {
    const auto typed = m_keymap.typed(layout, held);
    // The scan starts at 8 because lower codes have no key; where several keys type the keysym,
    // the lowest keycode wins.
    for (std::uint32_t key = kEvdevOffset; key < typed.size(); ++key)
        if (typed[key] == keysym) return key;
    return std::nullopt;
}

std::optional<std::uint32_t> KeyboardModel::keyInUse(std::uint32_t keysym, Held held) const {
    if (m_layoutInUse) return keyIn(*m_layoutInUse, keysym, held);
    std::optional<std::uint32_t> found;
    for (unsigned layout = 0; layout < m_layouts; ++layout) {
        const auto key = keyIn(layout, keysym, held);
        // A layout without the keysym, or one that has it on another key (38 in layout 0, 46 in
        // layout 1), gives none. With zero layouts the loop does not run and none comes back.
        if (!key || (found && *found != *key)) return std::nullopt;
        found = key;
    }
    return found;
}

std::optional<KeyboardModel::Letter> KeyboardModel::letterKey(std::uint32_t keysym, Held held) const {
    std::optional<Letter> letter;
    std::optional<std::uint32_t> inUse;
    for (unsigned layout = 0; layout < m_layouts; ++layout) {
        const auto key = keyIn(layout, keysym, held);
        // This is false for every layout when m_layoutInUse is empty, so inUse stays none.
        if (layout == m_layoutInUse) inUse = key;
        if (!key) {
            if (letter) letter->everywhere = false;
        } else if (!letter) {
            // The first layout that has the letter gives its key; `everywhere` starts true only
            // when that is layout 0, since every earlier layout lacked it.
            letter = Letter{*key, true, layout == 0};
        } else if (letter->key != *key) {
            letter->agreed = false;
        }
    }
    // The key in use replaces the first layout's key only where that layout has the letter; agreed
    // and everywhere still describe all layouts.
    if (letter && inUse) letter->key = *inUse;
    return letter;
}

}  // namespace vandrel::xkb
