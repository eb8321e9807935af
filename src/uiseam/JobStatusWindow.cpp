/*
 * Gets status windows from the installed factory and raises without one.
 */
#include "uiseam/JobStatusWindow.h"

#include "uiseam/UiSlot.h"

namespace cu {

std::shared_ptr<IStatusForm> CreateStatusForm(int32_t flags) {
    return UiSlot<IStatusFormFactory>::Get()->CreateStatusForm(flags);
}

} // namespace cu
