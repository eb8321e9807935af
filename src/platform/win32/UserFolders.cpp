#include "platform/UserFolders.h"

#include "platform/Exception.h"
#include "platform/win32/WinApi.h"

#include <objbase.h>
#include <random>
#include <shlobj.h>

namespace cu {
namespace {

// A known folder of the current user, created when missing.
std::filesystem::path KnownFolder(REFKNOWNFOLDERID id, const char* what) {
    wchar_t* path = nullptr;
    const HRESULT hr = ::SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &path);
    std::wstring result = SUCCEEDED(hr) && path ? std::wstring(path) : std::wstring();
    ::CoTaskMemFree(path);
    if (FAILED(hr))
        throw Exception(std::string("No per-user ") + what +
                        " folder: " + win::ErrorText(static_cast<DWORD>(hr)));
    return std::filesystem::path(result);
}

} // namespace

std::filesystem::path UserDataDir() {
    return KnownFolder(FOLDERID_RoamingAppData, "application-data");
}

std::filesystem::path UserRuntimeDir() {
    return KnownFolder(FOLDERID_LocalAppData, "local application-data");
}

std::filesystem::path TempDir() {
    wchar_t buf[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, buf);
    if (n == 0 || n > MAX_PATH)
        throw Exception("No temporary folder: " + win::ErrorText(::GetLastError()));
    std::wstring dir(buf, n);
    while (dir.size() > 3 && (dir.back() == L'\\' || dir.back() == L'/'))
        dir.pop_back();
    return std::filesystem::path(dir);
}

std::filesystem::path CreatePrivateTempDir(const std::string& prefix) {
    // The user's temporary folder is closed to other users, and a new folder
    // inherits that; a name that exists already is never reused.
    const std::filesystem::path base = TempDir();
    std::random_device rd;
    for (int tries = 0; tries < 100; ++tries) {
        wchar_t suffix[16];
        swprintf(suffix, 16, L"%08x", static_cast<unsigned>(rd()));
        const std::filesystem::path dir = base / (Widen(prefix) + suffix);
        if (::CreateDirectoryW(win::LongPath(Narrow(dir.wstring())).c_str(), nullptr))
            return dir;
        if (::GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    throw Exception("Cannot create a temporary folder in " + Narrow(base.wstring()) + ": " +
                    win::ErrorText(::GetLastError()));
}

std::vector<std::filesystem::path> ListOwnTempDirs(const std::string& prefix) {
    // The user's temporary folder is closed to other users, so what lies in
    // it is the user's own; links (reparse points) are left out.
    std::vector<std::filesystem::path> out;
    const std::wstring wanted = Widen(prefix);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(TempDir(), ec)) {
        if (entry.path().filename().wstring().rfind(wanted, 0) != 0)
            continue;
        const DWORD attrs = ::GetFileAttributesW(entry.path().c_str());
        if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) &&
            !(attrs & FILE_ATTRIBUTE_REPARSE_POINT))
            out.push_back(entry.path());
    }
    return out;
}

} // namespace cu
