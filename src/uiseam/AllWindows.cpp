/*
 * Closes all windows through the installed interface, if there is one.
 */
#include "uiseam/AllWindows.h"

#include "uiseam/UiSlot.h"

namespace cu {

void CloseAllWindows() {
    if (UiSlot<IAllWindows>::Installed())
        UiSlot<IAllWindows>::Get()->CloseAll();
}

} // namespace cu
