#include "support/ChildProcesses.h"

#include "platform/win32/WinApi.h"

#include <tlhelp32.h>
#include <vector>

namespace cu::test {

void KillChild(int pid) {
    const win::THandle h(
        ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid)));
    if (!h)
        return;
    ::TerminateProcess(h.Get(), 9);
    ::WaitForSingleObject(h.Get(), INFINITE);
}

void WaitForStartedChildren() {
    // Windows keeps no list of a process's children: the snapshot names the
    // processes whose parent is this one.
    const win::THandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot)
        return;
    std::vector<win::THandle> children;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL ok = ::Process32FirstW(snapshot.Get(), &entry); ok;
         ok = ::Process32NextW(snapshot.Get(), &entry)) {
        if (entry.th32ParentProcessID != ::GetCurrentProcessId())
            continue;
        if (HANDLE h = ::OpenProcess(SYNCHRONIZE, FALSE, entry.th32ProcessID))
            children.emplace_back(h);
    }
    for (const win::THandle& child : children)
        ::WaitForSingleObject(child.Get(), INFINITE);
}

} // namespace cu::test
