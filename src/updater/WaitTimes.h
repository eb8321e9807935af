#pragma once

namespace cu {

// Counts and steps of the updater's waiting loops. The shipped values are
// 100 x 1 s for the parent client to end and 10 x 1 s for a running client
// before the restart. Tests shorten them with the environment variables
// CU_PARENT_WAITS, CU_PARENT_WAIT_MS, CU_RESTART_TRIES and CU_RESTART_WAIT_MS
// (positive integers; anything else keeps the shipped value).
struct TWaitTimes {
    int ParentWaits = 100;
    int ParentWaitMs = 1000;
    int RestartTries = 10;
    int RestartWaitMs = 1000;
};

// Read from the environment on every call, so a test may change them.
TWaitTimes WaitTimes();

} // namespace cu
