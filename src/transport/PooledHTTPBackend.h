#pragma once

#include "transport/HTTPClient.h"
#include "transport/TransferLimits.h"

namespace cu {

// A refused, reset or aborted connection (and other socket failures);
// `LastError` is the system error number, 0 when there is none.
class EfxSocketError : public EfxHttpError {
public:
    EfxSocketError(std::string message, int lastError, bool beforeAnswer = false)
        : EfxHttpError(std::move(message)), LastError(lastError), BeforeAnswer(beforeAnswer) {}
    const char* ClassName() const noexcept override { return "EfxSocketError"; }
    int LastError;
    // No byte of the answer had arrived.
    bool BeforeAnswer;
};

// An answer that is neither a success nor a redirect with a location: the
// message is the status line, the body is kept for the curious.
class EfxProtocolError : public EfxHttpError {
public:
    EfxProtocolError(std::string statusLine, int errorCode, std::string errorMessage)
        : EfxHttpError(std::move(statusLine)), ErrorCode(errorCode),
          ErrorMessage(std::move(errorMessage)) {}
    const char* ClassName() const noexcept override { return "EfxProtocolError"; }
    int ErrorCode;
    std::string ErrorMessage;
    std::string RetryAfter; // the answer's header, when it has one
};

// The default back end ("INDY"): a pool of keep-alive clients, one per
// concurrently running request.
IfxHttpLibPtr CreateIndyHttpLib(const TfxTlsSettings& Tls = {},
                                const TfxTransferLimits& Limits = {});

} // namespace cu
