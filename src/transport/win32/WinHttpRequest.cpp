/*
 * Turns asynchronous WinHTTP calls on one request into calls that block the caller. Run marks a
 * call as pending, starts it and sleeps on a condition variable, while OnNotice records the
 * outcome in the shared TState and wakes it. One reference to that state belongs to the handle's
 * context value, so its buffers outlive the object until the closing notice. Calls must follow one
 * another, since the state has room for a single outcome.
 */
#include "transport/win32/WinHttpRequest.h"

#include "transport/SystemHTTPBackend.h"
#include "transport/win32/CAFileCheck.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace cu {

// Lock guards Handle, Pending, Outcome, Error, Value and Refusal. Check and Host are set before
// the callback is registered and then only read, so they need no lock.
struct TfxWinHttpRequest::TState {
    std::mutex Lock;
    std::condition_variable Changed;
    HINTERNET Handle = nullptr; // null once closed
    bool Pending = false;
    DWORD Outcome = 0; // the notice that ended the last call
    DWORD Error = 0;
    DWORD Value = 0; // bytes available or read
    // What the system reads from or writes to after a call returns.
    std::string Body;
    // Never resized, so the address given to WinHTTP and to Read's caller stays valid.
    std::vector<char> Buffer = std::vector<char>(64 * 1024);
    // Not owned: it must live as long as notices can arrive. Null skips CheckServer.
    const TfxCAFileCheck* Check = nullptr;
    std::string Host;
    std::string Refusal;

    // The swap lets only one caller obtain the handle, so it is closed once. The lock is released
    // first because closing can bring notices, and OnNotice takes the same mutex.
    void Close() {
        HINTERNET h = nullptr;
        {
            std::lock_guard lock(Lock);
            std::swap(h, Handle);
        }
        if (h != nullptr)
            WinHttpCloseHandle(h);
    }

    void CheckServer(HINTERNET request) {
        std::string refusal;
        try {
            PCCERT_CONTEXT cert = nullptr;
            DWORD size = sizeof(cert);
            // A failed query still reaches Refusal, as a null certificate, so the checker decides
            // what that means.
            if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &cert, &size))
                cert = nullptr;
            const auto why = Check->Refusal(cert, Host);
            if (cert != nullptr)
                CertFreeCertificateContext(cert);
            if (!why)
                return;
            refusal = *why;
        } catch (const std::exception& e) {
            // An exception let through would reach the noexcept OnNotice and end the program, so a
            // check that fails this way counts as a refusal.
            refusal = std::string("the server's certificate cannot be checked: ") + e.what();
        }
        {
            // Stored before the handle is closed, so that when the cancelled call wakes Run the
            // reason is already there.
            std::lock_guard lock(Lock);
            Refusal = refusal;
            Changed.notify_all();
        }
        // Closed before this notice returns, the request sends nothing.
        Close();
    }
};

namespace {

using TStatePtr = std::shared_ptr<TfxWinHttpRequest::TState>;

void CALLBACK OnNotice(HINTERNET request, DWORD_PTR context, DWORD status, void* info,
                       DWORD length) noexcept {
    auto* owner = reinterpret_cast<TStatePtr*>(context);
    // The constructor registers the callback before it sets the context, so a notice may carry
    // none.
    if (owner == nullptr)
        return;
    if (status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
        delete owner; // the last notice of the handle
        return;
    }
    // This copy keeps the state alive when CheckServer closes the handle below and the closing
    // notice deletes the owner.
    const TStatePtr state = *owner;
    // Handled before the lock is taken, as CheckServer locks for itself. It ends no call, so
    // Pending stays set.
    if (status == WINHTTP_CALLBACK_STATUS_SENDING_REQUEST) {
        if (state->Check != nullptr)
            state->CheckServer(request);
        return;
    }
    std::lock_guard lock(state->Lock);
    switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
        break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
        state->Value = info != nullptr ? *static_cast<const DWORD*>(info) : 0;
        break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
        // For a finished read the count comes in `length`; `info` points to the data. Zero means
        // the end of the body.
        state->Value = length;
        break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
        state->Error =
            info != nullptr ? static_cast<const WINHTTP_ASYNC_RESULT*>(info)->dwError : 0;
        break;
    // Other notices only report progress and must not wake Run as if its call were done.
    default:
        return;
    }
    state->Outcome = status;
    state->Pending = false;
    state->Changed.notify_all();
}

} // namespace

