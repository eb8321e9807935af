#include "platform/Environment.h"
#include "platform/win32/WideText.h"

#include <cstdlib>
#include <windows.h>

namespace cu {

std::optional<std::string> GetEnvironmentValue(const std::string& name) {
    if (const wchar_t* v = _wgetenv(Widen(name).c_str()))
        return Narrow(v);
    return std::nullopt;
}

// The C run-time keeps its own copy of the environment, which getenv reads;
// the process environment is what started programs inherit. Both are set.
// (The run-time's copy cannot hold an empty value: it drops the variable.)
void SetEnvironmentValue(const std::string& name, const std::string& value) {
    const std::wstring n = Widen(name), v = Widen(value);
    _wputenv_s(n.c_str(), v.c_str());
    SetEnvironmentVariableW(n.c_str(), v.c_str());
}

void RemoveEnvironmentValue(const std::string& name) {
    const std::wstring n = Widen(name);
    _wputenv_s(n.c_str(), L"");
    SetEnvironmentVariableW(n.c_str(), nullptr);
}

} // namespace cu
