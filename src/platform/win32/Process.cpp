#include "platform/Process.h"

#include "platform/CommandLine.h"
#include "platform/Exception.h"
#include "platform/win32/WinApi.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

namespace cu {
namespace {

// Children started here keep their handle until WaitForChild takes their exit
// code: without it the id could name another process by then.
std::mutex gChildrenLock;
std::map<int, HANDLE> gChildren;

} // namespace

// Kernel handles fit in 32 bits on every Windows (HandleToLong is lossless),
// so the shared declaration's int holds one.

std::unique_ptr<ProcessHandle> ProcessHandle::Open(int pid) {
    if (pid <= 0)
        return nullptr;
    HANDLE h = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                             static_cast<DWORD>(pid));
    if (h == nullptr)
        return nullptr;
    // A process that has ended stays open to whoever still holds a handle of
    // it: that is not a process to wait for any more.
    if (::WaitForSingleObject(h, 0) == WAIT_OBJECT_0) {
        ::CloseHandle(h);
        return nullptr;
    }
    return std::unique_ptr<ProcessHandle>(new ProcessHandle(HandleToLong(h)));
}

ProcessHandle::WaitResult ProcessHandle::Wait(int timeoutMs) {
    if (FFd == -1)
        return WaitResult::Failed;
    const DWORD r = ::WaitForSingleObject(LongToHandle(FFd),
                                          timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
    if (r == WAIT_OBJECT_0)
        return WaitResult::Ended;
    return r == WAIT_TIMEOUT ? WaitResult::TimedOut : WaitResult::Failed;
}

void ProcessHandle::Close() {
    if (FFd != -1) {
        ::CloseHandle(LongToHandle(FFd));
        FFd = -1;
    }
}

ProcessHandle::~ProcessHandle() {
    Close();
}

int StartProcess(const std::string& exe, const std::string& params) {
    // The program's own path comes first, quoted; the parameter string follows
    // as given, for the program to split by its own rules.
    std::wstring line = L"\"" + Widen(exe) + L"\"";
    if (!params.empty())
        line += L" " + Widen(params);
    std::vector<wchar_t> buf(line.begin(), line.end());
    buf.push_back(L'\0');
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // No handle is inherited, so no mutex or file of ours stays held by it.
    if (!::CreateProcessW(win::LongPath(exe).c_str(), buf.data(), nullptr, nullptr, FALSE, 0,
                          nullptr, nullptr, &si, &pi))
        return 0;
    ::CloseHandle(pi.hThread);
    const int pid = static_cast<int>(pi.dwProcessId);
    std::lock_guard lock(gChildrenLock);
    if (auto it = gChildren.find(pid); it != gChildren.end())
        ::CloseHandle(it->second);
    gChildren[pid] = pi.hProcess;
    return pid;
}

int WaitForChild(int pid) {
    HANDLE h = nullptr;
    {
        std::lock_guard lock(gChildrenLock);
        auto it = gChildren.find(pid);
        if (it == gChildren.end())
            return -1;
        h = it->second;
        gChildren.erase(it);
    }
    win::THandle process(h);
    DWORD code = 0;
    if (::WaitForSingleObject(h, INFINITE) != WAIT_OBJECT_0 || !::GetExitCodeProcess(h, &code))
        return -1;
    return static_cast<int>(code);
}

int CurrentProcessId() {
    return static_cast<int>(::GetCurrentProcessId());
}

std::vector<std::string> ProgramArguments(int, char**) {
    // The program's path ends at its closing quote, or else at the first
    // blank, as the system reads it; the rest is the parameter string.
    const std::wstring_view line = ::GetCommandLineW();
    size_t i = 0;
    if (!line.empty() && line[0] == L'"') {
        i = line.find(L'"', 1);
        i = i == std::wstring_view::npos ? line.size() : i + 1;
    } else {
        while (i < line.size() && line[i] != L' ' && line[i] != L'\t')
            ++i;
    }
    return SplitCommandLine(Narrow(line.substr(i)));
}

namespace {

bool StreamSet(DWORD id) {
    HANDLE h = ::GetStdHandle(id);
    return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetFileType(h) != FILE_TYPE_UNKNOWN;
}

// Points a standard stream left unset at the console, for both the system
// and the C library.
void OpenOnConsole(DWORD id, const wchar_t* device, std::FILE* stream) {
    if (StreamSet(id))
        return;
    HANDLE h =
        ::CreateFileW(device, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return;
    ::SetStdHandle(id, h);
    std::FILE* reopened = nullptr;
    ::_wfreopen_s(&reopened, device, stream == stdin ? L"r" : L"w", stream);
}

} // namespace

void AttachParentConsole() {
    if (StreamSet(STD_OUTPUT_HANDLE) && StreamSet(STD_ERROR_HANDLE))
        return;
    if (!::AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    OpenOnConsole(STD_INPUT_HANDLE, L"CONIN$", stdin);
    OpenOnConsole(STD_OUTPUT_HANDLE, L"CONOUT$", stdout);
    OpenOnConsole(STD_ERROR_HANDLE, L"CONOUT$", stderr);
}

std::string ExecutableName(const std::string& program) {
    return program + ".exe";
}

std::string ExecutablePath() {
    std::vector<wchar_t> buf(MAX_PATH);
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0)
            throw Exception("Cannot find the path of the running executable: " +
                            win::ErrorText(::GetLastError()));
        if (n < buf.size()) {
            std::wstring path(buf.data(), n);
            if (path.starts_with(L"\\\\?\\UNC\\"))
                path = L"\\\\" + path.substr(8);
            else if (path.starts_with(L"\\\\?\\"))
                path = path.substr(4);
            return Narrow(path);
        }
        buf.resize(buf.size() * 2);
    }
}

void SleepMs(int ms) {
    ::Sleep(ms < 0 ? 0 : static_cast<DWORD>(ms));
}

bool IsTerminal(int stdStream) {
    static const DWORD ids[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    if (stdStream < 0 || stdStream > 2)
        return false;
    // A console answers for its mode; pipes, files and the null device do not.
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(ids[stdStream]), &mode) != 0;
}

} // namespace cu
