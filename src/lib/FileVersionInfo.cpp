/*
 * Finds the version resource in a PE or ELF image, reads values from it, and builds such a
 * resource from a specification. The format readers see the image through bounds-checked reads, so
 * the same code serves memory and files, and damaged input ends in an empty result. The resource
 * found is a tree of length-prefixed blocks, which QueryBlock walks by path and the
 * TFileVersionInfo getters query. Init has to run before the getters have anything to read.
 * Building works from the innermost blocks outwards.
 */
#include "lib/FileVersionInfo.h"

#include "lib/StringUtils.h"
#include "platform/CodePage.h"
#include "platform/PathText.h"
#include "platform/Process.h"
#include "platform/TextCase.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>

namespace cu {
namespace {

// Bounds-checked little-endian reads over a file image, in memory or on disk.
class TImage {
public:
    virtual ~TImage() = default;
    virtual uint64_t Size() const = 0;
    // Written as a subtraction so that a huge offset or count cannot wrap around. With size 100,
    // offset 98 and n 4, the test is 4 <= 2 and fails.
    bool Has(uint64_t off, uint64_t n) const { return off <= Size() && n <= Size() - off; }
    std::optional<uint16_t> U16(uint64_t off) const { return Le<uint16_t>(off); }
    std::optional<uint32_t> U32(uint64_t off) const { return Le<uint32_t>(off); }
    std::optional<uint64_t> U64(uint64_t off) const { return Le<uint64_t>(off); }
    // The bytes, or "" when they are not all inside the image.
    std::string Bytes(uint64_t off, uint64_t n) const {
        std::string out;
        // The check comes before the resize, so a length taken from a damaged header cannot ask
        // for more memory than the image size.
        if (Has(off, n)) {
            out.resize(n);
            if (!ReadAt(off, out.data(), n))
                out.clear();
        }
        return out;
    }

protected:
    // Callers check Has first; false means that fewer than n bytes could be read.
    virtual bool ReadAt(uint64_t off, char* out, size_t n) const = 0;

private:
    // Assembles the value byte by byte, so the host's byte order does not matter: bytes 34 12 give
    // 0x1234. The uint8_t cast prevents sign extension of bytes above 7F.
    template <typename T> std::optional<T> Le(uint64_t off) const {
        char b[sizeof(T)];
        if (!Has(off, sizeof(T)) || !ReadAt(off, b, sizeof(T)))
            return std::nullopt;
        T v = 0;
        for (size_t i = 0; i < sizeof(T); ++i)
            v |= T(uint8_t(b[i])) << (8 * i);
        return v;
    }
};

// Holds a view and not a copy, so the bytes must outlive this object.
class TMemoryImage : public TImage {
public:
    explicit TMemoryImage(std::string_view bytes) : FBytes(bytes) {}
    uint64_t Size() const override { return FBytes.size(); }

protected:
    bool ReadAt(uint64_t off, char* out, size_t n) const override {
        std::memcpy(out, FBytes.data() + off, n);
        return true;
    }

private:
    std::string_view FBytes;
};

// Reads only the headers and the resource, not the whole file.
class TFileImage : public TImage {
public:
    explicit TFileImage(const std::filesystem::path& path) : FIn(path, std::ios::binary) {
        // tellg gives -1 on failure, which is clamped to 0; a size of 0 makes every read of at
        // least one byte fail its bounds check.
        if (FIn && FIn.seekg(0, std::ios::end))
            FSize = uint64_t(std::max<std::streamoff>(0, FIn.tellg()));
    }
    bool Ok() const { return static_cast<bool>(FIn); }
    uint64_t Size() const override { return FSize; }

protected:
    bool ReadAt(uint64_t off, char* out, size_t n) const override {
        // An earlier short read leaves the stream in a failed state, and the next read would fail
        // too without this.
        FIn.clear();
        FIn.seekg(std::streamoff(off));
        FIn.read(out, std::streamsize(n));
        return FIn.gcount() == std::streamsize(n);
    }

private:
    // Mutable because a const read still moves the stream position. For the same reason one image
    // must not be read from two threads at once.
    mutable std::ifstream FIn;
    uint64_t FSize = 0;
};

std::vector<uint8_t> ToVector(std::string_view s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

// --- PE ---------------------------------------------------------------------

constexpr uint32_t RT_VERSION = 16;
constexpr uint32_t VS_VERSION_INFO_ID = 1;

// The fields of a section header needed for address mapping; RawSize has already been cut to the
// bytes present in the file.
struct TSection {
    uint32_t VirtualAddress, VirtualSize, RawSize, RawOffset;
};

struct TPE {
    const TImage& Img;
    std::vector<TSection> Sections;

    // File offset of an address and how many bytes of the section follow it.
    bool RvaToOffset(uint32_t rva, uint64_t& off, uint64_t& avail) const {
        for (const TSection& s : Sections) {
            // A section can be larger in memory than in the file, and the part beyond RawSize has
            // no bytes to read. With address 0x1000, virtual size 0x800, raw size 0x600 and raw
            // offset 0x400, rva 0x1010 gives offset 0x410 with 0x5F0 bytes available, while 0x1700
            // fails.
            const uint64_t span = std::max(s.VirtualSize, s.RawSize);
            if (rva >= s.VirtualAddress && rva - uint64_t(s.VirtualAddress) < span) {
                const uint64_t delta = rva - s.VirtualAddress;
                if (delta >= s.RawSize)
                    return false;
                off = uint64_t(s.RawOffset) + delta;
                avail = s.RawSize - delta;
                return Img.Has(off, 1);
            }
        }
        return false;
    }
};

// Picks an entry of the resource directory at `dir` (offset into the resource
// section): the one with `id`, or the first one when `id` is 0 or absent and
// `firstAsFallback`. Returns the entry's OffsetToData field.
std::optional<uint32_t> PickEntry(const TImage& img, uint64_t root, uint64_t rsrcAvail,
                                  uint32_t dir, uint32_t id, bool firstAsFallback) {
    if (uint64_t(dir) + 16 > rsrcAvail)
        return std::nullopt;
    // The directory header is 16 bytes and ends with the counts of named and numbered entries,
    // which follow it as one array of 8-byte entries.
    const auto named = img.U16(root + dir + 12), ids = img.U16(root + dir + 14);
    if (!named || !ids)
        return std::nullopt;
    const uint32_t count = uint32_t(*named) + *ids;
    std::optional<uint32_t> first;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t entry = uint64_t(dir) + 16 + uint64_t(i) * 8;
        // The count comes from the image, so the loop also ends where the section does, keeping a
        // first entry already seen.
        if (entry + 8 > rsrcAvail)
            break;
        const auto name = img.U32(root + entry), data = img.U32(root + entry + 4);
        if (!name || !data)
            break;
        if (!first)
            first = *data;
        // The high bit marks an entry named by a string, whose remaining bits are no id.
        if (id != 0 && !(*name & 0x80000000u) && *name == id)
            return *data;
    }
    return firstAsFallback ? first : std::nullopt;
}

std::vector<uint8_t> PEVersionResource(const TImage& img) {
    if (img.Bytes(0, 2) != "MZ")
        return {};
    // The DOS header stores the offset of the PE signature at 0x3C.
    const auto lfanew = img.U32(0x3C);
    if (!lfanew || img.Bytes(*lfanew, 4) != std::string_view("PE\0\0", 4))
        return {};
    const uint64_t coff = uint64_t(*lfanew) + 4;
    const auto nsec = img.U16(coff + 2), optSize = img.U16(coff + 16);
    const uint64_t opt = coff + 20;
    const auto magic = img.U16(opt);
    if (!nsec || !optSize || !magic)
        return {};
    uint64_t countAt, dirsAt;
    // PE32 and PE32+ differ in the width of some optional header fields, which moves the directory
    // count and the directories by 16 bytes.
    if (*magic == 0x10B) {
        countAt = 92;
        dirsAt = 96;
    } else if (*magic == 0x20B) {
        countAt = 108;
        dirsAt = 112;
    } else {
        return {};
    }
    const auto dirCount = img.U32(opt + countAt);
    // The resource directory is the third 8-byte entry, so three must be declared and must fit in
    // the optional header.
    if (!dirCount || *dirCount < 3 || dirsAt + 3 * 8 > *optSize)
        return {};
    const auto rsrcRva = img.U32(opt + dirsAt + 16);
    if (!rsrcRva || *rsrcRva == 0)
        return {};

    TPE pe{img, {}};
    // The section table starts after the optional header's declared size, not after the fields
    // read here.
    const uint64_t secTable = opt + *optSize;
    for (uint32_t i = 0; i < *nsec; ++i) {
        const uint64_t s = secTable + uint64_t(i) * 40;
        const auto vsize = img.U32(s + 8), va = img.U32(s + 12), raw = img.U32(s + 16),
                   rawOff = img.U32(s + 20);
        if (!vsize || !va || !raw || !rawOff)
            return {};
        // Raw data past the end of the file is cut to what is there.
        const uint64_t have = *rawOff < img.Size() ? img.Size() - *rawOff : 0;
        pe.Sections.push_back({*va, *vsize, uint32_t(std::min<uint64_t>(*raw, have)), *rawOff});
    }
    // Offsets inside the resource tree count from the start of the resource directory, so root is
    // added to each of them.
    uint64_t root = 0, rsrcAvail = 0;
    if (!pe.RvaToOffset(*rsrcRva, root, rsrcAvail))
        return {};

    // Fixed depth (type, name, language): a directory that points back at
    // itself cannot make this loop.
    uint32_t next = 0;
    // The type must match exactly, the name falls back to the first entry, and id 0 takes the
    // first language.
    const std::pair<uint32_t, bool> levels[] = {
        {RT_VERSION, false}, {VS_VERSION_INFO_ID, true}, {0, true}};
    for (size_t level = 0; level < 3; ++level) {
        const auto data =
            PickEntry(img, root, rsrcAvail, next, levels[level].first, levels[level].second);
        if (!data)
            return {};
        const bool isDir = (*data & 0x80000000u) != 0;
        // The high bit tells a subdirectory from a data entry. The first two levels must lead to a
        // directory and the third to data.
        if (isDir != (level < 2))
            return {};
        next = *data & 0x7FFFFFFFu;
    }
    if (uint64_t(next) + 16 > rsrcAvail)
        return {};
    // Unlike the tree's own offsets, the data entry holds an address relative to the image base,
    // so it goes through the section table again.
    const auto dataRva = img.U32(root + next), dataSize = img.U32(root + next + 4);
    uint64_t off = 0, avail = 0;
    if (!dataRva || !dataSize || !pe.RvaToOffset(*dataRva, off, avail) || *dataSize > avail)
        return {};
    return ToVector(img.Bytes(off, *dataSize));
}

// --- ELF --------------------------------------------------------------------

std::vector<uint8_t> ELFVersionResource(const TImage& img) {
    // The literal is split because "E" would otherwise be read as another hex digit of the escape.
    if (img.Bytes(0, 4) != "\x7F"
                           "ELF")
        return {};
    // Byte 4 gives the class, 32 or 64 bits, and byte 5 the byte order.
    const auto cls = img.Bytes(4, 1), data = img.Bytes(5, 1);
    if (cls.empty() || data != "\x01") // little-endian only
        return {};
    const bool is64 = cls == "\x02";
    if (!is64 && cls != "\x01")
        return {};
    // Widening the 32-bit optional keeps its empty state, so a failed read still shows in the test
    // below.
    const auto shoff = is64 ? img.U64(0x28) : std::optional<uint64_t>(img.U32(0x20));
    const auto shentsize = img.U16(is64 ? 0x3A : 0x2E), shnum = img.U16(is64 ? 0x3C : 0x30),
               shstrndx = img.U16(is64 ? 0x3E : 0x32);
    // Offset 0 means there is no section table. The name table's index must lie within the table,
    // which also rejects a section count of 0, and entries must be long enough for the fields read
    // below.
    if (!shoff || !*shoff || !shentsize || !shnum || !shstrndx || *shstrndx >= *shnum ||
        *shentsize < (is64 ? 0x40 : 0x28))
        return {};
    struct TSec {
        uint32_t Name = 0, Type = 0;
        uint64_t Offset = 0, Size = 0;
    };
    auto section = [&](uint32_t i) -> std::optional<TSec> {
        const uint64_t h = *shoff + uint64_t(i) * *shentsize;
        const auto name = img.U32(h), type = img.U32(h + 4);
        const auto off = is64 ? img.U64(h + 0x18) : std::optional<uint64_t>(img.U32(h + 0x10));
        const auto size = is64 ? img.U64(h + 0x20) : std::optional<uint64_t>(img.U32(h + 0x14));
        if (!name || !type || !off || !size)
            return std::nullopt;
        return TSec{*name, *type, *off, *size};
    };
    const auto strtab = section(*shstrndx);
    if (!strtab || !img.Has(strtab->Offset, strtab->Size))
        return {};
    // The names are loaded once. The view below points into this string, which therefore has to
    // live as long as the loop.
    const std::string namesText = img.Bytes(strtab->Offset, strtab->Size);
    const std::string_view names = namesText;
    const std::string_view wanted = VersionSectionName;
    for (uint32_t i = 0; i < *shnum; ++i) {
        const auto s = section(i);
        if (!s)
            return {};
        if (s->Name >= names.size() || s->Type == 8) // no name, or no bytes in the file
            continue;
        const std::string_view name = names.substr(s->Name);
        // Section names end at a zero byte. The first section that matches decides the result,
        // even when its bytes do not fit in the image.
        if (name.substr(0, name.find('\0')) == wanted)
            return img.Has(s->Offset, s->Size) ? ToVector(img.Bytes(s->Offset, s->Size))
                                               : std::vector<uint8_t>();
    }
    return {};
}

// --- VS_VERSIONINFO blocks ---------------------------------------------------

struct TBlock {
    size_t End = 0;
    std::u16string Key;
    size_t ValueOff = 0, ValueLen = 0; // ValueLen in bytes
    size_t ChildrenOff = 0;
};

// Rounds up to a multiple of four: 5 gives 8, and 8 stays 8.
size_t Align4(size_t v) {
    return (v + 3) & ~size_t(3);
}

// Does no bounds check; the caller ensures that off + 1 is inside the vector.
uint16_t U16At(const std::vector<uint8_t>& b, size_t off) {
    return uint16_t(b[off] | (b[off + 1] << 8));
}

// Reads one block that must end by `limit`: three 16-bit words for length, value length and type,
// then a zero-terminated key, the value and the children. For a 36-byte block at 0 with key
// "Translation", the key's zero is at 28, the value starts at 32, and its 4 bytes put the children
// at 36, which is the end.
bool ParseBlock(const std::vector<uint8_t>& b, size_t off, size_t limit, TBlock& out) {
    if (limit > b.size() || off + 6 > limit)
        return false;
    const size_t len = U16At(b, off), valueLen = U16At(b, off + 2), type = U16At(b, off + 4);
    // A block is at least as long as its header, so a walk over siblings moves forward.
    if (len < 6 || off + len > limit)
        return false;
    out = TBlock();
    out.End = off + len;
    size_t p = off + 6;
    for (;; p += 2) {
        if (p + 2 > out.End)
            return false;
        const char16_t c = U16At(b, p);
        if (c == 0)
            break;
        out.Key.push_back(c);
    }
    // Padding can step past a block that ends right after its key, so the offset is held at the
    // end, leaving an empty value.
    out.ValueOff = std::min(Align4(p + 2), out.End);
    // Text values count in characters, binary values in bytes.
    out.ValueLen = std::min(valueLen * (type == 1 ? 2 : 1), out.End - out.ValueOff);
    out.ChildrenOff = std::min(Align4(out.ValueOff + out.ValueLen), out.End);
    return true;
}

bool SameKey(const std::u16string& key, std::string_view name) {
    if (key.size() != name.size())
        return false;
    std::string ascii;
    for (const char16_t c : key) {
        // Without this test the narrowing cast below could turn another character into a matching
        // ASCII one.
        if (c > 0x7F)
            return false;
        ascii.push_back(char(c));
    }
    return SameTextAscii(ascii, name);
}

// Walks a path such as "\StringFileInfo\041904b0\ProductName"; keys compare
// without regard to ASCII case.
bool QueryBlock(const std::vector<uint8_t>& b, std::string_view path, TBlock& out) {
    // Starts at the root block. Empty path parts are skipped, so "\" alone yields the root. After
    // a false result, `out` may hold a parent on the path and must not be used.
    if (!ParseBlock(b, 0, b.size(), out))
        return false;
    size_t i = 0;
    while (i < path.size()) {
        const size_t slash = path.find('\\', i);
        const std::string_view part =
            path.substr(i, slash == std::string_view::npos ? std::string_view::npos : slash - i);
        i = slash == std::string_view::npos ? path.size() : slash + 1;
        if (part.empty())
            continue;
        bool found = false;
        TBlock child;
        for (size_t off = out.ChildrenOff; off + 6 <= out.End;) {
            if (!ParseBlock(b, off, out.End, child))
                break;
            if (SameKey(child.Key, part)) {
                found = true;
                break;
            }
            // Siblings start on four-byte boundaries, but a block's length leaves out the padding
            // after it.
            const size_t next = Align4(child.End);
            if (next <= off)
                break;
            off = next;
        }
        if (!found)
            return false;
        // The match becomes the parent in which the next path part is looked up.
        out = child;
    }
    return true;
}

// --- building ----------------------------------------------------------------

std::string Utf16(std::string_view text) {
    std::string s = Utf8ToCodePage(text, "UTF-16LE");
    // The terminating zero is part of the result, so sizes taken from it include the terminator.
    s.append(2, '\0');
    return s;
}

// Stores the low 16 bits, low byte first, over two bytes that must already exist.
void PutU16(std::string& s, size_t at, size_t v) {
    s[at] = char(v & 0xFF);
    s[at + 1] = char((v >> 8) & 0xFF);
}

void Pad4(std::string& s) {
    s.append(Align4(s.size()) - s.size(), '\0');
}

std::string Block(std::string_view key, std::string_view value, size_t valueLength, bool text,
                  const std::vector<std::string>& children) {
    // Reserves the six header bytes, which are filled in at the end when the total length is
    // known. Padding is relative to this block's own start; it stays right after nesting because
    // the parent places each child on a four-byte boundary.
    std::string b(6, '\0');
    b += Utf16(key);
    Pad4(b);
    b += value;
    for (const std::string& c : children) {
        Pad4(b);
        b += c;
    }
    PutU16(b, 0, b.size());
    PutU16(b, 2, valueLength);
    PutU16(b, 4, text ? 1 : 0);
    return b;
}

// The two formats begin with different signatures, so at most one reader can find anything.
std::vector<uint8_t> FindIn(const TImage& img) {
    std::vector<uint8_t> res = PEVersionResource(img);
    return res.empty() ? ELFVersionResource(img) : res;
}

} // namespace

std::vector<uint8_t> FindVersionResource(std::string_view image) {
    return FindIn(TMemoryImage(image));
}

std::string BuildVersionResource(const TVersionResourceSpec& spec) {
    std::string fixed(sizeof(TVSFixedFileInfo), '\0');
    std::memcpy(fixed.data(), &spec.Fixed, sizeof spec.Fixed);
    std::vector<std::string> strings;
    for (const auto& [name, value] : spec.Strings) {
        const std::string v = Utf16(value);
        // A text value's length is in characters with the terminator: "1.0" takes 8 bytes and is
        // stored as 4. ParseBlock doubles it again.
        strings.push_back(Block(name, v, v.size() / 2, true, {}));
    }
    char key[16];
    // The string table is named by language and code page in hex: 0x0419 and 0x04b0 give
    // "041904b0".
    std::snprintf(key, sizeof key, "%04x%04x", spec.Language, spec.CodePage);
    std::string translations;
    auto list = spec.Translations;
    // GetStrInfo builds the table name from the first pair, so a list given by the caller has to
    // begin with the language and code page of the table.
    if (list.empty())
        list.push_back({spec.Language, spec.CodePage});
    for (const auto& [lang, cp] : list) {
        translations.push_back(char(lang & 0xFF));
        translations.push_back(char(lang >> 8));
        translations.push_back(char(cp & 0xFF));
        translations.push_back(char(cp >> 8));
    }
    const std::string table = Block(key, "", 0, true, strings);
    const std::string sfi = Block("StringFileInfo", "", 0, true, {table});
    const std::string var = Block("Translation", translations, translations.size(), false, {});
    const std::string vfi = Block("VarFileInfo", "", 0, true, {var});
    return Block("VS_VERSION_INFO", fixed, fixed.size(), false, {sfi, vfi});
}

void TFileVersionInfo::Init(const std::filesystem::path& fileName) {
    // An empty name stands for the running program.
    const TFileImage image(fileName.empty() ? PathOf(ExecutablePath()) : fileName);
    std::vector<uint8_t> res = image.Ok() ? FindIn(image) : std::vector<uint8_t>();
    FSize = static_cast<int32_t>(std::min<size_t>(res.size(), INT32_MAX));
    if (FSize <= 0)
        return;
    FInfo = std::move(res);
}

bool TFileVersionInfo::GetFixedInfo(TVSFixedFileInfo& fileInfo) const {
    TBlock root;
    if (IsEmpty() || !QueryBlock(FInfo, "\\", root) || root.ValueLen < sizeof(TVSFixedFileInfo))
        return false;
    TVSFixedFileInfo f;
    // Copied out because the bytes in the vector need not be aligned for the structure.
    std::memcpy(&f, FInfo.data() + root.ValueOff, sizeof f);
    // The signature confirms that the value really is the fixed information; `fileInfo` is written
    // only after this test.
    if (f.dwSignature != 0xFEEF04BD)
        return false;
    fileInfo = f;
    return true;
}

// The high and low 16 bits are separate numbers: 0x00010002 gives "1.2".
std::string TFileVersionInfo::ToStr(uint32_t version) {
    return std::to_string(version >> 16) + "." + std::to_string(version & 0xFFFF);
}

std::string TFileVersionInfo::GetVerStr(bool minorInfo) const {
    TVSFixedFileInfo f;
    if (!GetFixedInfo(f))
        return {};
    std::string s = ToStr(f.dwFileVersionMS);
    // Appended piece by piece: g++ 12 at -O2 reports a false overlap
    // (-Wrestrict) for "." + a temporary string.
    if (minorInfo) {
        s += '.';
        s += ToStr(f.dwFileVersionLS);
    }
    return s;
}

std::string TFileVersionInfo::GetFileVerStr(const std::filesystem::path& fileName, bool minorInfo) {
    TFileVersionInfo info;
    info.Init(fileName);
    return info.GetVerStr(minorInfo);
}

std::string TFileVersionInfo::GetExeVerStr(bool minorInfo) {
    return GetFileVerStr({}, minorInfo);
}

std::string TFileVersionInfo::GetStrInfo(std::string_view name) const {
    TBlock tr;
    // A translation is a pair of 16-bit words, so at least four bytes are needed; just the first
    // pair is used.
    if (IsEmpty() || !QueryBlock(FInfo, "\\VarFileInfo\\Translation", tr) || tr.ValueLen < 4)
        return {};
    char key[32];
    std::snprintf(key, sizeof key, "%04x%04x", U16At(FInfo, tr.ValueOff),
                  U16At(FInfo, tr.ValueOff + 2));
    TBlock value;
    if (!QueryBlock(FInfo, "\\StringFileInfo\\" + std::string(key) + "\\" + std::string(name),
                    value))
        return {};
    // The text runs to its zero terminator or to the end of the block, whatever value length is
    // stored. ParseBlock has kept End inside the vector, so these reads stay in range.
    size_t end = value.ValueOff;
    while (end + 2 <= value.End && U16At(FInfo, end) != 0)
        end += 2;
    const std::string_view bytes(reinterpret_cast<const char*>(FInfo.data()) + value.ValueOff,
                                 end - value.ValueOff);
    return Trim(CodePageToUtf8(bytes, "UTF-16LE"));
}

} // namespace cu
