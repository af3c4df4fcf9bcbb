#include "platform/portal/LetterKey.h"

#include <xkbcommon/xkbcommon.h>

#include <vector>

namespace vandrel::portal {
namespace {

// xkbcommon's keycodes are evdev codes moved up by 8, as X11 numbers them.
constexpr std::uint32_t kEvdevOffset = 8;

// The key that types `keysym` unshifted in `layout`: with Shift it would be a different shortcut.
std::optional<std::uint32_t> keycodeIn(xkb_keymap* keymap, xkb_layout_index_t layout, std::uint32_t keysym) {
    const xkb_keycode_t last = xkb_keymap_max_keycode(keymap);
    for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap); key <= last && key >= kEvdevOffset; ++key) {
        const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap, key);
        if (layouts == 0) continue;
        // A key with fewer layouts than the keymap wraps them, as the keyboard does.
        const xkb_keysym_t* syms = nullptr;
        const int count = xkb_keymap_key_get_syms_by_level(keymap, key, layout % layouts, 0, &syms);
        for (int i = 0; i < count; ++i)
            if (syms[i] == keysym) return key - kEvdevOffset;
    }
    return std::nullopt;
}

}  // namespace

LetterKey LetterKey::find(xkb_keymap* keymap, std::optional<unsigned> activeLayout, std::uint32_t keysym) {
    // Unknown keymap: the desktop picks the key. GNOME looks in the layout in use and types nothing where it
    // lacks the letter; KDE Plasma looks in its first layout (and is best told keycodes: see LayoutWatch).
    if (!keymap) return {Road::keysym, keysym};
    const xkb_layout_index_t layouts = xkb_keymap_num_layouts(keymap);
    std::vector<std::optional<std::uint32_t>> keys;
    for (xkb_layout_index_t layout = 0; layout < layouts; ++layout) keys.push_back(keycodeIn(keymap, layout, keysym));

    // A layout without the letter (Russian, Greek) still makes the shortcut from the letter's key in a Latin
    // layout of the same keymap: applications look the shortcut up in the other layouts of a key then.
    std::optional<std::uint32_t> latin;
    bool agree = true, everywhere = true;
    for (const auto& key : keys) {
        if (!key) {
            everywhere = false;
            continue;
        }
        if (latin && *latin != *key) agree = false;
        if (!latin) latin = key;
    }
    if (!latin) return {};
    if (activeLayout && *activeLayout < layouts) return {Road::keycode, keys[*activeLayout].value_or(*latin)};
    // The layout in use is not known. Where every layout has the letter, the desktop finds it in the one in
    // use (its own road); where the layouts that have it agree on its key, that key serves in all of them;
    // otherwise the desktop's road is right at least in the layouts that have it.
    if (!everywhere && agree) return {Road::keycode, *latin};
    return {Road::keysym, keysym};
}

}  // namespace vandrel::portal
