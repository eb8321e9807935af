/*
 * Loads a table of file checksums from a text file, answers from it while a file's identity, size
 * and times still match, and writes it back when it changed. The constructor loads through Parse;
 * a file it cannot use leaves the table empty and marked for rewriting. Find and Remember mark
 * entries as used, so ForgetUnusedUnder must come after them: loaded entries start unmarked, and
 * an early call would drop those under its root. Save comes last.
 */
#include "updater/ChecksumMemo.h"

#include "lib/Log.h"
#include "platform/OpenFile.h"
#include "platform/PathText.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <string_view>

namespace cu {
namespace {

constexpr std::string_view Header = "client-updater checksums 1\n";
// Far beyond any program folder; a larger file is no memo of ours.
constexpr size_t MaxBytes = 32 << 20;
constexpr size_t MaxEntries = 200000;
// Coarser than the clock of any file system the program folder may be on.
constexpr int64_t SettleNs = 2'000'000'000;

// Takes one number and the single space after it off the front of the line: "1f 20 a" read in base
// 16 gives 31 and leaves "20 a". An overflow, a missing number or another separator fails.
template <class T> bool ReadNumber(std::string_view& line, T& value, int base = 10) {
    const auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), value, base);
    if (ec != std::errc() || end == line.data() + line.size() || *end != ' ')
        return false;
    line.remove_prefix(size_t(end - line.data()) + 1);
    return true;
}

} // namespace

TChecksumMemo::TChecksumMemo(std::string file) : FFile(std::move(file)) {
    std::string text;
    try {
        // A missing file leaves FChanged false, so Save writes nothing until something is
        // remembered.
        if (FFile.empty() || !FileExists(FFile))
            return;
        text = ReadFileUpTo(FFile, MaxBytes);
    } catch (const std::exception& e) {
        WriteLog("The file checksums of earlier runs are not used: " + std::string(e.what()));
        FChanged = true;
        return;
    }
    if (!Parse(text)) {
        WriteLog("The file checksums of earlier runs are damaged and are made afresh: " + FFile);
        FEntries.clear();
        FChanged = true;
    }
}

// One line per file: CRC (hex), size, write and change times, device, inode,
// path; the path last, as it may hold spaces.
bool TChecksumMemo::Parse(const std::string& text) {
    std::string_view rest(text);
    if (!rest.starts_with(Header))
        return false;
    rest.remove_prefix(Header.size());
    while (!rest.empty()) {
        const size_t eol = rest.find('\n');
        // A last line without its line break means a file cut short; the whole memo is then
        // refused, as that path could be incomplete.
        if (eol == std::string_view::npos || FEntries.size() >= MaxEntries)
            return false;
        std::string_view line = rest.substr(0, eol);
        rest.remove_prefix(eol + 1);
        TEntry e;
        if (!ReadNumber(line, e.Crc, 16) || !ReadNumber(line, e.Size) ||
            !ReadNumber(line, e.MTimeNs) || !ReadNumber(line, e.CTimeNs) ||
            !ReadNumber(line, e.Device) || !ReadNumber(line, e.Inode) || line.empty())
            return false;
        FEntries[std::string(line)] = e;
    }
    return true;
}

bool TChecksumMemo::Matches(const TEntry& e, const TFileStat& st) {
    return st.Inode != 0 && e.Size == st.Size && e.MTimeNs == st.MTimeNs &&
           e.CTimeNs == st.CTimeNs && e.Device == st.Device && e.Inode == st.Inode;
}

std::optional<uint32_t> TChecksumMemo::Find(const std::string& path, const TFileStat& st) {
    const auto it = FEntries.find(path);
    if (it == FEntries.end() || !Matches(it->second, st))
        return std::nullopt;
    it->second.Used = true;
    return it->second.Crc;
}

// With reading begun at 10 s, a file last changed at 9 s is skipped and one last changed at 8 s or
// earlier can be kept. A path with a line break is refused because Save writes one line per file.
void TChecksumMemo::Remember(const std::string& path, const TFileStat& st, uint32_t crc,
                             int64_t readSince) {
    // Without a change time (some file systems give none) a rewrite that
    // keeps size and write time would go unseen.
    if (st.Inode == 0 || st.CTimeNs == 0 || path.find('\n') != std::string::npos ||
        std::max(st.MTimeNs, st.CTimeNs) > readSince - SettleNs)
        return;
    // A full table still takes new values for a known path, so its count never passes MaxEntries,
    // beyond which Parse refuses the file.
    if (FEntries.size() >= MaxEntries && !FEntries.contains(path))
        return;
    FEntries[path] = TEntry{crc, st.Size, st.MTimeNs, st.CTimeNs, st.Device, st.Inode, true};
    FChanged = true;
}

void TChecksumMemo::ForgetUnusedUnder(const std::string& root) {
    const std::string prefix = JoinPath(root, "");
    // The map is sorted, so the paths with this prefix stand together and the walk can stop at the
    // first other one.
    for (auto it = FEntries.lower_bound(prefix);
         it != FEntries.end() && it->first.starts_with(prefix);)
        if (!it->second.Used) {
            it = FEntries.erase(it);
            FChanged = true;
        } else {
            ++it;
        }
}

void TChecksumMemo::Save() {
    if (!FChanged || FFile.empty())
        return;
    std::string text(Header);
    char crc[9];
    for (const auto& [path, e] : FEntries) {
        const auto end = std::to_chars(crc, crc + 8, e.Crc, 16).ptr;
        text.append(crc, end);
        for (const int64_t n : {e.Size, e.MTimeNs, e.CTimeNs})
            text += ' ' + std::to_string(n);
        for (const uint64_t n : {e.Device, e.Inode})
            text += ' ' + std::to_string(n);
        text += ' ';
        text += path;
        text += '\n';
    }
    try {
        WriteFileReplacing(FFile, text);
        // Cleared only after the write, so a later Save tries again after a failure.
        FChanged = false;
    } catch (const std::exception& e) {
        WriteLog("The file checksums are not kept for the next run: " + std::string(e.what()));
    }
}

std::string TChecksumMemo::DefaultFile() {
    try {
        return GetAppDataDir() + "FileChecksums.txt";
    } catch (const std::exception& e) {
        WriteLog("The file checksums are not kept: " + std::string(e.what()));
        return {};
    }
}

} // namespace cu
