#pragma once

#include "platform/Exception.h"

#include <memory>
#include <mutex>
#include <typeinfo>

namespace cu {

// The process-wide implementation of one user-interface interface `I` (the
// text or the Qt one), installed once at start. Each window or dialog
// interface has its own slot, so adding one touches no shared list.
template <class I> class UiSlot {
public:
    static void Install(std::shared_ptr<I> impl) {
        std::lock_guard lock(Lock());
        Impl() = std::move(impl);
    }

    // Raises when nothing was installed: a programming error, not a user one.
    static std::shared_ptr<I> Get() {
        std::lock_guard lock(Lock());
        if (!Impl())
            throw Exception(std::string("No user interface installed for ") + typeid(I).name());
        return Impl();
    }

    static bool Installed() {
        std::lock_guard lock(Lock());
        return Impl() != nullptr;
    }

private:
    static std::shared_ptr<I>& Impl() {
        static std::shared_ptr<I> impl;
        return impl;
    }
    static std::mutex& Lock() {
        static std::mutex lock;
        return lock;
    }
};

} // namespace cu
