#include "platform/portal/LetterKey.h"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>

using vandrel::portal::LetterKey;
using Road = LetterKey::Road;

namespace {

constexpr std::uint32_t kV = 0x76;

struct Keymap {
    Keymap(const char* layout, const char* variant) {
        const xkb_rule_names names{"evdev", "pc105", layout, variant, ""};
        keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    }
    ~Keymap() {
        xkb_keymap_unref(keymap);
        xkb_context_unref(context);
    }
    LetterKey v(std::optional<unsigned> active = std::nullopt) const { return LetterKey::find(keymap, active, kV); }
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_keymap* keymap = nullptr;
};

bool is(const LetterKey& key, Road road, std::uint32_t code) { return key.road == road && key.code == code; }

}  // namespace

// Evdev codes: 47 is V on a US keyboard, 52 its full stop (Dvorak's V), 17 its W (Neo's V).
TEST(LetterKey, TheLetterComesFromTheLayoutInUseOrFromALatinLayoutBesideOneWithoutIt) {
    // One layout: the desktop finds V itself.
    EXPECT_TRUE(is(Keymap("us", "dvorak").v(), Road::keysym, kV));
    EXPECT_TRUE(is(Keymap("de", "neo").v(), Road::keysym, kV));
    // Russian has no V: its key in the US layout, whichever of the two is in use.
    const Keymap usRu("us,ru", ",");
    ASSERT_TRUE(usRu.keymap);
    EXPECT_TRUE(is(usRu.v(), Road::keycode, 47));
    EXPECT_TRUE(is(usRu.v(1), Road::keycode, 47));
    EXPECT_TRUE(is(Keymap("ru,us", ",dvorak").v(0), Road::keycode, 52));
    // Two Latin layouts: the one in use decides where the desktop tells it.
    const Keymap usDvorak("us,us", ",dvorak");
    EXPECT_TRUE(is(usDvorak.v(1), Road::keycode, 52));
    EXPECT_TRUE(is(usDvorak.v(0), Road::keycode, 47));
    EXPECT_TRUE(is(Keymap("de,ru", "neo,").v(0), Road::keycode, 17));
    // No layout with V: no key at all rather than one that types something else.
    EXPECT_EQ(Keymap("ru", "").v().road, Road::none);
    EXPECT_EQ(Keymap("ru", "").v(0).road, Road::none);
    // A desktop that tells no keymap finds the key itself.
    EXPECT_TRUE(is(LetterKey::find(nullptr, std::nullopt, kV), Road::keysym, kV));
}
