/*
 * Turns registry export text into a TRegKey tree and back. Reading decodes the bytes to UTF-8,
 * cuts them into lines, joins wrapped hex data and hands each logical line to the key or value
 * handler; a key line sets the current path and the open flag that the value lines after it depend
 * on. Writing walks the tree from the root, parents before children, and encodes the finished text
 * in one go. Data that quotes or dword: cannot carry exactly is written as hex, so that the reader
 * rebuilds the same kind and bytes.
 */
#include "platform/RegFile.h"

#include "platform/TextCase.h"
#include "platform/Utf16.h"

#include <cstdio>

namespace cu {
namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr size_t kLineWidth = 80;

// UTF-16 is recognised by its mark alone; without one such text is taken as UTF-8 and fails the
// header check.
std::string DecodeText(std::string_view bytes) {
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE')
        return Utf16LEToUtf8(bytes.substr(2));
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    return std::string(bytes);
}

std::string_view TrimRight(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

std::string_view TrimLeft(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    return s;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Takes one to maxDigits hex digits. Callers pass at most 8, so the result fits 32 bits; "1f"
// gives 1 * 16 + 15 = 31. After a bad digit `out` is left half-built, so use it only when this
// returns true.
bool ParseHexNumber(std::string_view s, size_t maxDigits, uint32_t& out) {
    if (s.empty() || s.size() > maxDigits)
        return false;
    out = 0;
    for (char c : s) {
        const int d = HexDigit(c);
        if (d < 0)
            return false;
        out = out * 16 + static_cast<uint32_t>(d);
    }
    return true;
}

class TParser {
public:
    TParser(std::string_view rootName, const std::string& fileName)
        : FRootName(rootName), FFileName(fileName) {
        FRoot.Name = std::string(rootName);
    }

    TRegKey Parse(std::string_view bytes) {
        const std::string text = DecodeText(bytes);
        std::vector<std::string_view> lines;
        // The `<=` yields a last empty line when the text ends in a line feed, and one for an
        // empty text; blank lines are skipped below. The views point into `text`, which must stay
        // alive and unchanged until parsing ends.
        for (size_t start = 0; start <= text.size();) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            lines.push_back(TrimRight(std::string_view(text).substr(start, end - start)));
            start = end + 1;
        }
        bool headerSeen = false;
        for (size_t i = 0; i < lines.size(); ++i) {
            // Counted from 1. Joining lines below moves `i` but not FLine, so an error in wrapped
            // data names the line where the value starts.
            FLine = i + 1;
            std::string_view line = TrimLeft(lines[i]);
            if (line.empty() || line.front() == ';')
                continue;
            if (!headerSeen) {
                if (line != kHeader)
                    Fail("not a registry file: expected \"" + std::string(kHeader) + "\"");
                headerSeen = true;
                continue;
            }
            if (line.front() == '[') {
                KeyLine(line);
                continue;
            }
            // Binary data runs on over lines that end in a backslash.
            std::string logical(line);
            // TrimRight has already removed CR and trailing blanks, so a continuation backslash is
            // the last character. `01,\` followed by `  02` joins to `01,02`.
            while (!logical.empty() && logical.back() == '\\' && i + 1 < lines.size() &&
                   IsHexValue(logical)) {
                logical.pop_back();
                logical.append(TrimLeft(lines[++i]));
            }
            ValueLine(logical);
        }
        // Reached when the file holds nothing but blank lines and comments.
        if (!headerSeen) {
            FLine = 1;
            Fail("not a registry file: expected \"" + std::string(kHeader) + "\"");
        }
        // Moves the tree out, so a parser serves for one Parse.
        return std::move(FRoot);
    }

private:
    [[noreturn]] void Fail(const std::string& what) const {
        throw ERegistryException("Registry file " + FFileName + ", line " + std::to_string(FLine) +
                                 ": " + what);
    }

    static bool IsHexValue(std::string_view line) {
        const size_t eq = line.rfind("=hex");
        return eq != std::string_view::npos;
    }

    void KeyLine(std::string_view line) {
        if (line.back() != ']')
            Fail("key line without closing \"]\"");
        // The line starts with "[" and ends with "]", so it has at least two characters and size()
        // - 2 cannot wrap.
        std::string_view path = line.substr(1, line.size() - 2);
        const bool remove = !path.empty() && path.front() == '-';
        if (remove)
            path.remove_prefix(1);
        auto parts = SplitRegPath(path);
        if (parts.empty() || !SameText(parts.front(), FRootName))
            Fail("key outside " + FRootName + ": " + std::string(path));
        // Paths are kept relative to FRoot: `[HKEY_CURRENT_USER\Software\App]` leaves {"Software",
        // "App"}, and the root itself an empty list.
        parts.erase(parts.begin());
        FCurrent = parts;
        FKeyOpen = true;
        if (remove) {
            // A value line that follows a deletion fails until another key line opens a key.
            // Deleting a key that the tree does not hold is no error.
            FKeyOpen = false;
            if (parts.empty())
                Fail("the root key cannot be deleted");
            const std::string last = parts.back();
            parts.pop_back();
            if (TRegKey* parent = FRoot.Find(parts))
                parent->DeleteSubKey(last);
            return;
        }
        // Creates each missing level, so a key without values is kept too, and a key listed twice
        // is merged.
        TRegKey* key = &FRoot;
        for (const auto& part : parts)
            key = &key->SubKey(part);
    }

    // A quoted text with \\ and \" escapes; `pos` ends after the closing quote.
    std::string Quoted(std::string_view line, size_t& pos) const {
        std::string out;
        ++pos;
        while (pos < line.size()) {
            const char c = line[pos];
            if (c == '"') {
                ++pos;
                return out;
            }
            // A backslash before any other character is kept as it stands. In `"C:\\a"` the pair
            // gives one backslash; in `"a\"` the last quote counts as escaped, so the text has no
            // end and fails.
            if (c == '\\' && pos + 1 < line.size() &&
                (line[pos + 1] == '\\' || line[pos + 1] == '"')) {
                out.push_back(line[pos + 1]);
                pos += 2;
                continue;
            }
            out.push_back(c);
            ++pos;
        }
        Fail("text without closing quote");
    }

    void ValueLine(std::string_view line) {
        if (!FKeyOpen)
            Fail("value outside of a key");
        size_t pos = 0;
        std::string name;
        if (line.front() == '@') {
            pos = 1;
        } else if (line.front() == '"') {
            name = Quoted(line, pos);
        } else {
            Fail("unrecognised line");
        }
        std::string_view rest = TrimLeft(line.substr(pos));
        if (rest.empty() || rest.front() != '=')
            Fail("\"=\" expected after the value name");
        rest = TrimLeft(rest.substr(1));
        // Not null here: FKeyOpen stays set only when KeyLine goes on to create the whole path,
        // and a deletion clears it.
        TRegKey* key = FRoot.Find(FCurrent);
        if (rest == "-") {
            key->DeleteValue(name);
            return;
        }
        key->SetValue(name, Data(rest));
    }

    // The prefix picks the kind: quotes give a string, dword: a number, hex: binary data, and
    // hex(N): the kind N, itself written in hex.
    TRegValue Data(std::string_view rest) const {
        if (!rest.empty() && rest.front() == '"') {
            size_t pos = 0;
            std::string text = Quoted(rest, pos);
            if (!TrimLeft(rest.substr(pos)).empty())
                Fail("unexpected text after the closing quote");
            return TRegValue::String(text);
        }
        if (rest.substr(0, 6) == "dword:") {
            uint32_t value;
            if (!ParseHexNumber(rest.substr(6), 8, value))
                Fail("bad dword value");
            return TRegValue::DWord(value);
        }
        uint32_t kind = kRegBinary;
        if (rest.substr(0, 4) == "hex(") {
            const size_t close = rest.find("):");
            if (close == std::string_view::npos ||
                !ParseHexNumber(rest.substr(4, close - 4), 8, kind))
                Fail("bad hex(N) kind");
            rest.remove_prefix(close + 2);
        } else if (rest.substr(0, 4) == "hex:") {
            rest.remove_prefix(4);
        } else {
            Fail("unrecognised value data");
        }
        std::string bytes;
        // Blanks around a byte are allowed, and so is a comma after the last one: "01,02," leaves
        // an empty rest and ends the loop. "01,,02" fails because an empty item is no number. No
        // data at all gives an empty value.
        while (!(rest = TrimLeft(rest)).empty()) {
            size_t comma = rest.find(',');
            std::string_view item = TrimRight(rest.substr(0, comma));
            uint32_t b;
            if (!ParseHexNumber(item, 2, b))
                Fail("bad byte \"" + std::string(item) + "\" in hex data");
            bytes.push_back(static_cast<char>(b));
            if (comma == std::string_view::npos)
                break;
            rest.remove_prefix(comma + 1);
        }
        return TRegValue::Binary(std::move(bytes), kind);
    }

    std::string FRootName;
    // A reference, so the caller's string must outlive the parser.
    const std::string& FFileName;
    TRegKey FRoot;
    // Kept as names and not as a pointer, since adding a subkey can move its siblings within their
    // vector.
    std::vector<std::string> FCurrent;
    bool FKeyOpen = false;
    size_t FLine = 0;
};

std::string Escape(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == '\\' || c == '"')
            out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

// A string value goes in quotes only when that reads back byte for byte.
bool QuotableString(const TRegValue& v) {
    // The data must end in a NUL unit, because reading a quoted text back always adds one.
    if (v.Kind != kRegSz || v.Data.size() < 2 || v.Data.size() % 2 ||
        v.Data.substr(v.Data.size() - 2) != std::string(2, '\0'))
        return false;
    const std::string text = v.Text();
    // A line break inside the quotes would split the value over two lines for the reader.
    if (text.find_first_of("\r\n") != std::string::npos)
        return false;
    // Text() stops at the first NUL, so "a", NUL, "b", NUL comes back as 4 bytes against 8 and
    // goes out as hex instead.
    return Utf8ToUtf16LE(text) + std::string(2, '\0') == v.Data;
}

void AppendValue(std::string& out, const std::string& name, const TRegValue& v) {
    // Appended piece by piece: g++ 12 at -O3 takes `"\"" + temporary` for an
    // overlapping copy and fails the -Werror build.
    std::string line;
    if (name.empty()) {
        line = "@=";
    } else {
        line = '"';
        line += Escape(name);
        line += "\"=";
    }
    if (QuotableString(v)) {
        out += line + "\"" + Escape(v.Text()) + "\"\r\n";
        return;
    }
    // A DWORD of any other length goes out as hex(4): with its bytes unchanged. Here bytes 01 02
    // 00 00 are gathered from the last down to n = 0x201 and written as dword:00000201.
    if (v.Kind == kRegDword && v.Data.size() == 4) {
        uint32_t n = 0;
        for (int i = 3; i >= 0; --i)
            n = (n << 8) | static_cast<unsigned char>(v.Data[i]);
        char buf[16];
        std::snprintf(buf, sizeof buf, "dword:%08x", n);
        out += line + buf + "\r\n";
        return;
    }
    if (v.Kind == kRegBinary) {
        line += "hex:";
    } else {
        char buf[24];
        std::snprintf(buf, sizeof buf, "hex(%x):", v.Kind);
        line += buf;
    }
    for (size_t i = 0; i < v.Data.size(); ++i) {
        char buf[4];
        // Where char is signed, a byte such as 80 would print as ffffff80 without the cast and be
        // cut short by the buffer.
        std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned char>(v.Data[i]));
        line += buf;
        if (i + 1 < v.Data.size()) {
            line += ',';
            if (line.size() + 3 >= kLineWidth - 1) {
                out += line + "\\\r\n";
                line = "  ";
            }
        }
    }
    out += line + "\r\n";
}

void AppendKey(std::string& out, const TRegKey& key, const std::string& path, bool isRoot) {
    // The root gets a line only when it holds values. Other keys get one even when empty, or a key
    // with neither values nor subkeys would be lost on reading.
    if (!isRoot || !key.Values().empty()) {
        out += "[" + path + "]\r\n";
        for (const auto& [name, value] : key.Values())
            AppendValue(out, name, value);
        out += "\r\n";
    }
    for (const auto& sub : key.SubKeys())
        AppendKey(out, sub, path + "\\" + sub.Name, false);
}

} // namespace

TRegKey ParseRegFile(std::string_view bytes, std::string_view rootName,
                     const std::string& fileName) {
    return TParser(rootName, fileName).Parse(bytes);
}

std::string FormatRegFile(const TRegKey& root) {
    std::string text = "\xEF\xBB\xBF" + std::string(kHeader) + "\r\n\r\n";
    AppendKey(text, root, root.Name, true);
    // U+FEFF becomes the byte-order mark FF FE.
    return Utf8ToUtf16LE(text);
}

} // namespace cu
