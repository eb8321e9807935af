#pragma once

// The UTF-16 copy of a secret (a password) that a system call takes, wiped
// when it goes, so it does not linger in freed memory.

#include "platform/win32/WideText.h"

#include <windows.h>

#include <string>
#include <string_view>

namespace cu {

class TSecretWideText {
public:
    explicit TSecretWideText(std::string_view utf8) : FText(Widen(utf8)) {}
    ~TSecretWideText() { ::SecureZeroMemory(FText.data(), FText.size() * sizeof(wchar_t)); }
    TSecretWideText(const TSecretWideText&) = delete;
    TSecretWideText& operator=(const TSecretWideText&) = delete;

    wchar_t* Data() { return FText.data(); }
    const wchar_t* CStr() const { return FText.c_str(); }
    size_t Size() const { return FText.size(); }

private:
    std::wstring FText;
};

} // namespace cu
