#include "platform/InstanceChannel.h"

#include "platform/SessionEnd.h"
#include "platform/win32/WinApi.h"

#include <future>
#include <mutex>
#include <thread>

namespace cu {
namespace {

// Longer requests are cut: a request is a short word, never data.
constexpr size_t kMaxRequest = 4096;
// Marks our WM_COPYDATA requests among whatever else a window may be sent.
constexpr ULONG_PTR kRequestTag = 0x43555251; // "CURQ"

std::wstring ClassName(const std::string& name) {
    // Window class names end at 256 characters; the title keeps the full name.
    std::wstring cls = L"ClientUpdater.Instance:" + Widen(name);
    if (cls.size() > 255)
        cls = L"ClientUpdater.Instance#" + std::to_wstring(std::hash<std::string>{}(name));
    return cls;
}

UINT RegisteredMessage(const std::string& name) {
    return ::RegisterWindowMessageW(Widen(name).c_str());
}

// A hidden top-level window (message-only windows receive neither broadcasts
// nor the end of the session) on a thread of its own, pumping its messages
// until it is closed. `proc` gets the window's messages; `context` is kept
// in the window for it.
HWND StartWindowThread(const std::wstring& cls, const std::wstring& title, WNDPROC proc,
                       void* context, std::thread& thread) {
    std::promise<HWND> made;
    std::future<HWND> window = made.get_future();
    thread = std::thread([&made, cls, title, proc, context] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = proc;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = cls.c_str();
        ::RegisterClassExW(&wc); // fails harmlessly when this process has it already
        HWND hwnd = ::CreateWindowExW(WS_EX_TOOLWINDOW, cls.c_str(), title.c_str(), WS_POPUP, 0, 0,
                                      0, 0, nullptr, nullptr, wc.hInstance, nullptr);
        if (hwnd)
            ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(context));
        made.set_value(hwnd);
        if (!hwnd)
            return;
        MSG msg;
        while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    });
    HWND hwnd = window.get();
    if (!hwnd)
        thread.join();
    return hwnd;
}

} // namespace

struct TInstanceChannel::TThread {
    std::thread thread;
    HWND window = nullptr;
    UINT registered = 0;
    TOnRequest onRequest;

    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
        auto* self = reinterpret_cast<TThread*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (self && msg == self->registered && msg != 0) {
            self->onRequest(kRegisteredMessageRequest);
            return 0;
        }
        if (self && msg == WM_COPYDATA) {
            const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lp);
            if (!data || data->dwData != kRequestTag)
                return FALSE;
            const size_t n = std::min<size_t>(data->cbData, kMaxRequest);
            self->onRequest(std::string(static_cast<const char*>(data->lpData), n));
            return TRUE;
        }
        if (msg == WM_CLOSE) {
            ::DestroyWindow(hwnd);
            return 0;
        }
        if (msg == WM_DESTROY) {
            ::PostQuitMessage(0);
            return 0;
        }
        return ::DefWindowProcW(hwnd, msg, wp, lp);
    }
};

std::string TInstanceChannel::Address(const std::string& name) {
    return std::to_string(RegisteredMessage(name));
}

std::unique_ptr<TInstanceChannel> TInstanceChannel::Listen(const std::string& name,
                                                           TOnRequest onRequest) {
    const std::wstring cls = ClassName(name);
    if (::FindWindowW(cls.c_str(), nullptr))
        return nullptr; // another live process listens
    std::unique_ptr<TInstanceChannel> channel(new TInstanceChannel());
    channel->FPath = name;
    channel->FThread = std::make_unique<TThread>();
    TThread& t = *channel->FThread;
    t.registered = RegisteredMessage(name);
    t.onRequest = std::move(onRequest);
    t.window = StartWindowThread(cls, Widen(name), &TThread::Proc, &t, t.thread);
    if (!t.window)
        return nullptr;
    // The registered message must pass also when this process runs with
    // higher rights than the sender.
    ::ChangeWindowMessageFilterEx(t.window, t.registered, MSGFLT_ALLOW, nullptr);
    return channel;
}

void TInstanceChannel::Run() {
    // The window's thread pumps its own messages (StartWindowThread).
}

TInstanceChannel::~TInstanceChannel() {
    if (FThread && FThread->window) {
        ::PostMessageW(FThread->window, WM_CLOSE, 0, 0);
        FThread->thread.join();
    }
}

bool TInstanceChannel::Send(const std::string& name, const std::string& request) {
    HWND hwnd = ::FindWindowW(ClassName(name).c_str(), nullptr);
    if (!hwnd)
        return false;
    COPYDATASTRUCT data{};
    data.dwData = kRequestTag;
    data.cbData = static_cast<DWORD>(std::min(request.size(), kMaxRequest));
    data.lpData = const_cast<char*>(request.data());
    DWORD_PTR answer = 0;
    // A hung listener must not hang the sender with it.
    return ::SendMessageTimeoutW(hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                                 SMTO_ABORTIFHUNG | SMTO_BLOCK, 10000, &answer) != 0 &&
           answer == TRUE;
}

namespace {

std::mutex gSessionLock;
std::function<void()> gOnSessionEnd;
std::thread gSessionThread;

void EndSession() {
    // Marked here, not by the reaction: a main thread blocked in a question
    // must wake up before it can run anything.
    MarkSessionEnding();
    std::function<void()> reaction;
    {
        std::lock_guard guard(gSessionLock);
        reaction = gOnSessionEnd;
    }
    if (reaction)
        reaction();
}

LRESULT CALLBACK SessionProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_QUERYENDSESSION:
        return TRUE;
    case WM_ENDSESSION:
        if (wp) {
            EndSession();
            // The system may end the process as soon as this returns: the
            // program's orderly close, on its main thread, ends it instead.
            ::Sleep(INFINITE);
        }
        return 0;
    default:
        return ::DefWindowProcW(hwnd, msg, wp, lp);
    }
}

// A console program (the text interface) hears of the end of the session here.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    if (event != CTRL_CLOSE_EVENT && event != CTRL_LOGOFF_EVENT && event != CTRL_SHUTDOWN_EVENT)
        return FALSE;
    EndSession();
    ::Sleep(INFINITE);
    return TRUE;
}

} // namespace

void WatchSessionEnd(std::function<void()> onEnd) {
    std::lock_guard lock(gSessionLock);
    const bool first = !gOnSessionEnd;
    gOnSessionEnd = std::move(onEnd);
    if (!first)
        return;
    // Asked to end early, and not to be asked again, as the client's other
    // programs are.
    ::SetProcessShutdownParameters(0x3FF, SHUTDOWN_NORETRY);
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    if (StartWindowThread(kSessionWindowClass, L"", SessionProc, nullptr, gSessionThread))
        gSessionThread.detach(); // lives as long as the process
}

} // namespace cu
