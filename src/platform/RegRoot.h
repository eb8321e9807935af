#pragma once

namespace cu {

// The two trees of the registry: the current user's and the machine's.
enum class TRegRoot { CurrentUser, LocalMachine };

// "HKEY_CURRENT_USER" or "HKEY_LOCAL_MACHINE".
const char* RegRootName(TRegRoot root);

} // namespace cu
