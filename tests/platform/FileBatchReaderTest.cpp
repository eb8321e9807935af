#include "platform/FileBatchReader.h"
#include "platform/PathText.h"
#include "platform/UserFolders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>

namespace cu {
namespace {

namespace fs = std::filesystem;

using TResults = std::map<size_t, std::optional<std::string>>;

TResults Collect(std::span<const TFileBatchReader::TRequest> requests, bool batched) {
    TResults out;
    auto done = [&](size_t i, std::optional<std::string_view> bytes) {
        EXPECT_FALSE(out.count(i)) << "request " << i << " answered twice";
        out[i] = bytes ? std::optional<std::string>(*bytes) : std::nullopt;
    };
    if (batched) {
        TFileBatchReader reader;
        reader.Read(requests, done);
    } else {
        TFileBatchReader::ReadEach(requests, done);
    }
    return out;
}

// Enough files to fill several batches by count and by bytes, a file read
// alone for being larger than a batch, limits below, at and past the size,
// and files that cannot be read; both forms give each file's first
// MaxBytes bytes, or nothing for the unreadable.
TEST(FileBatchReader, ReadsEachFileUpToItsLimitInBatchesOrOneByOne) {
    const fs::path dir = CreatePrivateTempDir("cu-batch-");
    std::mt19937 rnd(3);
    struct Want {
        std::string Path;
        std::string Bytes; // what the request must give
        bool Readable;
    };
    std::vector<Want> wants;
    auto add = [&](const std::string& name, size_t size, size_t limit) {
        std::string bytes(size, '\0');
        for (char& c : bytes)
            c = char(rnd());
        const fs::path p = dir / PathOf(name);
        std::ofstream(p, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        wants.push_back({PathText(p), bytes.substr(0, limit), true});
        return limit;
    };
    std::vector<size_t> limits;
    for (int i = 0; i < 150; ++i)
        limits.push_back(add("small" + std::to_string(i), size_t(i * 37), size_t(i * 37) + 1));
    limits.push_back(add("empty", 0, 1));
    limits.push_back(add("exact", 1000, 1000));
    limits.push_back(add("cut", 5000, 10));
    limits.push_back(add("Справка.txt", 300, 301));
    limits.push_back(add("pastbatch", 1500000, 1500001));
    for (int i = 0; i < 5; ++i) // together larger than a batch
        limits.push_back(add("large" + std::to_string(i), 600000, 600001));
    wants.push_back({PathText(dir / "missing"), "", false});
    limits.push_back(10);
    wants.push_back({PathText(dir), "", false}); // a folder
    limits.push_back(10);
    limits.push_back(add("after", 77, 78));

    std::vector<TFileBatchReader::TRequest> requests;
    for (size_t i = 0; i < wants.size(); ++i)
        requests.push_back({&wants[i].Path, limits[i]});
    for (const bool batched : {true, false}) {
        const TResults got = Collect(requests, batched);
        ASSERT_EQ(got.size(), wants.size()) << (batched ? "batched" : "one by one");
        for (size_t i = 0; i < wants.size(); ++i) {
            const auto& g = got.at(i);
            ASSERT_EQ(g.has_value(), wants[i].Readable) << wants[i].Path;
            if (g) {
                EXPECT_TRUE(*g == wants[i].Bytes)
                    << wants[i].Path << ": " << g->size() << " bytes, want "
                    << wants[i].Bytes.size() << (batched ? " (batched)" : " (one by one)");
            }
        }
    }
    fs::remove_all(dir);
}

} // namespace
} // namespace cu
