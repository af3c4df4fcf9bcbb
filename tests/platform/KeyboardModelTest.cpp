#include "platform/xkb/KeyboardModel.h"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>

#include "platform/portal/LetterKey.h"
#include "platform/xkb/XkbcommonKeymap.h"

using namespace vandrel;
using portal::DesktopKeymap;
using portal::LetterKey;

namespace {

using Context = std::unique_ptr<xkb_context, decltype(&xkb_context_unref)>;
using Keymap = std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)>;

Context newContext() { return {xkb_context_new(XKB_CONTEXT_NO_FLAGS), xkb_context_unref}; }

Keymap fromNames(xkb_context* context, const char* layout, const char* variant, const char* options) {
    const xkb_rule_names names{"evdev", "pc105", layout, variant, options};
    return {xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS), xkb_keymap_unref};
}

// Evdev codes: 29 left Ctrl, 42 left Shift, 56 left Alt, 58 Caps Lock, 110 Insert, 47 V on a US keyboard.
constexpr std::uint32_t kLeftCtrl = 29, kLeftShift = 42, kLeftAlt = 56, kCapsLock = 58, kInsert = 110, kUsV = 47;

}  // namespace

// The options move the modifiers, and every paste key is looked up in the keymap they made.
TEST(KeyboardModel, CtrlIsTheKeyThatTypesItUnderTheUsersOptions) {
    const auto context = newContext();
    const Keymap swapCaps = fromNames(context.get(), "us", "", "ctrl:swapcaps");
    ASSERT_TRUE(swapCaps);
    const DesktopKeymap swapped(swapCaps.get(), std::nullopt);
    EXPECT_EQ(swapped.key(XKB_KEY_Control_L, kLeftCtrl), kCapsLock);
    EXPECT_EQ(swapped.key(XKB_KEY_Shift_L, kLeftShift), kLeftShift);
    EXPECT_EQ(swapped.key(XKB_KEY_Insert, kInsert), kInsert);
    // The key at Ctrl's place is Caps Lock now: the model says so, through the same reading.
    const xkb::XkbcommonKeymap reader(swapCaps.get());
    EXPECT_EQ(xkb::KeyboardModel(reader, 0).keyInUse(XKB_KEY_Caps_Lock), kLeftCtrl + 8);

    const Keymap swapAlt = fromNames(context.get(), "us", "", "ctrl:swap_lalt_lctl");
    ASSERT_TRUE(swapAlt);
    EXPECT_EQ(DesktopKeymap(swapAlt.get(), 0).key(XKB_KEY_Control_L, kLeftCtrl), kLeftAlt);

    // A desktop that tells no keymap gets the keys' usual places.
    EXPECT_EQ(DesktopKeymap(nullptr, std::nullopt).key(XKB_KEY_Control_L, kLeftCtrl), kLeftCtrl);
}

// US, BÉPO and Russian: BÉPO's V is elsewhere than US's, Russian has none. Where the layout in use is known the
// letter comes from it or, for Russian, from the first layout with a V; where it is not (GNOME), no key is
// sure to type V, and nothing goes rather than a keysym the desktop would drop in Russian.
TEST(KeyboardModel, AVThatTheLayoutsDisagreeOnGoesOnlyWhereTheLayoutInUseIsKnown) {
    const auto context = newContext();
    const Keymap keymap = fromNames(context.get(), "us,fr,ru", ",bepo,", "");
    ASSERT_TRUE(keymap);
    const auto v = [&](std::optional<unsigned> inUse) { return LetterKey::find(keymap.get(), inUse, XKB_KEY_v); };
    EXPECT_EQ(v(0).road, LetterKey::Road::keycode);
    EXPECT_EQ(v(0).code, kUsV);
    EXPECT_EQ(v(1).road, LetterKey::Road::keycode);
    EXPECT_NE(v(1).code, kUsV);
    EXPECT_EQ(v(2).road, LetterKey::Road::keycode);
    EXPECT_EQ(v(2).code, kUsV);
    EXPECT_EQ(v(std::nullopt).road, LetterKey::Road::none);
    // Ctrl is where it always is in all three: that needs no layout in use.
    EXPECT_EQ(DesktopKeymap(keymap.get(), std::nullopt).key(XKB_KEY_Control_L, 0), kLeftCtrl);
}

// A keymap may number keys from 1; those below 8 have no evdev code, and the keys above them still count.
TEST(KeyboardModel, KeysAboveAKeycodeBelowEightAreFound) {
    const auto context = newContext();
    const char* text = R"(xkb_keymap {
        xkb_keycodes { <LOW> = 1; <AB04> = 55; <LCTL> = 37; };
        xkb_types { include "basic" };
        xkb_compat { include "basic" };
        xkb_symbols { key <LOW> { [ v ] }; key <AB04> { [ v, V ] }; key <LCTL> { [ Control_L ] }; };
    };)";
    const Keymap keymap(
        xkb_keymap_new_from_string(context.get(), text, XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS),
        xkb_keymap_unref);
    ASSERT_TRUE(keymap);
    ASSERT_LT(xkb_keymap_min_keycode(keymap.get()), 8u);
    const LetterKey v = LetterKey::find(keymap.get(), 0, XKB_KEY_v);
    EXPECT_EQ(v.road, LetterKey::Road::keycode);
    EXPECT_EQ(v.code, kUsV);
    EXPECT_EQ(DesktopKeymap(keymap.get(), 0).key(XKB_KEY_Control_L, 0), kLeftCtrl);
}
