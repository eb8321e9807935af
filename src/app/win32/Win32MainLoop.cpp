/*
 * Runs functions on the thread that created the loop. post() puts a function into a locked queue
 * and posts WM_RUN_POSTED to a message-only window, whose procedure drains the queue, so whichever
 * message loop is running on that thread serves it. send() builds on post() and waits for the end;
 * run() dispatches messages until quit() sets a flag, while pump() dispatches what is waiting and
 * returns.
 */
#include "app/win32/Win32MainLoop.h"

#include <windows.h>

#include <deque>
#include <exception>
#include <future>
#include <mutex>
#include <stdexcept>

namespace cu {
namespace {

constexpr UINT WM_RUN_POSTED = WM_APP + 1;

class TWin32MainLoop : public IMainLoop {
public:
    TWin32MainLoop() : FThread(GetCurrentThreadId()) {
        WNDCLASSW cls{};
        cls.lpfnWndProc = WndProc;
        cls.hInstance = GetModuleHandleW(nullptr);
        cls.lpszClassName = L"ClientUpdaterMainLoop";
        RegisterClassW(&cls); // a second loop finds the class registered
        FWindow = CreateWindowExW(0, cls.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  cls.hInstance, nullptr);
        if (FWindow == nullptr)
            throw std::runtime_error("Cannot create the main-thread message window");
        SetWindowLongPtrW(FWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~TWin32MainLoop() override { DestroyWindow(FWindow); }

    void pump() override {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // Seen by run(), not by a pump inside it.
                PostQuitMessage(static_cast<int>(msg.wParam));
                // Going on would fetch the WM_QUIT just posted again, without end.
                break;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // Covers work whose wake-up message was not fetched, as when WM_QUIT ended the loop above.
        RunQueue();
    }

    void post(std::function<void()> fn) override {
        {
            std::lock_guard lock(FLock);
            FQueue.push_back(std::move(fn));
        }
        PostMessageW(FWindow, WM_RUN_POSTED, 0, 0);
    }

    void send(std::function<void()> fn) override {
        // On the loop's own thread, queueing and waiting would deadlock: the thread that drains
        // the queue would be the one waiting.
        if (GetCurrentThreadId() == FThread) {
            fn();
            return;
        }
        // A packaged_task can only be moved, while std::function needs something it can copy,
        // hence the shared_ptr.
        auto task = std::make_shared<std::packaged_task<void()>>(std::move(fn));
        auto done = task->get_future();
        post([task] { (*task)(); });
        // Blocks until the function has run, and rethrows here what it threw.
        done.get();
    }

    void run() override {
        for (;;) {
            {
                std::lock_guard lock(FLock);
                if (FQuit) {
                    // Cleared on the way out, so the loop can be run again; a quit() made before
                    // run() ends that run at once.
                    FQuit = false;
                    return;
                }
            }
            MSG msg;
            const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
            if (got == 0 || got == -1)
                return;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }

    void quit() override {
        {
            std::lock_guard lock(FLock);
            FQuit = true;
        }
        // Wakes GetMessage; the flag ends the loop.
        PostMessageW(FWindow, WM_NULL, 0, 0);
    }

private:
    // Takes one function at a time under the lock and runs it unlocked, so that it may itself call
    // post(). What it posts runs in this same pass, and the later wake-up message then finds the
    // queue empty.
    void RunQueue() {
        for (;;) {
            std::function<void()> fn;
            {
                std::lock_guard lock(FLock);
                if (FQueue.empty())
                    return;
                fn = std::move(FQueue.front());
                FQueue.pop_front();
            }
            RunPosted(fn);
        }
    }

    static LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_RUN_POSTED) {
            auto* self = reinterpret_cast<TWin32MainLoop*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
            if (self != nullptr)
                self->RunQueue();
            return 0;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }

    const DWORD FThread;
    HWND FWindow = nullptr;
    std::mutex FLock;
    std::deque<std::function<void()>> FQueue;
    bool FQuit = false;
};

} // namespace

std::shared_ptr<IMainLoop> CreateWin32MainLoop() {
    return std::make_shared<TWin32MainLoop>();
}

} // namespace cu
