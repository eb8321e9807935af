#pragma once

#include "platform/RegRoot.h"
#include "platform/RegTree.h"

#include <filesystem>
#include <functional>
#include <memory>

// The registry store of systems without a registry of their own: each tree
// is a hive file. On Windows the system's registry stands in its place.

namespace cu {

// Names the folder that holds both hive files instead of their usual homes
// ($XDG_CONFIG_HOME/ClientUpdater for the user, /etc/ClientUpdater for the
// machine). Tests and side-by-side installations set it; it is read at every
// access, so changing it redirects the next one.
inline constexpr const char* kRegistryDirVariable = "CLIENTUPDATER_REGISTRY_DIR";

// The hive file of a tree: <folder>/HKEY_CURRENT_USER.reg and so on.
std::filesystem::path RegistryHivePath(TRegRoot root);

// The tree as the hive file holds it now (a missing file is an empty tree).
// The parsed tree is reused while the file is unchanged.
std::shared_ptr<const TRegKey> ReadRegistryHive(TRegRoot root);

// Changes a hive under an inter-process lock: reads the file afresh, applies
// `change`, and, when it reports a change, writes a temporary file, flushes it
// and renames it over the hive, so readers never see a torn file and
// concurrent writers lose nothing. A hive that cannot be parsed raises and is
// left as it is.
void UpdateRegistryHive(TRegRoot root, const std::function<bool(TRegKey& tree)>& change);

} // namespace cu
