#pragma once

// The proxy settings of the user's Internet settings, which the Windows
// run tests set as a workstation's administrator does.

#include "platform/win32/WideText.h"
#include "platform/win32/WinApi.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace cu::winrun {

// The user's Internet settings, as a workstation's administrator sets them,
// for the life of the object; what was there before comes back.
class TInternetSettings {
public:
    TInternetSettings(const std::string& proxy, const std::string& bypass) {
        Set(L"ProxyServer", proxy);
        Set(L"ProxyOverride", bypass);
    }
    ~TInternetSettings() {
        for (const wchar_t* name : {L"ProxyServer", L"ProxyOverride"})
            ::RegDeleteKeyValueW(HKEY_CURRENT_USER, Key, name);
        ::RegDeleteKeyValueW(HKEY_CURRENT_USER, Connections, L"DefaultConnectionSettings");
    }
    // The automatic configuration script, as the system's settings dialog
    // keeps it: a header, the flags, then the proxy, the bypass list and the
    // script's address, each after its length.
    void SetScript(const std::string& url) {
        std::string blob;
        const auto add = [&](uint32_t v) { blob.append(reinterpret_cast<const char*>(&v), 4); };
        add(0x46);
        add(1);
        add(0x1 | 0x4); // direct, and the script
        add(0);
        add(0);
        add(uint32_t(url.size()));
        blob += url;
        blob.append(32, '\0');
        EXPECT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, Connections, L"DefaultConnectionSettings",
                                    REG_BINARY, blob.data(), DWORD(blob.size())),
                  ERROR_SUCCESS);
    }
    void Set(const wchar_t* name, const std::string& value) {
        const std::wstring w = Widen(value);
        EXPECT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, Key, name, REG_SZ, w.c_str(),
                                    DWORD((w.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }

private:
    static constexpr const wchar_t* Key =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
    static constexpr const wchar_t* Connections =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
};

} // namespace cu::winrun
