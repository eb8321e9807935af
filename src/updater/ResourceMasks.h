#pragma once

#include "lib/XMLNode.h"

#include <string>
#include <vector>

namespace cu {

// File masks ("PATH" of each "ITEM") of the components `names` in a
// resource description, each mask once (letter case ignored), in the order
// they appear.
std::vector<std::string> ResourceMasks(const TXMLNode& resData,
                                       const std::vector<std::string>& names);

} // namespace cu
