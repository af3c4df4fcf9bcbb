#include "platform/portal/LetterKey.h"

#include "platform/xkb/KeyboardModel.h"
#include "platform/xkb/XkbcommonKeymap.h"

namespace vandrel::portal {

DesktopKeymap::DesktopKeymap(xkb_keymap* keymap, std::optional<unsigned> activeLayout) {
    if (!keymap) return;
    m_keymap = std::make_unique<xkb::XkbcommonKeymap>(keymap);
    m_model = std::make_unique<xkb::KeyboardModel>(*m_keymap, activeLayout);
}

DesktopKeymap::~DesktopKeymap() = default;

LetterKey DesktopKeymap::letter(std::uint32_t keysym) const {
    // Unknown keymap: the desktop picks the key. GNOME looks in the layout in use and types nothing where it
    // lacks the letter; KDE Plasma looks in its first layout (and is best told keycodes: see LayoutWatch).
    if (!m_model) return {LetterKey::Road::keysym, keysym};
    // At the level Ctrl alone gives, as Ctrl+V is typed by hand. A layout without the letter (Russian, Greek)
    // still makes the shortcut from the letter's key in a Latin layout of the same keymap: applications look
    // the shortcut up in the other layouts of a key then.
    const auto found = m_model->letterKey(keysym, xkb::Held::control);
    if (!found) return {};
    if (m_model->layoutInUse()) return {LetterKey::Road::keycode, found->key - xkb::kEvdevOffset};
    // The layout in use is not known. Where every layout has the letter, the desktop finds it in the one in
    // use (its own road); where the layouts that have it agree on its key, that key serves in all of them.
    // Otherwise no key is right for sure, and the keysym types nothing in a layout without the letter (GNOME
    // with US, BÉPO and Russian, Russian in use) while the paste would count as done: nothing goes.
    if (found->everywhere) return {LetterKey::Road::keysym, keysym};
    if (found->agreed) return {LetterKey::Road::keycode, found->key - xkb::kEvdevOffset};
    return {};
}

std::optional<std::uint32_t> DesktopKeymap::key(std::uint32_t keysym, std::uint32_t usual) const {
    if (!m_model) return usual;
    const auto key = m_model->keyInUse(keysym);
    if (!key) return std::nullopt;
    return *key - xkb::kEvdevOffset;
}

LetterKey LetterKey::find(xkb_keymap* keymap, std::optional<unsigned> activeLayout, std::uint32_t keysym) {
    return DesktopKeymap(keymap, activeLayout).letter(keysym);
}

}  // namespace vandrel::portal
