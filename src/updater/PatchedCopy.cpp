/*
 * Finds where an interrupted patch download resumes, builds the new program file from the old one
 * and that patch through mapped files, and words the savings for the progress line.
 */
#include "updater/PatchedCopy.h"

#include "lib/Checksums.h"
#include "lib/ZstdPatch.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/MappedFile.h"
#include "platform/OpenFile.h"

#include <algorithm>

namespace cu {

void MakePatchedCopy(const std::string& old, const std::string& patch, int64_t patchLimit,
                     const std::string& staged, int64_t size, uint32_t crc) {
    // All three files mapped: the old one and the patch read in place, the
    // new one written in place, so memory grows by none of them.
    const TMappedFile bytes = TMappedFile::ForReading(patch);
    if (int64_t(bytes.Bytes().size()) > patchLimit)
        throw Exception("the patch holds " + std::to_string(bytes.Bytes().size()) +
                        " bytes, the server announced " + std::to_string(patchLimit));
    // Compared before `staged` is created, because the output mapping gets exactly `size` bytes
    // and the patch must fill it.
    if (const uint64_t makes = PatchedSize(bytes.Bytes()); makes != uint64_t(size))
        throw Exception("the patch makes " + std::to_string(makes) +
                        " bytes, the server announced " + std::to_string(size));
    const TMappedFile from = TMappedFile::ForReading(old);
    TMappedFile to = TMappedFile::Create(staged, uint64_t(size));
    ApplyZstdPatch(from.Bytes(), bytes.Bytes(), to.Writable());
    // A `crc` of 0 skips this comparison.
    if (crc != 0 && UpdateCRC32(0, to.Bytes()) != crc)
        throw Exception("the patched file does not match its CRC");
    to.Close();
}

int64_t PatchResumePoint(const std::string& patch, int64_t patchSize) {
    TFileStat st;
    // A leftover longer than the announced patch cannot be its beginning, so the fetch starts at
    // 0.
    if (patchSize <= 0 || !GetFileStat(patch, st) || st.IsDir || st.Size <= 0 ||
        st.Size > patchSize)
        return 0;
    // With `patchSize` 1000, a leftover of 400 resumes at 400, a whole one at 999.
    return std::min<int64_t>(st.Size, patchSize - 1);
}

namespace {

// Rounds up, so 1025 bytes show as 2; a negative saving, from a patch larger than the file, shows
// as 0.
std::string KiB(int64_t bytes) {
    return std::to_string((std::max<int64_t>(bytes, 0) + 1023) / 1024) + " КБ";
}

} // namespace

std::string PatchProgressNote(int64_t patchSize, int64_t fileSize) {
    return " (по изменениям: " + KiB(patchSize) + ", сэкономлено " + KiB(fileSize - patchSize) +
           ")";
}

} // namespace cu
