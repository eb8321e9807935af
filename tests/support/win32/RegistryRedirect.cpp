#include "support/RegistryRedirect.h"

#include "platform/win32/WinApi.h"

#include <cstdlib>
#include <random>
#include <string>

namespace cu::test {
namespace {

HKEY CreateKey(HKEY parent, const std::wstring& name) {
    HKEY key = nullptr;
    if (::RegCreateKeyExW(parent, name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                          nullptr, &key, nullptr) != ERROR_SUCCESS)
        std::abort();
    return key;
}

} // namespace

// Both predefined trees of this process are remapped to keys under
// a fresh key of the user's own tree, removed at the end; other processes
// and the user's keys are untouched.
struct RegistryRedirect::State {
    std::wstring Base;
    HKEY User = nullptr;
    HKEY Machine = nullptr;
};

RegistryRedirect::RegistryRedirect(const std::filesystem::path&) : FState(new State) {
    std::random_device seed;
    FState->Base = L"Software\\ClientUpdater-test-" + std::to_wstring(seed()) + L"-" +
                   std::to_wstring(::GetCurrentProcessId());
    HKEY base = CreateKey(HKEY_CURRENT_USER, FState->Base);
    FState->User = CreateKey(base, L"HKEY_CURRENT_USER");
    FState->Machine = CreateKey(base, L"HKEY_LOCAL_MACHINE");
    ::RegCloseKey(base);
    if (::RegOverridePredefKey(HKEY_CURRENT_USER, FState->User) != ERROR_SUCCESS ||
        ::RegOverridePredefKey(HKEY_LOCAL_MACHINE, FState->Machine) != ERROR_SUCCESS)
        std::abort();
}

RegistryRedirect::~RegistryRedirect() {
    ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    ::RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    ::RegCloseKey(FState->User);
    ::RegCloseKey(FState->Machine);
    ::RegDeleteTreeW(HKEY_CURRENT_USER, FState->Base.c_str());
    ::RegDeleteKeyW(HKEY_CURRENT_USER, FState->Base.c_str());
}

} // namespace cu::test
