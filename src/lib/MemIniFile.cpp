/*
 * Parses ini text into ordered vectors of sections and keys, and finds entries through hash maps
 * from upper-cased names to vector positions. Content comes in through SetText, either from the
 * loading constructor or from a caller, and leaves through GetText, which UpdateFile saves.
 * Readers go through Find and then FindKey, while writers call Ensure first so that a missing
 * section is created. Because the maps hold positions, code that removes an entry has to rebuild
 * the matching map before the next lookup.
 */
#include "lib/MemIniFile.h"

#include "lib/StringUtils.h"
#include "lib/Variant.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "platform/PathText.h"
#include "platform/TextCase.h"
#include "platform/Utf16.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace cu {
namespace {

// Gives Keys.end() when the key is absent, so callers compare against the same section's end. The
// iterator does not survive an AddKey on that section.
TMemIniFile::TLines::const_iterator FindKey(const TMemIniFile::TSection& section,
                                            std::string_view key) {
    const auto it = section.Index.find(UpperCaseText(key));
    return it == section.Index.end() ? section.Keys.end()
                                     : section.Keys.begin() + static_cast<ptrdiff_t>(it->second);
}

// The key must not be in the section yet: emplace keeps an existing index entry, so a duplicate
// would sit in Keys where no lookup reaches it. The position is taken before the append, when
// size() is still the index of the new entry.
void AddKey(TMemIniFile::TSection& section, std::string key, std::string value) {
    section.Index.emplace(UpperCaseText(key), section.Keys.size());
    section.Keys.emplace_back(std::move(key), std::move(value));
}

// Needed after a removal, since the keys behind the removed one move down and their stored
// positions no longer fit.
void IndexKeys(TMemIniFile::TSection& section) {
    section.Index.clear();
    for (size_t i = 0; i < section.Keys.size(); ++i)
        section.Index.emplace(UpperCaseText(section.Keys[i].first), i);
}

} // namespace

// The name is kept even when the file is missing, so a later UpdateFile has a target to write to.
TMemIniFile::TMemIniFile(std::string fileName) : FFileName(std::move(fileName)) {
    if (!FileExists(FFileName))
        return;
    // Binary mode keeps byte-order marks and UTF-16 data unchanged for the decoder.
    std::ifstream in(PathOf(FFileName), std::ios::binary);
    if (!in)
        throw Exception("Cannot open file \"" + FFileName + "\"");
    std::ostringstream text;
    text << in.rdbuf();
    SetText(text.str());
}

std::string IniTextToUtf8(std::string_view bytes) {
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE')
        return Utf16LEToUtf8(bytes.substr(2));
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    // The order matters: plain ASCII passes as UTF-8 here, and only bytes that cannot be UTF-8
    // fall through to the code page.
    if (IsValidUtf8(bytes))
        return std::string(bytes);
    return CodePageToUtf8(bytes, AnsiCodePage);
}

void TMemIniFile::SetText(std::string_view bytes) {
    // The views below point into this string, so it has to live until the loop ends.
    const std::string decoded = IniTextToUtf8(bytes);
    const std::string_view text = decoded;
    FSections.clear();
    FSectionIndex.clear();
    // Points into FSections, which may reallocate when a section is added. It stays valid because
    // each Ensure call in the loop assigns it anew.
    TSection* current = nullptr;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string line = Trim(text.substr(start, end - start));
        // For a last line without a line feed this becomes size() + 1, which ends the loop.
        start = end + 1;
        if (line.empty() || line.front() == ';')
            continue;
        if (line.front() == '[' && line.back() == ']') {
            // A section header that appears twice yields the section already there, so its further
            // keys join the first ones.
            current = &Ensure(Trim(std::string_view(line).substr(1, line.size() - 2)));
            continue;
        }
        if (!current)
            continue;
        // Only the first "=" splits: "a=b=c" gives key "a" and value "b=c". A line without "="
        // becomes a key with an empty value, which GetText writes as "key=".
        const size_t eq = line.find('=');
        std::string key = eq == std::string::npos ? line : Trim(line.substr(0, eq));
        std::string value = eq == std::string::npos ? "" : Trim(line.substr(eq + 1));
        // The first of two equal keys is the one a lookup finds.
        if (FindKey(*current, key) == current->Keys.end())
            AddKey(*current, std::move(key), std::move(value));
    }
}

std::string TMemIniFile::GetText() const {
    std::string text;
    for (const auto& section : FSections) {
        text += "[" + section.Name + "]\r\n";
        for (const auto& [key, value] : section.Keys)
            text += key + "=" + value + "\r\n";
        text += "\r\n";
    }
    return text;
}

const TMemIniFile::TSection* TMemIniFile::Find(std::string_view section) const {
    const auto it = FSectionIndex.find(UpperCaseText(section));
    return it == FSectionIndex.end() ? nullptr : &FSections[it->second];
}

