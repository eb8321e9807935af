// The resource description a server hands out: its line-break references
// decoded, parsed, and the masks of its components gathered.
#include "lib/XMLDom.h"
#include "lib/XMLLookup.h"
#include "updater/ResourceMasks.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const cu::TXMLNode root = cu::XMLLoadRoot(cu::DecodeLineBreakRefs(std::move(text), true));
        std::vector<std::string> names;
        for (const cu::TXMLNode& res : cu::XMLFindElements(root, "RESOURCE")) {
            std::string name;
            if (cu::XMLGetAttrText(res, "NAME", name))
                names.push_back(name);
        }
        const std::vector<std::string> masks = cu::ResourceMasks(root, names);
        if (masks.size() > size)
            __builtin_trap();
    } catch (const cu::Exception&) {
    }
    return 0;
}
