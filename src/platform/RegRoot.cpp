/*
 * Gives a root's full name; anything but LocalMachine yields HKEY_CURRENT_USER.
 */
#include "platform/RegRoot.h"

namespace cu {

const char* RegRootName(TRegRoot root) {
    return root == TRegRoot::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

} // namespace cu
