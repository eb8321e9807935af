/*
 * Turns system error codes into UTF-8 messages and UTF-8 paths into absolute, prefixed wide paths,
 * using the wide API with Widen and Narrow at the borders.
 */
#include "platform/win32/WinApi.h"

#include <vector>

namespace cu::win {

std::string ErrorText(DWORD code) {
    wchar_t* buf = nullptr;
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::wstring text = n > 0 && buf ? std::wstring(buf, n) : std::wstring();
    if (buf)
        ::LocalFree(buf);
    // A message made only of these characters ends up empty and gets the numeric text below.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' ||
                             text.back() == L'.'))
        text.pop_back();
    if (text.empty())
        return "system error " + std::to_string(code);
    return Narrow(text);
}

std::wstring LongPath(const std::string& path) {
    std::wstring w = Widen(path);
    if (w.empty())
        return w;
    for (auto& c : w)
        if (c == L'/')
            c = L'\\';
    // Going on would let the share branch match the prefix's own backslashes and add a second
    // prefix.
    if (w.starts_with(L"\\\\?\\"))
        return w;
    // GetFullPathNameW resolves "." and "..", which the prefixed form would
    // take literally, and makes a relative path absolute.
    std::vector<wchar_t> buf(w.size() + MAX_PATH);
    for (;;) {
        const DWORD n =
            ::GetFullPathNameW(w.c_str(), static_cast<DWORD>(buf.size()), buf.data(), nullptr);
        if (n == 0)
            return w;
        // On success n leaves out the terminator, so it is below the buffer size; otherwise it is
        // the size needed, and the loop grows the buffer and asks again.
        if (n < buf.size()) {
            w.assign(buf.data(), n);
            break;
        }
        buf.resize(n + 1);
    }
    if (w.starts_with(L"\\\\.\\"))
        return w; // devices keep their own form
    if (w.starts_with(L"\\\\"))
        return L"\\\\?\\UNC\\" + w.substr(2);
    return L"\\\\?\\" + w;
}

} // namespace cu::win
