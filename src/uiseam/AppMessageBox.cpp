/*
 * Keeps the application title behind a lock; readers get a copy that later changes do not touch.
 */
#include "uiseam/AppMessageBox.h"

#include <mutex>

namespace cu {
namespace {

std::mutex GTitleLock;
std::string GTitle;

} // namespace

void SetAppTitle(const std::string& title) {
    std::lock_guard lock(GTitleLock);
    GTitle = title;
}

std::string AppTitle() {
    std::lock_guard lock(GTitleLock);
    return GTitle;
}

} // namespace cu
