// The user's Internet settings: the "ProxyServer" value and its bypass list
// ("ProxyOverride"); where they name no proxy, the automatic configuration
// script or automatic detection the user turned on, resolved for the URL.
#include "platform/win32/WinApi.h"

#include <winhttp.h>

#include "lib/Log.h"
#include "platform/win32/WideText.h"
#include "transport/SystemProxy.h"

#include <memory>
#include <utility>

namespace cu {
namespace {

const wchar_t* const InternetSettings =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// A string value of the user's Internet settings; empty when missing, of
// another type, or longer than any proxy list needs to be.
std::string SettingText(const wchar_t* name) {
    wchar_t buffer[4096];
    DWORD size = sizeof buffer;
    DWORD type = 0;
    if (::RegGetValueW(HKEY_CURRENT_USER, InternetSettings, name, RRF_RT_REG_SZ, &type, buffer,
                       &size) != ERROR_SUCCESS)
        return {};
    return Narrow(std::wstring_view(buffer, size / sizeof(wchar_t)).substr(0, wcslen(buffer)));
}

struct TGlobalFree {
    void operator()(wchar_t* p) const { ::GlobalFree(p); }
};
using TGlobalText = std::unique_ptr<wchar_t, TGlobalFree>;

std::string Take(wchar_t*& text) {
    const TGlobalText owned(std::exchange(text, nullptr));
    return owned ? Narrow(owned.get()) : std::string();
}

struct TInternetClose {
    void operator()(void* h) const { ::WinHttpCloseHandle(h); }
};

// What the automatic configuration names for `url`, bypass applied.
std::string AutomaticProxy(const std::string& url) {
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG user{};
    if (!::WinHttpGetIEProxyConfigForCurrentUser(&user))
        return {};
    const std::string script = Take(user.lpszAutoConfigUrl);
    Take(user.lpszProxy);
    Take(user.lpszProxyBypass);
    if (script.empty() && !user.fAutoDetect)
        return {};
    const std::unique_ptr<void, TInternetClose> session(
        ::WinHttpOpen(L"ClientUpdater", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                      WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session)
        return {};
    WINHTTP_AUTOPROXY_OPTIONS options{};
    const std::wstring scriptUrl = Widen(script);
    if (!script.empty()) {
        options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = scriptUrl.c_str();
    } else {
        options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    options.fAutoLogonIfChallenged = TRUE;
    WINHTTP_PROXY_INFO info{};
    if (!::WinHttpGetProxyForUrl(session.get(), Widen(url).c_str(), &options, &info)) {
        WriteLog("HTTP transport: the automatic proxy configuration" +
                 (script.empty() ? std::string() : " \"" + script + "\"") +
                 " gave no proxy for this URL (error " + std::to_string(::GetLastError()) +
                 "); going direct");
        return {};
    }
    const std::string proxy = Take(info.lpszProxy);
    const std::string bypass = Take(info.lpszProxyBypass);
    if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY || ProxyBypassed(bypass, UrlHost(url)))
        return {};
    return proxy;
}

} // namespace

std::string SystemProxySetting(const std::string& url) {
    const std::string proxy = SettingText(L"ProxyServer");
    if (proxy.empty())
        return AutomaticProxy(url);
    if (ProxyBypassed(SettingText(L"ProxyOverride"), UrlHost(url)))
        return {};
    return proxy;
}

} // namespace cu
