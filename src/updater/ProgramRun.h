#pragma once
// The whole program from start to end, as the entry point runs it.

namespace cu {

class TMainForm {
public:
    // The whole program, from the log folder to the last log line. Returns the
    // process exit code; an error that nothing handles (a missing client ini
    // file) leaves it as an exception.
    static int Start();
};

// Exit code when the run needs the settings window and the build has none.
inline constexpr int ExitNoSettingsWindow = 3;

} // namespace cu
