/*
 * Reads the XKB keymap and active group of the keyboard device that carries XTEST's events, then
 * translates keycodes through it. read looks for the XTEST slave keyboard through XInput 2 and
 * falls back to the core keyboard when there is none or an X error came up on the way. It then
 * fetches the key types and symbols of that device, and its group. The Keymap holder frees the
 * description with the snapshot. layouts and typed work on that fetched description alone.
 */
#include "platform/x11/XTestKeymap.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <algorithm>
#include <utility>

namespace vandrel::x11 {

// Owns the XKB description; XkbFreeKeyboard with True frees the structure together with all its
// parts.
struct XTestKeymap::Keymap {
    XkbDescPtr desc = nullptr;
    ~Keymap() {
        if (desc) XkbFreeKeyboard(desc, 0, True);
    }
};

namespace {

// The slave keyboard that carries XTEST's events for the client pointer's master keyboard: the server marks it
// with the "XTEST Device" property. None without XInput 2 or such a device.
std::optional<int> xtestKeyboard(Display* d) {
    int opcode = 0, event = 0, error = 0;
    if (!XQueryExtension(d, "XInputExtension", &opcode, &event, &error)) return std::nullopt;
    int major = 2, minor = 0;
    if (XIQueryVersion(d, &major, &minor) != Success) return std::nullopt;
    const Atom marker = XInternAtom(d, "XTEST Device", True);
    int pointer = 0;
    if (marker == None || !XIGetClientPointer(d, None, &pointer)) return std::nullopt;
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(d, XIAllDevices, &count);
    if (!devices) return std::nullopt;
    const auto end = devices + count;
    // The client pointer is a master pointer; its attachment names the paired master keyboard,
    // which a slave keyboard's attachment must match to feed it.
    const auto master = std::find_if(devices, end, [&](const XIDeviceInfo& info) { return info.deviceid == pointer; });
    std::optional<int> found;
    for (auto* info = devices; master != end && info != end && !found; ++info) {
        if (info->use != XISlaveKeyboard || info->attachment != master->attachment) continue;
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        // One item of the marker is read; the device counts only when it is a single nonzero 8-bit
        // value.
        if (XIGetProperty(d, info->deviceid, marker, 0, 1, False, AnyPropertyType, &type, &format, &items, &after,
                          &data) == Success &&
            data && format == 8 && items == 1 && data[0] != 0)
            found = info->deviceid;
        if (data) XFree(data);
    }
    XIFreeDeviceInfo(devices);
    return found;
}

}  // namespace

std::optional<XTestKeymap> XTestKeymap::read(XDisplayHandle display) {
    ErrorTrap trap(display);
    XTestKeymap keymap;
    keymap.m_keymap = std::make_unique<Keymap>();
    auto xtest = xtestKeyboard(display);
    // A device that went away on the way (an error above) leaves the core keyboard, which is the right one on
    // a server of its own.
    if (!trap.sync().empty()) xtest.reset();
    // XkbUseCoreKbd selects the core keyboard's map and state when no XTEST device was found.
    const unsigned device = xtest ? static_cast<unsigned>(*xtest) : XkbUseCoreKbd;
    keymap.m_keymap->desc = XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, device);
    if (!keymap.m_keymap->desc) return std::nullopt;
    XkbStateRec state{};
    // When the state cannot be read, the group stays 0, the first layout.
    if (XkbGetState(display, device, &state) == Success) keymap.m_group = state.group;
    return keymap;
}

XTestKeymap::~XTestKeymap() = default;
XTestKeymap::XTestKeymap(XTestKeymap&& other) noexcept = default;
XTestKeymap& XTestKeymap::operator=(XTestKeymap&& other) noexcept = default;

unsigned XTestKeymap::layouts() const {
    const XkbDescPtr xkb = m_keymap->desc;
    int groups = 0;
    // The count is that of the key with the most groups; keys with fewer are left to the server's
    // group handling in typed.
    for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; ++kc) groups = std::max(groups, XkbKeyNumGroups(xkb, kc));
    return static_cast<unsigned>(groups);
}

// Returns a table indexed by keycode, with max_key_code + 1 entries. Each entry holds the keysym
// the key gives in `layout` with the held modifiers. Keycodes below min_key_code, or ones that
// translate to nothing, hold NoSymbol. For example, Held::control with Held::shift sets
// ControlMask|ShiftMask, and XkbBuildCoreState adds the layout as the group bits.
std::vector<std::uint32_t> XTestKeymap::typed(unsigned layout, xkb::Held held) const {
    const XkbDescPtr xkb = m_keymap->desc;
    unsigned modifiers = 0;
    if (static_cast<unsigned>(held) & static_cast<unsigned>(xkb::Held::control)) modifiers |= ControlMask;
    if (static_cast<unsigned>(held) & static_cast<unsigned>(xkb::Held::shift)) modifiers |= ShiftMask;
    std::vector<std::uint32_t> syms(static_cast<std::size_t>(xkb->max_key_code) + 1, NoSymbol);
    for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; ++kc) {
        unsigned consumed = 0;
        KeySym keysym = NoSymbol;
        if (XkbTranslateKeyCode(xkb, static_cast<KeyCode>(kc), XkbBuildCoreState(modifiers, layout), &consumed,
                                &keysym))
            syms[static_cast<std::size_t>(kc)] = static_cast<std::uint32_t>(keysym);
    }
    return syms;
}

}  // namespace vandrel::x11
