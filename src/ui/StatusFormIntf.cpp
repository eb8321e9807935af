/*
 * Keeps one factory for status windows, shared by all threads, and calls it for each new window.
 */
#include "ui/StatusFormIntf.h"

#include "platform/Exception.h"

#include <mutex>

namespace cu {
namespace {

std::mutex FactoryLock;
TStatusFormFactory Factory;

} // namespace

void SetStatusFormFactory(TStatusFormFactory factory) {
    std::lock_guard<std::mutex> g(FactoryLock);
    Factory = std::move(factory);
}

std::shared_ptr<IStatusForm> CreateStatusForm(int32_t flags) {
    TStatusFormFactory f;
    {
        std::lock_guard<std::mutex> g(FactoryLock);
        // Copied under the lock but called outside it, so a factory may call SetStatusFormFactory
        // without deadlock.
        f = Factory;
    }
    if (!f)
        throw Exception("No user interface is installed for the status window");
    return f(flags);
}

} // namespace cu
