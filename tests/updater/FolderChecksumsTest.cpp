#include "updater/FolderChecksums.h"
#include "ShareTestFiles.h"
#include "lib/Checksums.h"
#include "updater/FileInventory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <sstream>
#include <thread>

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

namespace {

std::map<std::string, uint32_t> SumsWithMemo(const TempDir& t, const std::string& memoFile) {
    TChecksumMemo memo(memoFile);
    TFilesList list;
    EXPECT_TRUE(list.BuildFileList({"*.*"}, t.str()));
    ComputeCRCs(list, &memo);
    memo.ForgetUnusedUnder(t.str());
    memo.Save();
    std::map<std::string, uint32_t> sums;
    for (const auto& e : list)
        sums[e.Key] = e.Data->CRC32();
    return sums;
}

} // namespace

// Files unchanged since the last run take their sums from the memo, unread;
// a file rewritten in place with its size and time kept, a file changed just
// before the reading, a gone file and a damaged memo are never trusted.
TEST(FolderChecksums, AMemoSparesOnlyUnchangedFiles) {
    TempDir t, home;
    const std::string memoFile = home / "sums.txt";
    std::mt19937 rnd(5);
    std::map<std::string, std::string> content;
    for (const auto& [name, size] : {std::pair{"small.dll", 700},
                                     {"large.bpl", 300000},
                                     {"rewritten.dll", 5000},
                                     {"gone.dll", 10}})
        WriteFile(t / name, content[name] = RandomBytes(size_t(size), rnd));
    if (TFileInfo(t / "small.dll").Stat().Inode == 0)
        GTEST_SKIP()
            << "this system's folder listing tells no file identity: nothing is remembered";
    // Older than any clock tick of the file system, as program files are.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    WriteFile(t / "fresh.dll", content["fresh.dll"] = RandomBytes(100, rnd));

    auto sums = SumsWithMemo(t, memoFile);
    for (const auto& [name, bytes] : content)
        EXPECT_EQ(sums[name], UpdateCRC32(0, bytes)) << name;
    std::string memo = ReadFile(home / "sums.txt");
    EXPECT_EQ(memo.find("fresh.dll"), std::string::npos) << "changed just before it was read";

    // A sum in the memo is taken as it stands: the file is not read.
    std::ostringstream hex;
    hex << std::hex << UpdateCRC32(0, content["small.dll"]);
    ASSERT_NE(memo.find(hex.str() + " 700 "), std::string::npos) << memo;
    memo.replace(memo.find(hex.str() + " 700 "), hex.str().size(), "feed");
    WriteFile(home / "sums.txt", memo);
    // Same size, same time of last write.
    WriteFile(t / "rewritten.dll", content["rewritten.dll"] = RandomBytes(5000, rnd));
    std::filesystem::remove(PathOf(t / "gone.dll"));
    content.erase("gone.dll");

    sums = SumsWithMemo(t, memoFile);
    EXPECT_EQ(sums["small.dll"], 0xfeedu);
    EXPECT_EQ(sums["rewritten.dll"], UpdateCRC32(0, content["rewritten.dll"]));
    EXPECT_EQ(sums["large.bpl"], UpdateCRC32(0, content["large.bpl"]));
    EXPECT_EQ(ReadFile(home / "sums.txt").find("gone.dll"), std::string::npos);

    for (const std::string damaged : {"garbage", "client-updater checksums 1\nfeed 700\n",
                                      "client-updater checksums 1\nfeed 700 1 2 3 4 x"}) {
        WriteFile(home / "sums.txt", damaged);
        sums = SumsWithMemo(t, memoFile);
        for (const auto& [name, bytes] : content)
            EXPECT_EQ(sums[name], UpdateCRC32(0, bytes)) << name << " with " << damaged;
        EXPECT_TRUE(ReadFile(home / "sums.txt").starts_with("client-updater checksums 1\n"));
    }
}
