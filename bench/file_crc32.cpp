// FileCRC32 over a 256 MB file in the page cache against zlib's crc32 over
// the same bytes in one memory buffer; prints the speed ratio (file/memory).
#include "lib/NSysUtils.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t FileSize = size_t(256) << 20;

std::filesystem::path GFile;
std::string GBytes;

void BM_FileCRC32(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(cu::FileCRC32(GFile));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(FileSize));
}

void BM_MemoryCRC32(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(
            crc32(0L, reinterpret_cast<const Bytef*>(GBytes.data()), uInt(GBytes.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(FileSize));
}

BENCHMARK(BM_FileCRC32)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();
BENCHMARK(BM_MemoryCRC32)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

// Keeps each run's time per iteration to print the ratio at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration)
                (r.benchmark_name().find("File") != std::string::npos ? File : Memory) =
                    r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    double File = 0, Memory = 0;
};

} // namespace

int main(int argc, char** argv) {
    const auto dir = std::filesystem::temp_directory_path();
    GFile = dir / ("cu-bench-crc32-" + std::to_string(::getpid()) + ".bin");
    GBytes.resize(FileSize);
    std::mt19937_64 rnd(1);
    for (size_t i = 0; i + 8 <= GBytes.size(); i += 8) {
        const uint64_t v = rnd();
        std::memcpy(&GBytes[i], &v, 8);
    }
    std::ofstream(GFile, std::ios::binary).write(GBytes.data(), std::streamsize(GBytes.size()));
    if (cu::FileCRC32(GFile) !=
        crc32(0L, reinterpret_cast<const Bytef*>(GBytes.data()), uInt(GBytes.size()))) {
        std::fprintf(stderr, "CRC mismatch\n");
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::filesystem::remove(GFile);
    if (reporter.File > 0)
        std::printf("FileCRC32 / in-memory crc32 speed ratio: %.3f (goal >= 0.90)\n",
                    reporter.Memory / reporter.File);
    benchmark::Shutdown();
    return 0;
}
