/*
 * Holds one client connection to the compositor: the globals it binds, and the reading and writing
 * of its socket from Qt's event loop. open() connects and then waits, with a limit, for two round
 * trips, so the globals and what binding them sent are in before it returns. After that,
 * readable() dispatches incoming events without blocking, and flush() sends queued requests,
 * turning on a write notifier while the socket is full. A failure marks the connection lost, turns
 * both notifiers off and emits lost; readable, flush and roundtrip then return at once.
 */
#include "platform/wayland/WaylandConnection.h"

#include <poll.h>
#include <wayland-client.h>

#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/Log.h"
#include "platform/wayland/SeatKeymap.h"
#include "platform/wayland/ToplevelList.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace vandrel::wayland {

std::shared_ptr<WaylandConnection> WaylandConnection::open(const std::string& name,
                                                           std::chrono::milliseconds answerLimit) {
    // An empty name leaves the choice of display to libwayland, which takes it from the
    // environment.
    wl_display* display = wl_display_connect(name.empty() ? nullptr : name.c_str());
    if (!display) return nullptr;
    // When a round trip fails, the returned null drops this pointer, and the destructor
    // disconnects the display.
    std::shared_ptr<WaylandConnection> connection(new WaylandConnection(display, answerLimit));
    // One round trip for the globals, a second for what binding them sent (the toplevels that exist).
    if (!connection->roundtrip() || !connection->roundtrip()) return nullptr;
    return connection;
}

WaylandConnection::WaylandConnection(wl_display* display, std::chrono::milliseconds answerLimit)
    : m_display(display), m_answerLimit(answerLimit) {
    // Static because libwayland keeps the listener's address for as long as the registry lives.
    static const wl_registry_listener listener = {&WaylandConnection::global, &WaylandConnection::globalRemove};
    m_registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(m_registry, &listener, this);

    // Both notifiers watch the display's one socket: reading is always on, writing only while a
    // flush left requests unsent.
    m_readNotifier = std::make_unique<QSocketNotifier>(wl_display_get_fd(m_display), QSocketNotifier::Read);
    QObject::connect(m_readNotifier.get(), &QSocketNotifier::activated, [this] { readable(); });
    m_writeNotifier = std::make_unique<QSocketNotifier>(wl_display_get_fd(m_display), QSocketNotifier::Write);
    m_writeNotifier->setEnabled(false);
    QObject::connect(m_writeNotifier.get(), &QSocketNotifier::activated, [this] { flush(); });
}

WaylandConnection::~WaylandConnection() {
    m_readNotifier.reset();
    m_writeNotifier.reset();
    m_toplevels.reset();
    m_seatKeymap.reset();
    if (m_toplevelManager) zwlr_foreign_toplevel_manager_v1_destroy(m_toplevelManager);
    if (m_virtualKeyboard) zwp_virtual_keyboard_manager_v1_destroy(m_virtualKeyboard);
    if (m_dataControl) zwlr_data_control_manager_v1_destroy(m_dataControl);
    if (m_seat) wl_seat_destroy(m_seat);
    if (m_registry) wl_registry_destroy(m_registry);
    wl_display_flush(m_display);
    wl_display_disconnect(m_display);
}

void WaylandConnection::global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                               std::uint32_t version) {
    auto* self = static_cast<WaylandConnection*>(data);
    const std::string_view id(interface);
    // Only the first seat is bound, at version 1, which has the capabilities event but no name
    // event, so the listener's second slot can stay null.
    if (id == wl_seat_interface.name && !self->m_seat) {
        self->m_seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        self->m_seatName = name;
        static const wl_seat_listener seatListener = {&WaylandConnection::seatCapabilities, nullptr};
        // The SeatKeymap must exist before the listener is added, since seatCapabilities calls
        // into it at the first capabilities event.
        self->m_seatKeymap = std::make_unique<SeatKeymap>(self->m_seat);
        wl_seat_add_listener(self->m_seat, &seatListener, self);
    } else if (id == zwlr_data_control_manager_v1_interface.name && !self->m_dataControl) {
        // Version 2 adds the primary selection.
        self->m_dataControlVersion = std::min<std::uint32_t>(version, 2);
        self->m_dataControl = static_cast<zwlr_data_control_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, self->m_dataControlVersion));
    } else if (id == zwp_virtual_keyboard_manager_v1_interface.name && !self->m_virtualKeyboard) {
        self->m_virtualKeyboard = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    } else if (id == zwlr_foreign_toplevel_manager_v1_interface.name && !self->m_toplevelManager) {
        // Version 3 only adds the parent event, which tells nothing about focus.
        self->m_toplevelManager = static_cast<zwlr_foreign_toplevel_manager_v1*>(wl_registry_bind(
            registry, name, &zwlr_foreign_toplevel_manager_v1_interface, std::min<std::uint32_t>(version, 3)));
        // The toplevels that already exist arrive during the second round trip of open().
        self->m_toplevels = std::make_unique<ToplevelList>(self->m_toplevelManager);
    }
}

void WaylandConnection::globalRemove(void* data, wl_registry*, std::uint32_t name) {
    auto* self = static_cast<WaylandConnection*>(data);
    // Requests naming a removed seat are ignored by the compositor; saying so is all we can do.
    if (name == self->m_seatName && self->m_seat) log("Wayland", "The seat went away");
}

