#pragma once

#include "nserver/SessionInterfaces.h"

#include <cstdint>

namespace cu {

// Reactions to server errors by code. The table is made on first use with
// the standard reactions (default, code 8, E_ABORT), except in design mode.
class TNServerErrorHandlers {
public:
    // A second reaction for the same code is a programming error and raises.
    static void RegisterHandler(int64_t code, TNServerResultHandlerProc handler);
    // The code's reaction, then the default one unless the error got handled.
    static void Handle(const INServerJobPtr& job, const INServerErrorPtr& error, bool& redo);
};

// The reaction for errors no code-specific reaction dealt with.
TNServerResultHandlerProc GetDefaultErrorHandler();
void SetDefaultErrorHandler(TNServerResultHandlerProc handler);

// The standard reactions, exposed for tests and for callers that reuse them.
void DefaultErrorReaction(const INServerJobPtr& job, const INServerErrorPtr& error, bool& redo);
void ReloginReaction(const INServerJobPtr& job, const INServerErrorPtr& error, bool& redo);
void ReconnectReaction(const INServerJobPtr& job, const INServerErrorPtr& error, bool& redo);

// The reconnect question.
inline constexpr const char* ReconnectQuestion =
    "Нет соединения с сервером приложений.\r\rПопробовать восстановить?";

} // namespace cu
