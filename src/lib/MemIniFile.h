#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace cu {

// The text of an ini file as UTF-8: UTF-16LE with a byte-order mark, UTF-8
// (a mark is dropped), or else the Windows code page that editors there
// save in.
std::string IniTextToUtf8(std::string_view bytes);

// An ini file held in memory: sections of key=value lines. Section and key
// names compare without regard to case and keep their first spelling; the
// order of sections and keys is kept. Nothing reaches the disk unless
// UpdateFile is called.
class TMemIniFile {
public:
    using TLines = std::vector<std::pair<std::string, std::string>>;
    struct TSection {
        std::string Name;
        TLines Keys;
        // Keys by folded name, so that reading a text of many keys stays
        // linear.
        std::unordered_map<std::string, size_t> Index;
    };

    TMemIniFile() = default;
    // Loads the file; a missing file reads as an ini without sections. A
    // file that exists but cannot be read raises.
    explicit TMemIniFile(std::string fileName);

    const std::string& FileName() const { return FFileName; }

    // Replaces the whole content by ini text (IniTextToUtf8; CR LF or LF). Lines outside any
    // section, blank lines and ";" comments are dropped; blanks around names and values go.
    void SetText(std::string_view text);
    std::string GetText() const;

    std::vector<std::string> ReadSections() const;
    std::vector<std::string> ReadSection(std::string_view section) const;
    // "key=value" lines of a section, in order.
    std::vector<std::string> ReadSectionValues(std::string_view section) const;
    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;

    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view def = {}) const;
    // A value that is not a whole number gives the default.
    int32_t ReadInteger(std::string_view section, std::string_view key, int32_t def) const;
    // "0" is false, any other number true; other text gives the default.
    bool ReadBool(std::string_view section, std::string_view key, bool def) const;

    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, int32_t value);
    void WriteBool(std::string_view section, std::string_view key, bool value);
    void EraseSection(std::string_view section);
    void DeleteKey(std::string_view section, std::string_view key);

    // Writes the content to FileName through a temporary file, flushed and
    // renamed over it.
    void UpdateFile() const;

private:
    const TSection* Find(std::string_view section) const;
    TSection& Ensure(std::string_view section);
    void IndexSections();

    std::string FFileName;
    std::vector<TSection> FSections;
    // Sections by folded name.
    std::unordered_map<std::string, size_t> FSectionIndex;
};

} // namespace cu
