#include "updater/MaskWalk.h"

#include "lib/StringUtils.h"
#include "platform/PathText.h"

namespace cu {
namespace {

// A mask part may be neither empty nor hold a character that no file name
// may hold.
bool IsValidMaskPart(std::string_view part) {
    if (part.empty())
        return false;
    for (const char ch : part) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 32 || c == '"' || c == '/' || c == '\\' || c == ':' || c == '<' || c == '>' ||
            c == '|')
            return false;
    }
    return true;
}

// What a walk does with a file of the level of part k.
using TFileVisit = std::function<void(const std::string& relKey, const std::string& folder,
                                      const TDirEntry& entry, size_t k)>;

// Lists the folder of `relNative` for part k of a mask: subfolders that
// match it are walked for part k+1, then every file of the level is handed
// to `visit`, which does its own matching.
void ScanLevel(const std::string& root, const std::string& relKey, const std::string& relNative,
               const std::vector<TMaskPart>& parts, size_t k, TListingCache& cache,
               const TFileVisit& visit) {
    if (!IsValidMaskPart(parts[k].Text))
        throw EArgumentException("Invalid characters in search pattern");
    const std::string folder = relNative.empty() ? root : JoinPath(root, relNative);
    auto it = cache.find(folder);
    if (it == cache.end())
        it = cache.emplace(folder, ListFolder(folder)).first;
    const std::vector<TDirEntry>& entries = it->second;
    // Subfolders first, then files, as the listing walks a level.
    if (k + 1 < parts.size()) {
        for (const TDirEntry& e : entries)
            if (e.Stat.IsDir && parts[k].Mask.Matches(e.Name))
                ScanLevel(root, JoinKey(relKey, e.Name), JoinPath(relNative, e.Name), parts, k + 1,
                          cache, visit);
    }
    for (const TDirEntry& e : entries)
        if (!e.Stat.IsDir)
            visit(relKey, folder, e, k);
}

} // namespace

std::string JoinKey(const std::string& folderKey, const std::string& name) {
    return folderKey.empty() ? name : folderKey + "\\" + name;
}

// A normalized mask split at "\"; empty parts remain parts.
std::vector<TMaskPart> SplitMask(const std::string& mask) {
    std::vector<TMaskPart> parts;
    size_t pos = 0;
    for (;;) {
        const size_t end = mask.find('\\', pos);
        std::string text = mask.substr(pos, end == std::string::npos ? end : end - pos);
        TFileMask compiled(text);
        parts.push_back({std::move(text), std::move(compiled)});
        if (end == std::string::npos)
            return parts;
        pos = end + 1;
    }
}

void ScanMasks(const std::vector<std::string>& masks, const std::string& root, TListingCache* cache,
               const TMaskVisit& visit) {
    TListingCache own;
    for (const std::string& mask : masks) {
        if (mask.empty())
            continue;
        const std::vector<TMaskPart> parts = SplitMask(NormalizePath(mask));
        ScanLevel(root, "", "", parts, 0, cache ? *cache : own,
                  [&](const std::string& relKey, const std::string& folder, const TDirEntry& e,
                      size_t k) { visit(parts, relKey, folder, e, k); });
    }
}

} // namespace cu
