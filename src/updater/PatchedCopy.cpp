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
    const std::string bytes = ReadFileUpTo(patch, size_t(std::max<int64_t>(patchLimit, 0)));
    if (const uint64_t makes = PatchedSize(bytes); makes != uint64_t(size))
        throw Exception("the patch makes " + std::to_string(makes) +
                        " bytes, the server announced " + std::to_string(size));
    // Both files mapped: the old one read in place, the new one written in
    // place, so memory grows by neither.
    const TMappedFile from = TMappedFile::ForReading(old);
    TMappedFile to = TMappedFile::Create(staged, uint64_t(size));
    ApplyZstdPatch(from.Bytes(), bytes, to.Writable());
    if (crc != 0 && UpdateCRC32(0, to.Bytes()) != crc)
        throw Exception("the patched file does not match its CRC");
    to.Close();
}

int64_t PatchResumePoint(const std::string& patch, int64_t patchSize) {
    TFileStat st;
    if (patchSize <= 0 || !GetFileStat(patch, st) || st.IsDir || st.Size <= 0 ||
        st.Size > patchSize)
        return 0;
    return std::min<int64_t>(st.Size, patchSize - 1);
}

namespace {

std::string KiB(int64_t bytes) {
    return std::to_string((std::max<int64_t>(bytes, 0) + 1023) / 1024) + " КБ";
}

} // namespace

std::string PatchProgressNote(int64_t patchSize, int64_t fileSize) {
    return " (по изменениям: " + KiB(patchSize) + ", сэкономлено " + KiB(fileSize - patchSize) +
           ")";
}

} // namespace cu
