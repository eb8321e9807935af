#pragma once

// The Windows API for the platform layer's Windows implementations, with the
// macros that would rename our own functions (DeleteFile, CopyFile, ...)
// taken away.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#undef DeleteFile
#undef CopyFile
#undef GetMessage
#undef SendMessage

#include "platform/win32/WideText.h"

#include <string>

namespace cu::win {

// The system's text for an error code, without the trailing line break.
std::string ErrorText(DWORD code);

// The absolute form of a path for the wide file functions: "/" turned into
// "\", "." and ".." resolved, and the "\\?\" prefix added so that paths
// longer than MAX_PATH work (for a share: "\\?\UNC\server\share\...").
std::wstring LongPath(const std::string& path);

// Closes a kernel handle on every way out of a scope.
class THandle {
public:
    THandle() = default;
    explicit THandle(HANDLE h) : FHandle(h) {}
    ~THandle() { Reset(); }
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;
    THandle(THandle&& other) noexcept : FHandle(other.Release()) {}
    THandle& operator=(THandle&& other) noexcept {
        if (this != &other) {
            Reset();
            FHandle = other.Release();
        }
        return *this;
    }

    HANDLE Get() const { return FHandle; }
    // Both INVALID_HANDLE_VALUE and null mean "no handle", since the API
    // returns either depending on the call.
    bool Valid() const { return FHandle != nullptr && FHandle != INVALID_HANDLE_VALUE; }
    explicit operator bool() const { return Valid(); }
    HANDLE Release() {
        HANDLE h = FHandle;
        FHandle = nullptr;
        return h;
    }
    void Reset(HANDLE h = nullptr) {
        if (Valid())
            ::CloseHandle(FHandle);
        FHandle = h;
    }

private:
    HANDLE FHandle = nullptr;
};

} // namespace cu::win
