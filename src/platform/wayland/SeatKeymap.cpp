/*
 * Keeps a compiled copy of the keymap that the compositor sends to the seat's keyboard.
 * setHasKeyboard, driven by the seat's capabilities, creates or destroys a wl_keyboard, and only
 * that keyboard's keymap event does anything. Each keymap that maps and compiles replaces the one
 * held, while one that fails leaves the last good keymap in place.
 */
#include "platform/wayland/SeatKeymap.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstring>

#include "base/Log.h"

namespace vandrel::wayland {
namespace {

// Without a surface of ours, nothing but the keymap ever reaches this keyboard.
void entered(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
void left(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
void key(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void modifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}

}  // namespace

SeatKeymap::SeatKeymap(wl_seat* seat) : m_seat(seat), m_context(xkb_context_new(XKB_CONTEXT_NO_FLAGS)) {}

SeatKeymap::~SeatKeymap() {
    setHasKeyboard(false);
    if (m_keymap) xkb_keymap_unref(m_keymap);
    if (m_context) xkb_context_unref(m_context);
}

void SeatKeymap::setHasKeyboard(bool hasKeyboard) {
    if (hasKeyboard && !m_keyboard && m_seat) {
        // Static because libwayland keeps the listener's address for as long as the keyboard
        // lives; every event of the bound version needs a handler, hence the empty ones.
        static const wl_keyboard_listener listener = {&SeatKeymap::keymapSent, entered, left, key, modifiers, nullptr};
        m_keyboard = wl_seat_get_keyboard(m_seat);
        wl_keyboard_add_listener(m_keyboard, &listener, this);
    } else if (!hasKeyboard && m_keyboard) {
        // Version 1 of the seat has no release request.
        wl_keyboard_destroy(m_keyboard);
        m_keyboard = nullptr;
    }
}

void SeatKeymap::keymapSent(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
    auto* self = static_cast<SeatKeymap*>(data);
    // The descriptor is ours to close on every path; a keymap in another format, or an empty one,
    // is dropped and the last one kept.
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || !self->m_context || size == 0) {
        ::close(fd);
        return;
    }
    void* text = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (text == MAP_FAILED) {
        log("Wayland", "Cannot read the compositor's keymap");
        return;
    }
    // strnlen stops at the NUL that ends the keymap text, and a mapping without one is read no
    // further than size.
    xkb_keymap* keymap = xkb_keymap_new_from_buffer(self->m_context, static_cast<const char*>(text),
                                                    ::strnlen(static_cast<const char*>(text), size),
                                                    XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    ::munmap(text, size);
    if (!keymap) {
        log("Wayland", "The compositor's keymap does not compile");
        return;
    }
    // The old keymap goes only once the new one compiled, so after a first success keymap() never
    // returns null again.
    if (self->m_keymap) xkb_keymap_unref(self->m_keymap);
    self->m_keymap = keymap;
}

}  // namespace vandrel::wayland
