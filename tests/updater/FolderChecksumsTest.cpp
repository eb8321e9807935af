#include "updater/FolderChecksums.h"
#include "ShareTestFiles.h"
#include "lib/Checksums.h"
#include "updater/FileInventory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

using namespace cu;
using namespace cu::sharetest;

namespace {

std::string RandomBytes(size_t size, std::mt19937& rnd) {
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = char(rnd());
    return bytes;
}

} // namespace

// Every listed file gets the sum of what it holds when the sums are made:
// small files read whole in batches, large ones block by block, also when a
// file grew, shrank or went after the listing. Staged and set-aside files
// and records that already have a sum are left alone.
TEST(FolderChecksums, EveryFileGetsTheSumOfWhatItHoldsNow) {
    TempDir t;
    std::mt19937 rnd(11);
    std::map<std::string, std::string> content; // list key -> bytes when summed
    auto put = [&](const std::string& key, size_t size) {
        std::string& bytes = content[key] = RandomBytes(size, rnd);
        std::string rel = key;
        std::replace(rel.begin(), rel.end(), '\\', '/');
        WriteFile(t / rel, bytes);
    };
    for (int i = 0; i < 300; ++i) // several chunks of the list
        put((i % 2 ? "Lib\\m" : "f") + std::to_string(i) + ".dll", size_t(i) * 211 % 9000 + 1);
    for (size_t size : {size_t(0), size_t(65535), size_t(65536), size_t(300000)})
        put("size" + std::to_string(size) + ".bpl", size);
    for (const char* key : {"grew.dll", "shrank.dll", "grewlarge.dll", "gone.dll", "kept.dll"})
        put(key, 5000);
    put("Справка.dll", 700);
    put("Lib\\staged.dll.~new", 100);
    put("aside.dll.~del", 100);

    TFilesList list;
    ASSERT_TRUE(list.BuildFileList({"*.*", "Lib\\*.*"}, t.str()));
    ASSERT_EQ(list.Count(), int(content.size()));
    TFileInfo* kept = list.GetData(list.IndexOf("kept.dll"));
    const uint32_t keptSum = kept->CRC32();
    put("kept.dll", 5000); // same size, other bytes: the sum it has stays
    put("grew.dll", 5001);
    put("shrank.dll", 4999);
    put("grewlarge.dll", 200000);
    std::filesystem::remove(PathOf(t / "gone.dll"));

    ComputeCRCs(list);
    for (const auto& e : list) {
        const std::string& bytes = content.at(e.Key);
        if (e.Key.ends_with(".~new") || e.Key.ends_with(".~del") || e.Key == "gone.dll" ||
            bytes.empty()) {
            EXPECT_FALSE(e.Data->HasCRC32()) << e.Key;
        } else if (e.Key == "kept.dll") {
            EXPECT_EQ(e.Data->CRC32(), keptSum);
        } else {
            ASSERT_TRUE(e.Data->HasCRC32()) << e.Key;
            EXPECT_EQ(e.Data->CRC32(), UpdateCRC32(0, bytes)) << e.Key << ", " << bytes.size();
        }
    }
}
