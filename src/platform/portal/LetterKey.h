#pragma once

#include <cstdint>
#include <optional>

struct xkb_keymap;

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

}  // namespace vandrel::portal
