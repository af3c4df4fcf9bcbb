#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace vandrel::xkb {

// XKB keycodes are evdev codes moved up by 8, as X11 numbers them: the codes below 8 have no key behind them.
inline constexpr std::uint32_t kEvdevOffset = 8;

// Modifiers held while a key is read, as the model names them; each keymap maps them to its own bits.
enum class Held : unsigned { nothing = 0, control = 1, shift = 2 };

// A keymap as the model reads it: the keysym each key types in a layout (an XKB group) with some modifiers
// held, through the keymap's own key types and group wrapping. Keycodes are XKB's: evdev codes plus 8.
class KeymapReader {
public:
    virtual ~KeymapReader() = default;
    virtual unsigned layouts() const = 0;
    // Indexed by keycode: the one keysym each key types in `layout` with exactly `held` down; 0 for none.
    virtual std::vector<std::uint32_t> typed(unsigned layout, Held held) const = 0;
};

// Which key types a keysym in the layouts and options the user set up. Every synthetic keystroke that goes to
// the desktop as key positions (XTEST, the RemoteDesktop portal's keycodes) is read through that keymap: the
// letter, and the modifiers too, which options move (with ctrl:swapcaps the key at Ctrl's place is Caps Lock).
class KeyboardModel {
public:
    // `layoutInUse`: where the desktop tells it.
    KeyboardModel(const KeymapReader& keymap, std::optional<unsigned> layoutInUse);

    unsigned layouts() const { return m_layouts; }
    std::optional<unsigned> layoutInUse() const { return m_layoutInUse; }

    // The key that types `keysym` in `layout` with `held` down; none where no key there does. Keys below 8 have
    // no evdev code, and no X server sends them.
    std::optional<std::uint32_t> keyIn(unsigned layout, std::uint32_t keysym, Held held = Held::nothing) const;

    // The key that types `keysym` in the layout in use; where that layout is not known, the key that types it
    // in every layout. None where there is no such key (or the layouts do not agree on it): any other key
    // would type something else.
    std::optional<std::uint32_t> keyInUse(std::uint32_t keysym, Held held = Held::nothing) const;

    // The key of a shortcut's letter: in the layout in use where that has it; otherwise the letter's key in
    // the first layout that has it, where applications look a shortcut up when the key in use lacks the letter
    // (Ctrl with a Russian or Greek key). None where no layout has it. For a layout in use that is not known,
    // `agreed` tells whether the layouts that have the letter have it on one key, `everywhere` whether every
    // layout has it.
    struct Letter {
        std::uint32_t key = 0;
        bool agreed = true;
        bool everywhere = true;
    };
    std::optional<Letter> letterKey(std::uint32_t keysym, Held held) const;

private:
    const KeymapReader& m_keymap;
    unsigned m_layouts;
    std::optional<unsigned> m_layoutInUse;
};

}  // namespace vandrel::xkb
