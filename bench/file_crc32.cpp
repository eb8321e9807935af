// CRC-32 of every file of a program-folder tree (the inventory's CRCs, as
// the server engine sends them) against zlib's crc32 over the same bytes in
// one memory buffer. Both run in this process, in interleaved pairs; the
// files sit in the page cache (warm: the figure the updater sees on a folder
// it has just listed). Prints min/median/max of the speed ratio
// (memory time / tree time; goal >= 0.90).
//   bench_file_crc32 [work folder]   env: BENCH_FILES (5000), BENCH_MB (200),
//                                         BENCH_PAIRS (9)
#include "updater/FileInventory.h"
#include "updater/FolderChecksums.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

long EnvOr(const char* name, long def) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtol(v, nullptr, 10) : def;
}

// Many small files and a few large ones, as a client's folder holds; three
// folder levels. Returns all their bytes in one buffer (the peer's input).
std::string MakeTree(const fs::path& root, long files, long mb) {
    std::mt19937_64 rnd(5);
    std::vector<double> weights(static_cast<size_t>(files));
    std::uniform_real_distribution<double> u(0.0, 1.0);
    double sum = 0;
    for (double& w : weights) {
        w = 1.0 / std::pow(1.0 - u(rnd), 1.0 / 1.2); // Pareto, shape 1.2
        sum += w;
    }
    const double scale = double(mb) * 1024 * 1024 / sum;
    std::string all;
    std::string bytes;
    for (long i = 0; i < files; ++i) {
        fs::path dir = root;
        if (i % 3)
            dir /= "mod" + std::to_string(i % 40);
        if (i % 3 == 2)
            dir /= "part" + std::to_string(i % 5);
        fs::create_directories(dir);
        bytes.resize(std::max<size_t>(1, size_t(weights[size_t(i)] * scale)));
        for (size_t k = 0; k + 8 <= bytes.size(); k += 8) {
            const uint64_t v = rnd();
            std::memcpy(&bytes[k], &v, 8);
        }
        std::ofstream(dir / ("file" + std::to_string(i) + ".bin"), std::ios::binary)
            .write(bytes.data(), std::streamsize(bytes.size()));
        all += bytes;
    }
    return all;
}

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

} // namespace

int main(int argc, char** argv) {
    const long files = EnvOr("BENCH_FILES", 5000);
    const long mb = EnvOr("BENCH_MB", 200);
    const long pairs = EnvOr("BENCH_PAIRS", 9);
    const fs::path work =
        argc > 1 ? fs::path(argv[1])
                 : fs::temp_directory_path() / ("cu-bench-crc32-" + std::to_string(::getpid()));
    const fs::path root = work / "tree";
    fs::remove_all(root);
    const std::string all = MakeTree(root, files, mb);
    // Written back now, so that the kernel's write-back of the new tree does
    // not share the cores with the timed passes.
    ::sync();
    const std::vector<std::string> masks = {"*.*", "mod*\\*.*", "mod*\\part*\\*.*"};

    std::vector<double> ratios;
    double treeBest = 1e9, memBest = 1e9;
    uint32_t memCrc = 0;
    for (long pass = -1; pass < pairs; ++pass) { // pass -1 warms the page cache
        // The listing is done outside the timing: only the CRCs are compared.
        cu::TFilesList list;
        list.BuildFileList(masks, root.string());
        if (list.Count() != files) {
            std::fprintf(stderr, "listed %d files of %ld\n", list.Count(), files);
            return 1;
        }
        auto t0 = std::chrono::steady_clock::now();
        cu::ComputeCRCs(list);
        auto t1 = std::chrono::steady_clock::now();
        memCrc = uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(all.data()), uInt(all.size())));
        auto t2 = std::chrono::steady_clock::now();
        uint64_t check = 0;
        for (const auto& e : list)
            check += e.Data->CRC32();
        if (check == 0) {
            std::fprintf(stderr, "no CRC computed\n");
            return 1;
        }
        if (pass < 0)
            continue;
        const double tree = Seconds(t1 - t0), mem = Seconds(t2 - t1);
        treeBest = std::min(treeBest, tree);
        memBest = std::min(memBest, mem);
        ratios.push_back(mem / tree);
    }
    fs::remove_all(work);
    std::sort(ratios.begin(), ratios.end());
    std::printf("%ld files, %.0f MB, page cache warm, %ld interleaved pairs (crc %08x)\n", files,
                double(all.size()) / 1e6, pairs, memCrc);
    std::printf("tree CRC best %.1f ms (%.0f MB/s), one-buffer crc32 best %.1f ms (%.0f MB/s)\n",
                treeBest * 1e3, double(all.size()) / 1e6 / treeBest, memBest * 1e3,
                double(all.size()) / 1e6 / memBest);
    std::printf("speed ratio tree/memory: min %.3f median %.3f max %.3f (goal >= 0.90)\n",
                ratios.front(), ratios[ratios.size() / 2], ratios.back());
    return 0;
}
