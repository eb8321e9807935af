/*
 * Collects the file masks of chosen components from a resource description. It walks the RESOURCE
 * elements nested in the outer RESOURCE, keeps those whose NAME is wanted, and gathers the PATH of
 * their items into one list without repeats.
 */
#include "updater/ResourceMasks.h"

#include "lib/XMLLookup.h"
#include "platform/TextCase.h"

#include <unordered_set>

namespace cu {

std::vector<std::string> ResourceMasks(const TXMLNode& resData,
                                       const std::vector<std::string>& names) {
    std::vector<std::string> masks;
    // The description comes from the server: a set keeps many items linear.
    std::unordered_set<std::string> known;
    const TXMLNode list = XMLGetChild(resData, "RESOURCE");
    for (const TXMLNode& res : XMLChildElements(list)) {
        std::string name;
        // Elements of another kind, or without a NAME, are passed over rather than treated as
        // errors.
        if (!res.IsElement() || res.NodeName() != "RESOURCE" || !XMLGetAttrStr(res, "NAME", name))
            continue;
        bool wanted = false;
        for (const std::string& n : names)
            wanted = wanted || SameText(n, name);
        if (!wanted)
            continue;
        const TXMLNode items = XMLGetChild(res, "ITEM");
        for (const TXMLNode& item : XMLChildElements(items)) {
            std::string mask;
            // The set holds upper-case forms while the list keeps the first spelling: after
            // "Bin\a.dll", a later "BIN\A.DLL" is not added.
            if (item.IsElement() && XMLGetAttrText(item, "PATH", mask) &&
                known.insert(UpperCaseText(mask)).second)
                masks.push_back(mask);
        }
    }
    return masks;
}

} // namespace cu
