#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

// The desktops the session names in XDG_CURRENT_DESKTOP, in its order ("ubuntu:GNOME"); empty parts dropped.
std::vector<std::string> currentDesktops();
// Whether the session names `desktop` there, compared without case ("KDE", "GNOME", "sway").
bool isCurrentDesktop(std::string_view desktop);

}  // namespace vandrel
