#pragma once

#include <memory>
#include <optional>

#include "platform/x11/XDisplay.h"

namespace vandrel::x11 {

// The keymap and layout group that the X server reads XTEST's key events with: those of its XTEST keyboard
// device. In an X11 session that is the core keymap, which setxkbmap and the desktops set for every device;
// under XWayland it is not: the core keymap follows the desktop's layout, while the XTEST device keeps a keymap
// of its own. A snapshot: a layout changed afterwards needs a new one.
class XTestKeymap {
public:
    // None when the server has no XKB keymap to give for the device.
    static std::optional<XTestKeymap> read(XDisplayHandle display);
    ~XTestKeymap();
    XTestKeymap(XTestKeymap&& other) noexcept;
    XTestKeymap& operator=(XTestKeymap&& other) noexcept;

    // The key that types `keysym` while `modifiers` (core state bits) are held, in the group active now; where
    // that group has no such key, the key in the first group that has one (applications take Ctrl with a key
    // of a Cyrillic or Greek group for the Latin letter it carries in another group). None when no group has it.
    std::optional<unsigned> keycodeFor(unsigned long keysym, unsigned modifiers) const;

private:
    struct Keymap;
    XTestKeymap() = default;
    std::unique_ptr<Keymap> m_keymap;
    unsigned m_group = 0;
};

}  // namespace vandrel::x11
