#include "app/qtloader/DisplayCheck.h"

#include "platform/PathText.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace cu {

namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// Qt ends the process when its display cannot be opened, so a display whose
// local socket is missing (a stale DISPLAY, say) counts as unreachable. A
// display on another host cannot be probed cheaply and is trusted.
bool X11Reachable(const std::string& display) {
    if (display.empty())
        return false;
    std::string local;
    if (display[0] == ':')
        local = display.substr(1);
    else if (display.rfind("unix:", 0) == 0)
        local = display.substr(5);
    else
        return true;
    const std::string number = local.substr(0, local.find('.'));
    return !number.empty() && std::filesystem::exists(PathOf("/tmp/.X11-unix/X" + number));
}

bool WaylandReachable(const std::string& display) {
    if (display.empty())
        return false;
    const std::filesystem::path socket = PathOf(display);
    if (socket.is_absolute())
        return std::filesystem::exists(socket);
    const std::string runtime = Env("XDG_RUNTIME_DIR");
    return !runtime.empty() && std::filesystem::exists(PathOf(runtime) / socket);
}

} // namespace

bool DisplayReachable() {
    return !Env("QT_QPA_PLATFORM").empty() || WaylandReachable(Env("WAYLAND_DISPLAY")) ||
           X11Reachable(Env("DISPLAY"));
}

} // namespace cu
