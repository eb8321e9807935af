#pragma once

#include <cstdint>
#include <string>

namespace cu {

// Free space that must stay on the disk of the program folder after a file
// is staged there: 64 MiB, or 1 % of a small disk, whether the file comes
// from the server or from a share.
int64_t DiskReserve(int64_t total);

// Raises the updater's own error (logged) when writing `bytes` more into
// `folder` for the file `name` would eat into the reserve; nothing when the
// disk's space cannot be told.
void CheckDiskReserve(const std::string& folder, const std::string& name, int64_t bytes);

} // namespace cu
