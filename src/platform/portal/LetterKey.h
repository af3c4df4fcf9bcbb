#pragma once

#include <cstdint>
#include <memory>
#include <optional>

struct xkb_keymap;

namespace vandrel::xkb {
class KeyboardModel;
class XkbcommonKeymap;
}  // namespace vandrel::xkb

namespace vandrel::portal {

// The key that makes a shortcut's letter (the V of Ctrl+V) in the desktop's keyboard layout, for the
// RemoteDesktop portal: as a keysym, which the desktop turns into a key of its own keymap, or as a keycode,
// a position that the desktop reads with its layout.
struct LetterKey {
    enum class Road { keysym, keycode, none };
    Road road = Road::none;
    // The keysym for `keysym`, the evdev code for `keycode`.
    std::uint32_t code = 0;

    // `keymap`: the desktop's, all its layouts; null when the desktop does not tell it. `activeLayout`: the
    // layout in use, where the desktop tells it. Both are read at each paste, so a layout changed meanwhile
    // counts. `keysym`: the letter, lower case.
    static LetterKey find(xkb_keymap* keymap, std::optional<unsigned> activeLayout, std::uint32_t keysym);
};

// The desktop's keymap as one paste reads it: which evdev code types a keysym there. The portal's keycodes
// are positions that the desktop reads through the user's layout and options, the modifiers included.
class DesktopKeymap {
public:
    DesktopKeymap(xkb_keymap* keymap, std::optional<unsigned> activeLayout);
    ~DesktopKeymap();

    LetterKey letter(std::uint32_t keysym) const;
    // The code of the key that types `keysym` (Control_L, Shift_L, Insert) in the layout in use. Where the
    // desktop tells no keymap, `usual`, the key's place on a keyboard without options; none where the keymap
    // has no such key, or its layouts disagree and the one in use is not known.
    std::optional<std::uint32_t> key(std::uint32_t keysym, std::uint32_t usual) const;

private:
    std::unique_ptr<xkb::XkbcommonKeymap> m_keymap;
    std::unique_ptr<xkb::KeyboardModel> m_model;
};

}  // namespace vandrel::portal