// The reference holds only until another section is added or one is erased. The index entry is
// made first, while size() is still the new section's position.
TMemIniFile::TSection& TMemIniFile::Ensure(std::string_view section) {
    if (const TSection* found = Find(section))
        return const_cast<TSection&>(*found);
    FSectionIndex.emplace(UpperCaseText(section), FSections.size());
    FSections.push_back(TSection{std::string(section), {}, {}});
    return FSections.back();
}

void TMemIniFile::IndexSections() {
    FSectionIndex.clear();
    for (size_t i = 0; i < FSections.size(); ++i)
        FSectionIndex.emplace(UpperCaseText(FSections[i].Name), i);
}

std::vector<std::string> TMemIniFile::ReadSections() const {
    std::vector<std::string> names;
    for (const auto& s : FSections)
        names.push_back(s.Name);
    return names;
}

std::vector<std::string> TMemIniFile::ReadSection(std::string_view section) const {
    std::vector<std::string> keys;
    if (const TSection* s = Find(section))
        for (const auto& line : s->Keys)
            keys.push_back(line.first);
    return keys;
}

std::vector<std::string> TMemIniFile::ReadSectionValues(std::string_view section) const {
    std::vector<std::string> lines;
    if (const TSection* s = Find(section))
        for (const auto& [key, value] : s->Keys)
            lines.push_back(key + "=" + value);
    return lines;
}

bool TMemIniFile::SectionExists(std::string_view section) const {
    return Find(section) != nullptr;
}

bool TMemIniFile::ValueExists(std::string_view section, std::string_view key) const {
    const TSection* s = Find(section);
    return s && FindKey(*s, key) != s->Keys.end();
}

// The default stands in for a missing section or key only; a key that is present with an empty
// value gives "".
std::string TMemIniFile::ReadString(std::string_view section, std::string_view key,
                                    std::string_view def) const {
    if (const TSection* s = Find(section)) {
        auto it = FindKey(*s, key);
        if (it != s->Keys.end())
            return it->second;
    }
    return std::string(def);
}

int32_t TMemIniFile::ReadInteger(std::string_view section, std::string_view key,
                                 int32_t def) const {
    int64_t value;
    // Parsing in 64 bits lets the range check work: 3000000000 is read whole, found above
    // INT32_MAX and answered with the default instead of being cut to 32 bits.
    if (!TryTextToInt64(ReadString(section, key), value) || value < INT32_MIN || value > INT32_MAX)
        return def;
    return static_cast<int32_t>(value);
}

bool TMemIniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
    int64_t value;
    if (!TryTextToInt64(ReadString(section, key), value))
        return def;
    return value != 0;
}

// Creates the section when needed. An existing key keeps its place and spelling and only its value
// changes; a new key goes to the end.
void TMemIniFile::WriteString(std::string_view section, std::string_view key,
                              std::string_view value) {
    TSection& s = Ensure(section);
    auto it = FindKey(s, key);
    if (it == s.Keys.end())
        AddKey(s, std::string(key), std::string(value));
    else
        s.Keys[it - s.Keys.begin()].second = std::string(value);
}

void TMemIniFile::WriteInteger(std::string_view section, std::string_view key, int32_t value) {
    WriteString(section, key, std::to_string(value));
}

void TMemIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

// Erasing shifts the sections behind it, hence the new index.
void TMemIniFile::EraseSection(std::string_view section) {
    std::erase_if(FSections, [&](const TSection& s) { return SameText(s.Name, section); });
    IndexSections();
}

// The section itself stays, even when its last key goes.
void TMemIniFile::DeleteKey(std::string_view section, std::string_view key) {
    if (const TSection* s = Find(section)) {
        auto& keys = const_cast<TSection*>(s)->Keys;
        std::erase_if(keys, [&](const auto& line) { return SameText(line.first, key); });
        IndexKeys(*const_cast<TSection*>(s));
    }
}

void TMemIniFile::UpdateFile() const {
    const std::string temp = FFileName + ".tmp";
    {
        std::ofstream out(PathOf(temp), std::ios::binary | std::ios::trunc);
        out << GetText();
        // Closing before the test brings out errors that appear only when the buffered text is
        // written.
        out.close();
        if (!out)
            throw Exception("Cannot write file \"" + temp + "\"");
    }
    // The data must be on disk before the rename, or a crash could leave the real name on
    // incomplete content.
    FlushFile(temp);
    try {
        MoveFileReplacing(temp, FFileName);
    } catch (const EOSError& e) {
        throw Exception("Cannot replace file \"" + FFileName +
                        "\": " + SystemErrorText(e.ErrorCode));
    }
}

} // namespace cu
