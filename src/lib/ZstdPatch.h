#pragma once
// Binary patches between two versions of a file: a zstd frame of the new
// version compressed with the old one as its prefix dictionary, the form
// `zstd --patch-from` makes and reads.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace cu {

// Writes the patch from `old` to `current` through `write`, a piece at a
// time, so no copy of it is held. Returns false, and stops early, when it
// would not save a fifth of the file: what was written is then of no use.
bool MakeZstdPatch(std::string_view old, std::string_view current,
                   const std::function<void(std::string_view)>& write);

// The new version's size as the patch records it; raises Exception for a
// patch that records none.
uint64_t PatchedSize(std::string_view patch);

// Writes the new version into `out`, which must have exactly its size.
// Raises Exception for a damaged patch, one made from another old file (its
// checksum then fails), or one that does not fill `out` exactly.
void ApplyZstdPatch(std::string_view old, std::string_view patch, std::span<char> out);

} // namespace cu
