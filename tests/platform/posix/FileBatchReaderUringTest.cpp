#include "platform/FileBatchReader.h"

#include <gtest/gtest.h>

#include <fstream>

namespace cu {
namespace {

// On Linux the batches go to the kernel in one submission, unless the
// kernel's own setting turns io_uring off.
TEST(FileBatchReader, LinuxSubmitsBatchesThroughIoUring) {
    int disabled = 0;
    std::ifstream("/proc/sys/kernel/io_uring_disabled") >> disabled;
    if (disabled != 0)
        GTEST_SKIP() << "io_uring is disabled on this machine (kernel.io_uring_disabled="
                     << disabled << "): only the one-by-one form was tested";
    EXPECT_TRUE(TFileBatchReader().Batched());
}

} // namespace
} // namespace cu
