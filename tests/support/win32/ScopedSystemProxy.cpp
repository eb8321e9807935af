#include "support/ScopedSystemProxy.h"

#include "platform/win32/WideText.h"
#include "platform/win32/WinApi.h"

namespace cu::test {
namespace {

const wchar_t* const Key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

void Clear() {
    for (const wchar_t* name : {L"ProxyServer", L"ProxyOverride"})
        ::RegDeleteKeyValueW(HKEY_CURRENT_USER, Key, name);
}

} // namespace

ScopedSystemProxy::ScopedSystemProxy(const std::string& value) {
    Clear();
    if (value.empty())
        return;
    const std::wstring w = Widen(value);
    ::RegSetKeyValueW(HKEY_CURRENT_USER, Key, L"ProxyServer", REG_SZ, w.c_str(),
                      DWORD((w.size() + 1) * sizeof(wchar_t)));
}

ScopedSystemProxy::~ScopedSystemProxy() {
    Clear();
}

} // namespace cu::test
