#pragma once
// A program file made from the version the workstation already holds and a
// patch the server offered, instead of fetching the new version whole.

#include <cstdint>
#include <string>

namespace cu {

// Writes `staged` from the old program file `old` and the patch fetched into
// `patch` (at most `patchLimit` bytes), and checks it: exactly `size` bytes
// with the CRC-32 `crc`. Raises Exception saying what failed; `staged` is
// then left for the caller to fetch whole.
void MakePatchedCopy(const std::string& old, const std::string& patch, int64_t patchLimit,
                     const std::string& staged, int64_t size, uint32_t crc);

// Where the fetch of a patch of `patchSize` bytes into `patch` goes on: past
// what an interrupted run left there, or 0 for a fetch anew. A whole patch
// left there still has its last byte fetched again, since the answer to a
// part carries the file time the staged copy takes.
int64_t PatchResumePoint(const std::string& patch, int64_t patchSize);

// What the progress line adds for a file made from a patch: the bytes that
// travelled and the bytes saved.
std::string PatchProgressNote(int64_t patchSize, int64_t fileSize);

} // namespace cu
