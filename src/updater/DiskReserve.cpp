/*
 * Refuses a write that would leave the disk with less free space than a reserve derived from its
 * total size.
 */
#include "updater/DiskReserve.h"

#include "platform/FileSystem.h"
#include "updater/UpdateTransaction.h"

#include <algorithm>

namespace cu {

int64_t DiskReserve(int64_t total) {
    // A disk of 1,000,000,000 bytes reserves 10,000,000; from 6,400 MiB upwards the fixed limit
    // applies.
    return std::min<int64_t>(int64_t(64) << 20, total / 100);
}

void CheckDiskReserve(const std::string& folder, const std::string& name, int64_t bytes) {
    int64_t freeBytes = 0, total = 0;
    if (!GetDiskSpace(folder, freeBytes, total))
        return;
    const int64_t reserve = DiskReserve(total);
    // A file that leaves exactly the reserve still passes.
    if (freeBytes - bytes < reserve)
        RaiseLogged("Недостаточно места на диске для файла \"" + name + "\": свободно " +
                    std::to_string(freeBytes) + " байт, а на диске папки программы должно " +
                    "оставаться не меньше " + std::to_string(reserve) + " байт.");
}

} // namespace cu
