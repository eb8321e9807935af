#pragma once

namespace cu {

struct TUpdaterHooks;

// Connects the run sequence to the application server: the HTTP transport,
// the process-wide session and the server engine.
void InstallServerPart(TUpdaterHooks& hooks);

} // namespace cu
