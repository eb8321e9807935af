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

// Exit codes besides 0 (up to date, nothing to do, or a silent end) and 1
// (an error nothing handled, such as a missing client ini file): an
// unattended run whose update failed or was given up, and a run that needs
// the settings window where the build has none.
inline constexpr int ExitUpdateFailed = 2;
inline constexpr int ExitNoSettingsWindow = 3;

} // namespace cu
