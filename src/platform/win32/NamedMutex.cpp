#include "platform/NamedMutex.h"

#include "platform/win32/WinApi.h"

namespace cu {

// Kernel handles fit in 32 bits on every Windows (HandleToLong is lossless),
// so the shared declaration's int holds one.

std::string NamedMutex::FilePath(const std::string& name) {
    return name; // the kernel object itself bears the name
}

NamedMutex::CreateResult NamedMutex::Create(const std::string& name,
                                            std::unique_ptr<NamedMutex>& owner) {
    // Not inheritable: a program started while it is held must not hold it on.
    HANDLE h = ::CreateMutexW(nullptr, TRUE, Widen(name).c_str());
    if (h == nullptr)
        return CreateResult::Failed;
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(h);
        return CreateResult::AlreadyExists;
    }
    owner.reset(new NamedMutex(HandleToLong(h)));
    return CreateResult::Created;
}

bool NamedMutex::Exists(const std::string& name) {
    HANDLE h = ::OpenMutexW(MUTEX_ALL_ACCESS, FALSE, Widen(name).c_str());
    if (h != nullptr) {
        ::CloseHandle(h);
        return true;
    }
    // A mutex of a process with higher rights exists too, even though this
    // one may not open it.
    return ::GetLastError() == ERROR_ACCESS_DENIED;
}

void NamedMutex::Close() {
    if (FFd != -1) {
        HANDLE h = LongToHandle(FFd);
        ::ReleaseMutex(h);
        ::CloseHandle(h);
        FFd = -1;
    }
}

NamedMutex::~NamedMutex() {
    Close();
}

} // namespace cu