void WaylandConnection::seatCapabilities(void* data, wl_seat*, std::uint32_t capabilities) {
    auto* self = static_cast<WaylandConnection*>(data);
    // The event comes again whenever the seat's devices change; the flush sends the resulting
    // get_keyboard or destroy request right away.
    self->m_seatKeymap->setHasKeyboard(capabilities & WL_SEAT_CAPABILITY_KEYBOARD);
    self->flush();
}

void WaylandConnection::readable() {
    if (m_lost) return;
    // Events already read (by a round trip since the notifier fired) go first; they also mean the socket
    // may hold nothing now, so it is checked before reading: a read must never wait on the main thread.
    while (wl_display_prepare_read(m_display) != 0) {
        if (wl_display_dispatch_pending(m_display) < 0) {
            fail("handling its events");
            return;
        }
    }
    // Polled with no timeout; when nothing is waiting, the read is cancelled, since every
    // successful prepare_read must end in read_events or cancel_read.
    pollfd socket{wl_display_get_fd(m_display), POLLIN, 0};
    if (::poll(&socket, 1, 0) <= 0) {
        wl_display_cancel_read(m_display);
    } else if (wl_display_read_events(m_display) < 0) {
        fail("reading its events");
        return;
    }
    // Runs even when nothing was read, with a queue that is then empty.
    if (wl_display_dispatch_pending(m_display) < 0) {
        fail("handling its events");
        return;
    }
    // Event handlers may have queued requests of their own.
    flush();
}

void WaylandConnection::flush() {
    if (m_lost) return;
    // A full socket makes the flush fail with EAGAIN; the write notifier then calls flush again
    // once the socket can take more, and is turned off as soon as everything went out.
    if (wl_display_flush(m_display) >= 0) {
        m_writeNotifier->setEnabled(false);
        return;
    }
    if (errno == EAGAIN) {
        m_writeNotifier->setEnabled(true);
        return;
    }
    fail("sending requests");
}

bool WaylandConnection::roundtrip() {
    if (m_lost) return false;
    // wl_display_roundtrip would wait for ever on a compositor that took the connection and never answers,
    // and with it Vandrel's start: the same sync, waited for with a limit.
    static const wl_callback_listener answered = {
        [](void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; }};
    // done lives on this stack frame; the sync is destroyed before returning, so no late answer
    // can write to it.
    bool done = false;
    wl_callback* sync = wl_display_sync(m_display);
    wl_callback_add_listener(sync, &answered, &done);
    const auto deadline = std::chrono::steady_clock::now() + m_answerLimit;
    const char* failure = nullptr;
    while (!done && !failure) {
        // Events already queued, perhaps by another reader, go first; the sync's answer may be
        // among them.
        if (wl_display_prepare_read(m_display) != 0) {
            if (wl_display_dispatch_pending(m_display) < 0) failure = "handling its events";
            continue;
        }
        short events = POLLIN;
        // The sync must reach the compositor before waiting makes sense; a full socket adds
        // POLLOUT, so the poll wakes when more can be sent and the loop flushes again.
        if (wl_display_flush(m_display) < 0) {
            if (errno != EAGAIN) {
                wl_display_cancel_read(m_display);
                failure = "sending requests";
                break;
            }
            events |= POLLOUT;
        }
        // Rounded up, so 0.4 ms left still polls for 1 ms instead of timing out at once; at or
        // past the deadline the poll is skipped and counts as a timeout.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd socket{wl_display_get_fd(m_display), events, 0};
        const int ready = left.count() > 0 ? ::poll(&socket, 1, static_cast<int>(left.count())) : 0;
        // Woken for writing only, the read is cancelled and the loop starts over; EINTR retries;
        // an error or the deadline ends the wait, with errno set for fail() to report.
        if (ready <= 0 || !(socket.revents & (POLLIN | POLLERR | POLLHUP))) {
            const int error = errno;
            wl_display_cancel_read(m_display);
            if (ready < 0 && error == EINTR) continue;
            if (ready < 0) {
                errno = error;
                failure = "waiting for its answer";
            } else if (ready == 0) {
                errno = ETIMEDOUT;
                failure = "waiting for its answer";
            }
            continue;
        }
        if (wl_display_read_events(m_display) < 0 || wl_display_dispatch_pending(m_display) < 0)
            failure = "reading its events";
    }
    // errno is kept across wl_callback_destroy so that fail() reports the cause of the failure.
    const int error = errno;
    wl_callback_destroy(sync);
    errno = error;
    if (failure) fail(failure);
    return !failure;
}

void WaylandConnection::fail(const char* what) {
    m_lost = true;
    m_readNotifier->setEnabled(false);
    m_writeNotifier->setEnabled(false);
    // The display's own error, when it has one, wins over errno; a protocol error is told by its
    // code, interface and object id.
    const int error = wl_display_get_error(m_display);
    std::string reason = std::strerror(error ? error : errno);
    if (error == EPROTO) {
        const wl_interface* interface = nullptr;
        std::uint32_t id = 0;
        const std::uint32_t code = wl_display_get_protocol_error(m_display, &interface, &id);
        reason = "protocol error " + std::to_string(code) + " on " + (interface ? interface->name : "an object") + "@" +
                 std::to_string(id);
    }
    log("Wayland", std::string("Lost the compositor while ") + what + ": " + reason);
    // m_lost is already set and both notifiers are off when the handlers of lost run.
    lost.emit();
}

}  // namespace vandrel::wayland
