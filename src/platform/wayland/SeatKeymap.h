#pragma once

#include <cstdint>

struct wl_keyboard;
struct wl_seat;
struct xkb_context;
struct xkb_keymap;

namespace vandrel::wayland {

// The keymap the compositor gives the seat's keyboards: every layout the user set up, sent again whenever
// the user changes them. A client without a window of its own learns no more (not which layout is in use).
// Dispatched with its connection, on the main thread.
class SeatKeymap {
public:
    explicit SeatKeymap(wl_seat* seat);
    ~SeatKeymap();
    SeatKeymap(const SeatKeymap&) = delete;
    SeatKeymap& operator=(const SeatKeymap&) = delete;

    // The seat has (or no longer has) a keyboard: a compositor without one sends no keymap.
    void setHasKeyboard(bool hasKeyboard);
    // The latest keymap; null until the compositor sent one it could compile.
    xkb_keymap* keymap() const { return m_keymap; }

private:
    static void keymapSent(void* data, wl_keyboard* keyboard, std::uint32_t format, std::int32_t fd,
                           std::uint32_t size);

    wl_seat* m_seat;
    wl_keyboard* m_keyboard = nullptr;
    xkb_context* m_context = nullptr;
    xkb_keymap* m_keymap = nullptr;
};

}  // namespace vandrel::wayland
