#pragma once

#include <memory>
#include <optional>

#include "platform/x11/XDisplay.h"
#include "platform/xkb/KeyboardModel.h"

namespace vandrel::x11 {

// The keymap and layout group that the X server reads XTEST's key events with: those of its XTEST keyboard
// device. In an X11 session that is the core keymap, which setxkbmap and the desktops set for every device;
// under XWayland it is not: the core keymap follows the desktop's layout, while the XTEST device keeps a keymap
// of its own. A snapshot: a layout changed afterwards needs a new one.
class XTestKeymap : public xkb::KeymapReader {
public:
    // None when the server has no XKB keymap to give for the device.
    static std::optional<XTestKeymap> read(XDisplayHandle display);
    ~XTestKeymap() override;
    XTestKeymap(XTestKeymap&& other) noexcept;
    XTestKeymap& operator=(XTestKeymap&& other) noexcept;

    // The layout group active now.
    unsigned group() const { return m_group; }
    unsigned layouts() const override;
    // Through the server's own translation: its key types and its handling of groups out of a key's range.
    std::vector<std::uint32_t> typed(unsigned layout, xkb::Held held) const override;

private:
    struct Keymap;
    XTestKeymap() = default;
    std::unique_ptr<Keymap> m_keymap;
    unsigned m_group = 0;
};

}  // namespace vandrel::x11
