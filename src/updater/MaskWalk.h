#pragma once
// Internal to the updater: the walk of a folder level by level along masks
// that the inventory and the search for leftover files share.

#include "platform/FileMask.h"
#include "updater/FileInventory.h"

#include <functional>
#include <string>
#include <vector>

namespace cu {

// One part of a mask between "\" separators, prepared for matching.
struct TMaskPart {
    std::string Text;
    TFileMask Mask;
};

// A key folder and a name joined by "\"; a name alone in the root.
std::string JoinKey(const std::string& folderKey, const std::string& name);

// A normalized mask split at "\"; empty parts remain parts.
std::vector<TMaskPart> SplitMask(const std::string& mask);

// What the walk hands over: the mask's parts, the file's key folder and
// native folder, its entry, and the part of the mask its level matches.
using TMaskVisit = std::function<void(const std::vector<TMaskPart>&, const std::string&,
                                      const std::string&, const TDirEntry&, size_t)>;

// Walks every non-empty mask of `masks` under `root`, through `cache` when
// given; raises EArgumentException for a mask part no file name can match.
void ScanMasks(const std::vector<std::string>& masks, const std::string& root, TListingCache* cache,
               const TMaskVisit& visit);

} // namespace cu
