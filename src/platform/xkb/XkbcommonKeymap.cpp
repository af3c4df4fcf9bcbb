#include "platform/xkb/XkbcommonKeymap.h"

#include <xkbcommon/xkbcommon.h>

#include <memory>

namespace vandrel::xkb {

XkbcommonKeymap::XkbcommonKeymap(xkb_keymap* keymap) : m_keymap(xkb_keymap_ref(keymap)) {}

XkbcommonKeymap::~XkbcommonKeymap() { xkb_keymap_unref(m_keymap); }

unsigned XkbcommonKeymap::layouts() const { return xkb_keymap_num_layouts(m_keymap); }

std::vector<std::uint32_t> XkbcommonKeymap::typed(unsigned layout, Held held) const {
    // A state with the layout locked and the modifiers down reads each key as the keyboard would: its key type
    // picks the level, and a key with fewer layouts wraps them as the keymap says.
    const std::unique_ptr<xkb_state, decltype(&xkb_state_unref)> state(xkb_state_new(m_keymap), xkb_state_unref);
    std::vector<std::uint32_t> syms(xkb_keymap_max_keycode(m_keymap) + 1, XKB_KEY_NoSymbol);
    if (!state) return syms;
    xkb_mod_mask_t mods = 0;
    const auto add = [&](Held bit, const char* name) {
        const xkb_mod_index_t index = xkb_keymap_mod_get_index(m_keymap, name);
        if ((static_cast<unsigned>(held) & static_cast<unsigned>(bit)) && index != XKB_MOD_INVALID)
            mods |= xkb_mod_mask_t{1} << index;
    };
    add(Held::control, XKB_MOD_NAME_CTRL);
    add(Held::shift, XKB_MOD_NAME_SHIFT);
    xkb_state_update_mask(state.get(), mods, 0, 0, 0, 0, layout);
    for (xkb_keycode_t key = xkb_keymap_min_keycode(m_keymap); key < syms.size(); ++key)
        syms[key] = xkb_state_key_get_one_sym(state.get(), key);
    return syms;
}

}  // namespace vandrel::xkb
