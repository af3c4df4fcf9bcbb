#pragma once

#include "platform/xkb/KeyboardModel.h"

struct xkb_keymap;

namespace vandrel::xkb {

// An xkbcommon keymap (a compositor's, with every layout and option the user set up) for the keyboard model.
// Holds its own reference.
class XkbcommonKeymap : public KeymapReader {
public:
    explicit XkbcommonKeymap(xkb_keymap* keymap);
    ~XkbcommonKeymap() override;
    XkbcommonKeymap(const XkbcommonKeymap&) = delete;
    XkbcommonKeymap& operator=(const XkbcommonKeymap&) = delete;

    unsigned layouts() const override;
    std::vector<std::uint32_t> typed(unsigned layout, Held held) const override;

private:
    xkb_keymap* m_keymap;
};

}  // namespace vandrel::xkb
