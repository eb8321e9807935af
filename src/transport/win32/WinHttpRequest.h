#pragma once

// One request of the WINHTTP back end on an asynchronous session, waited for
// by the calling thread under the stall watch: a call that the watch's limit
// overtakes is given up and the request closed, whatever the system's own
// time-outs make of it. The system's workers may still call back after that,
// so what they touch lives until the handle's last notice.

#include "transport/TransferLimits.h"

#include <windows.h>
#include <winhttp.h>

#include <memory>
#include <string>

namespace cu {

class TfxCAFileCheck;

class TfxWinHttpRequest {
public:
    // Takes `request` (of a session opened WINHTTP_FLAG_ASYNC). With `check`,
    // the server of an https request is checked against the CA file once its
    // connection is set up, before any byte of the request leaves; `host` is
    // the name it must bear, `server` the URL messages name.
    TfxWinHttpRequest(HINTERNET request, const TfxCAFileCheck* check, std::string host,
                      std::string server);
    ~TfxWinHttpRequest();
    TfxWinHttpRequest(const TfxWinHttpRequest&) = delete;
    TfxWinHttpRequest& operator=(const TfxWinHttpRequest&) = delete;

    // For the calls that complete at once (headers, options, credentials).
    HINTERNET Handle() const;

    // Each returns false with the system's error as the last error. They
    // raise EfxAnswerStalled when the watch's limit passes first, and
    // EfxHttpError when the server's certificate was refused.
    bool Send(const std::string& body, TfxStallWatch& watch);
    bool Receive(TfxStallWatch& watch);
    bool Available(DWORD& bytes, TfxStallWatch& watch);
    // Up to `most` bytes; `data` then points at them, valid until the next call.
    bool Read(DWORD most, const char*& data, DWORD& got, TfxStallWatch& watch);

    // What the call and the system's notices share (opaque).
    struct TState;

private:
    template <class Call> bool Run(TfxStallWatch& watch, Call call);
    std::shared_ptr<TState> FState;
    std::string FServer;
};

} // namespace cu
