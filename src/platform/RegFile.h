#pragma once

#include "platform/RegTree.h"

#include <string>
#include <string_view>

namespace cu {

// The registry's export format ("Windows Registry Editor Version 5.00"), in
// which the hives are kept so that a key exported on a Windows workstation
// imports as it is and ours import there.

// Reads a file's bytes (UTF-16LE with a byte-order mark, or UTF-8 with or
// without one; CR LF or LF) into a tree whose root is `rootName`
// ("HKEY_CURRENT_USER"). Anything it cannot read raises ERegistryException
// naming `fileName` and the line, so a damaged hive is never taken as empty.
TRegKey ParseRegFile(std::string_view bytes, std::string_view rootName,
                     const std::string& fileName);

// Writes the tree as the registry editor exports it: UTF-16LE with a
// byte-order mark, CR LF line ends, every key on its own "[...]" line.
std::string FormatRegFile(const TRegKey& root);

} // namespace cu
