/*
 * Closes the interface's windows through its slot, which may be empty.
 */
#include "ui/AllWindows.h"

#include "ui/UiSlot.h"

namespace cu {

void CloseAllWindows() {
    if (UiSlot<IAllWindows>::Installed())
        UiSlot<IAllWindows>::Get()->CloseAll();
}

} // namespace cu
