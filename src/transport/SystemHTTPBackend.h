#pragma once

#include "transport/HTTPClient.h"
#include "transport/TransferLimits.h"

namespace cu {

// A failed transfer: the message ends with CR, "Error code: " and the signed
// code of the failure.
class EfxSystemError : public EfxHttpError {
public:
    EfxSystemError(std::string message, int32_t errorCode, bool beforeAnswer = false)
        : EfxHttpError(std::move(message)), ErrorCode(errorCode), BeforeAnswer(beforeAnswer) {}
    const char* ClassName() const noexcept override { return "EfxSystemError"; }
    int32_t ErrorCode;
    // The connection ended before any byte of the answer arrived.
    bool BeforeAnswer;
};

// The "WINHTTP" back end: a fresh client per request, each call waited for
// as long as the stall watch allows, no redirects, no time-out while a task
// runs (only a stalled answer ends), identity content encoding.
IfxHttpLibPtr CreateWinHttpLib(const TfxTlsSettings& Tls = {},
                               const TfxTransferLimits& Limits = {});

} // namespace cu
