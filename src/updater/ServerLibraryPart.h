#pragma once

namespace cu {

struct TUpdaterHooks;

// Classes of the server-interface library made creatable from its
// temporary copy, and the copy unloaded at the end of the run.
void InstallServerLibraryPart(TUpdaterHooks& hooks);

} // namespace cu