TfxWinHttpRequest::TfxWinHttpRequest(HINTERNET request, const TfxCAFileCheck* check,
                                     std::string host, std::string server)
    : FState(std::make_shared<TState>()), FServer(std::move(server)) {
    FState->Handle = request;
    FState->Check = check;
    FState->Host = std::move(host);
    const DWORD notices = WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES |
                          WINHTTP_CALLBACK_FLAG_SEND_REQUEST;
    // A heap copy of the shared pointer, handed to the handle and deleted by its closing notice.
    auto* owner = new TStatePtr(FState);
    auto context = reinterpret_cast<DWORD_PTR>(owner);
    if (WinHttpSetStatusCallback(request, OnNotice, notices, 0) ==
            WINHTTP_INVALID_STATUS_CALLBACK ||
        !WinHttpSetOption(request, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof(context))) {
        // Saved before the clean-up can overwrite it. The context was not set, so OnNotice cannot
        // delete `owner` and it is freed here.
        const DWORD error = GetLastError();
        delete owner;
        FState->Close();
        throw EfxSystemError("WinHTTP error " + std::to_string(error) +
                                 " (WinHttpSetStatusCallback)\rError code: " +
                                 std::to_string(static_cast<int32_t>(HRESULT_FROM_WIN32(error))),
                             static_cast<int32_t>(HRESULT_FROM_WIN32(error)));
    }
}

TfxWinHttpRequest::~TfxWinHttpRequest() {
    FState->Close();
}

HINTERNET TfxWinHttpRequest::Handle() const {
    std::lock_guard lock(FState->Lock);
    return FState->Handle;
}

// Begins a call and waits for its notice, or for the watch's limit.
template <class Call> bool TfxWinHttpRequest::Run(TfxStallWatch& watch, Call call) {
    TState& s = *FState;
    const HINTERNET h = Handle();
    if (h == nullptr) {
        SetLastError(ERROR_WINHTTP_OPERATION_CANCELLED);
        return false;
    }
    {
        std::lock_guard lock(s.Lock);
        // Set before the call starts, because the notice may come before call(h) returns; setting
        // it afterwards would wait for a notice already gone.
        s.Pending = true;
    }
    if (!call(h)) {
        // A call that fails at once brings no completion notice, so Pending is cleared here. With
        // a refusal stored, control goes on to the throw below.
        const DWORD error = GetLastError();
        std::lock_guard lock(s.Lock);
        s.Pending = false;
        if (s.Refusal.empty()) {
            SetLastError(error);
            return false;
        }
    }
    std::unique_lock lock(s.Lock);
    while (s.Pending && s.Refusal.empty()) {
        const auto wait = watch.NextWait();
        // No value means no limit: sleep until a notice or a refusal.
        if (!wait) {
            s.Changed.wait(lock);
            continue;
        }
        if (wait->count() > 0 && s.Changed.wait_for(lock, *wait) == std::cv_status::no_timeout)
            continue;
        // Pending is tested again because the notice may arrive just as the wait runs out. If the
        // watch has not expired, the loop asks it for a new wait.
        if (s.Pending && watch.CheckExpired()) {
            // Close locks the same mutex, so holding it here would deadlock.
            lock.unlock();
            s.Close();
            throw EfxAnswerStalled(watch.StallMessage(FServer));
        }
    }
    if (!s.Refusal.empty()) {
        // Whatever the system made of the closed request, nothing of it counts.
        const std::string refusal = s.Refusal;
        lock.unlock();
        s.Close();
        throw EfxHttpError("HTTPS: " + refusal + " (" + FServer + ")");
    }
    if (s.Outcome == WINHTTP_CALLBACK_STATUS_REQUEST_ERROR) {
        // The last error is kept per thread, so the code recorded by the notice is set again on
        // the caller's thread.
        SetLastError(s.Error);
        return false;
    }
    return true;
}

bool TfxWinHttpRequest::Send(const std::string& body, TfxStallWatch& watch) {
    // WinHTTP may read the body after WinHttpSendRequest returns, so it is copied into the state,
    // which outlives the caller's string.
    FState->Body = body;
    return Run(watch, [&](HINTERNET h) {
        const auto length = static_cast<DWORD>(FState->Body.size());
        void* data = FState->Body.empty() ? WINHTTP_NO_REQUEST_DATA : FState->Body.data();
        return WinHttpSendRequest(h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, data, length, length, 0) !=
               FALSE;
    });
}

bool TfxWinHttpRequest::Receive(TfxStallWatch& watch) {
    return Run(watch, [](HINTERNET h) { return WinHttpReceiveResponse(h, nullptr) != FALSE; });
}

bool TfxWinHttpRequest::Available(DWORD& bytes, TfxStallWatch& watch) {
    if (!Run(watch, [](HINTERNET h) { return WinHttpQueryDataAvailable(h, nullptr) != FALSE; }))
        return false;
    std::lock_guard lock(FState->Lock);
    bytes = FState->Value;
    return true;
}

bool TfxWinHttpRequest::Read(DWORD most, const char*& data, DWORD& got, TfxStallWatch& watch) {
    std::vector<char>& buffer = FState->Buffer;
    // A request for 100000 bytes is cut to 65536, so callers must go by `got` and read again for
    // the rest.
    most = std::min<DWORD>(most, static_cast<DWORD>(buffer.size()));
    if (!Run(watch, [&](HINTERNET h) {
            return WinHttpReadData(h, buffer.data(), most, nullptr) != FALSE;
        }))
        return false;
    std::lock_guard lock(FState->Lock);
    got = FState->Value;
    data = buffer.data();
    return true;
}

} // namespace cu
