#pragma once
// Linux: whether a display can be opened, decided without Qt, so that a run
// without one never loads the windowed front end.

namespace cu {

// True when a display is reachable: an explicit QT_QPA_PLATFORM (the offscreen
// one of tests included), a Wayland socket, or an X display (a local one only
// when its socket exists).
bool DisplayReachable();

} // namespace cu
