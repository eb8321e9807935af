/*
 * Turns a release's file list into line-based text and back. FormatManifest writes a fixed header
 * line, the release's fields and one line per file; ParseManifest reads the same form strictly, so
 * a line that does not fit raises `Exception` instead of being skipped or repaired. The small
 * checks at the top settle the form of numbers, hashes, keys and days for the parser. Form is all
 * that is judged here: neither function verifies a signature or compares the expiry day with
 * today.
 */
#include "lib/ReleaseManifest.h"

#include "platform/Exception.h"
#include "platform/TextCase.h"

#include <charconv>
#include <cstdio>
#include <set>

namespace cu {
namespace {

constexpr std::string_view Header = "ClientUpdater release manifest 1";
// Keys longer than this are no program file's.
constexpr size_t MaxKeyLength = 4096;

// The whole text must be the number: "12x", " 12" and "+12" fail, and so does a value too large
// for T. On failure `value` may already have changed, so test the result first.
template <typename T> bool Number(std::string_view text, T& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

bool IsHex64(std::string_view text) {
    return text.size() == 64 &&
           text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Checks the form without decoding: 40 characters carry the first 30 bytes, then three characters
// and the "=" carry the last 2.
bool IsBase64Key(std::string_view text) {
    // An Ed25519 public key: 32 bytes, 44 characters with one "=".
    return text.size() == 44 && text.back() == '=' &&
           text.substr(0, 43).find_first_not_of(
               "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/") ==
               std::string_view::npos;
}

bool ParseDay(std::string_view text, std::chrono::sys_days& day) {
    int y = 0;
    unsigned m = 0, d = 0;
    // The length test must come first, because text[4] and text[7] are read without a check of
    // their own.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !Number(text.substr(0, 4), y) ||
        !Number(text.substr(5, 2), m) || !Number(text.substr(8, 2), d))
        return false;
    const std::chrono::year_month_day ymd{std::chrono::year(y), std::chrono::month(m),
                                          std::chrono::day(d)};
    // Numbers alone do not make a day: "2025-02-30" gets this far and is refused here.
    if (!ymd.ok())
        return false;
    day = std::chrono::sys_days(ymd);
    return true;
}

} // namespace

std::string DayText(std::chrono::sys_days day) {
    const std::chrono::year_month_day ymd(day);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", int(ymd.year()), unsigned(ymd.month()),
                  unsigned(ymd.day()));
    return text;
}

bool IsManifestKey(std::string_view key) {
    if (key.starts_with('\\'))
        key.remove_prefix(1);
    const std::string upper = UpperCaseText(key);
    return upper == "RELEASE.MANIFEST" || upper == "RELEASE.MANIFEST.SIG";
}

std::string FormatManifest(const TReleaseManifest& m) {
    std::string out;
    out.append(Header).append("\n");
    out.append("product ").append(m.Product).append("\n");
    out.append("sequence ").append(std::to_string(m.Sequence)).append("\n");
    out.append("expires ").append(DayText(m.Expires)).append("\n");
    out.append("signed-by ").append(m.SignedBy).append("\n");
    // ParseManifest refuses a next-key line with an empty value, so without a next key the whole
    // line is left out.
    if (!m.NextKey.empty())
        out.append("next-key ").append(m.NextKey).append("\n");
    // The key goes last because it may hold spaces; the parser takes everything after the third
    // space as the path.
    for (const TManifestFile& f : m.Files)
        out.append("file ")
            .append(std::to_string(f.Size))
            .append(" ")
            .append(std::to_string(f.Crc))
            .append(" ")
            .append(f.Sha256)
            .append(" ")
            .append(f.Key)
            .append("\n");
    return out;
}

TReleaseManifest ParseManifest(std::string_view text) {
    if (text.size() > MaxManifestBytes)
        throw Exception("release manifest of " + std::to_string(text.size()) +
                        " bytes, more than the limit of " + std::to_string(MaxManifestBytes));
    TReleaseManifest m;
    std::set<std::string> seen, keys;
    size_t lineNo = 0;
    auto bad = [&](const std::string& what) {
        throw Exception("release manifest, line " + std::to_string(lineNo) + ": " + what);
    };
    while (!text.empty()) {
        ++lineNo;
        const size_t eol = text.find('\n');
        // Each line, the last one included, must end in LF, so a text cut off in mid-line is
        // refused.
        if (eol == std::string_view::npos)
            bad("no line end");
        const std::string_view line = text.substr(0, eol);
        text.remove_prefix(eol + 1);
        if (lineNo == 1) {
            if (line != Header)
                bad("not a release manifest of a known form");
            continue;
        }
        const size_t space = line.find(' ');
        const std::string field(line.substr(0, space));
        const std::string_view value =
            space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
        // File lines may repeat; a second line of another field would silently replace the first
        // value.
        if (field != "file" && !seen.insert(field).second)
            bad("\"" + field + "\" given twice");
        if (field == "product") {
            m.Product = value;
        } else if (field == "sequence") {
            if (!Number(value, m.Sequence))
                bad("sequence is not a number");
        } else if (field == "expires") {
            if (!ParseDay(value, m.Expires))
                bad("expiry is not a date YYYY-MM-DD");
        } else if (field == "signed-by" || field == "next-key") {
            if (!IsBase64Key(value))
                bad(field + " is not the Base64 form of a public key");
            (field == "signed-by" ? m.SignedBy : m.NextKey) = value;
        } else if (field == "file") {
            TManifestFile f;
            // For "12 345 <64 digits> bin\my app.exe" the spaces are at a = 2, b = 6 and c = 71. A
            // missing space makes the later positions npos too, so testing c first guards the
            // substr calls below.
            const size_t a = value.find(' ');
            const size_t b = a == std::string_view::npos ? a : value.find(' ', a + 1);
            const size_t c = b == std::string_view::npos ? b : value.find(' ', b + 1);
            if (c == std::string_view::npos || !Number(value.substr(0, a), f.Size) || f.Size < 0 ||
                !Number(value.substr(a + 1, b - a - 1), f.Crc) ||
                !IsHex64(value.substr(b + 1, c - b - 1)))
                bad("a file needs its size, CRC-32, SHA-256 and path");
            f.Sha256 = value.substr(b + 1, c - b - 1);
            f.Key = value.substr(c + 1);
            if (f.Key.empty() || f.Key.size() > MaxKeyLength)
                bad("a file's path is empty or too long");
            // Keys are compared in upper case: "Bin\A.dll" and "bin\a.dll" count as the same file.
            if (!keys.insert(UpperCaseText(f.Key)).second)
                bad("\"" + f.Key + "\" listed twice");
            m.Files.push_back(std::move(f));
        } else {
            bad("unknown field \"" + field + "\"");
        }
    }
    // An empty text skips the loop and fails here for want of "product"; next-key is optional and
    // so not in the list.
    for (const char* field : {"product", "sequence", "expires", "signed-by"})
        if (!seen.count(field))
            throw Exception(std::string("release manifest without \"") + field + "\"");
    return m;
}

} // namespace cu
