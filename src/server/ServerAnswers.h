#pragma once

#include "platform/Exception.h"

#include <pugixml.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace cu {

// Error codes of this server's answers. 8 is the code clients treat as "log
// in again"; the rest are ours.
enum TServerErrorCode : int32_t {
    secBadRequest = 1,
    secLoginFailed = 2,
    secNotSupported = 3,
    secNotFound = 4,
    secJobCancelled = 5,
    secServerFault = 6,
    secSessionInvalid = 8,
    secIgnorable = 9,
};

// A task that cannot be answered with a result. `Yul` errors travel as a
// plain "YUL-NNNN text" answer, the others as "error:" + an ERROR element.
class ETaskError : public Exception {
public:
    ETaskError(int32_t code, std::string message, bool yul = false)
        : Exception(std::move(message)), Code(code), Yul(yul) {}
    const char* ClassName() const noexcept override { return "ETaskError"; }

    int32_t Code;
    bool Yul;
};

// The ERROR element with "code" and the message in CDATA.
std::string ErrorXml(int32_t code, const std::string& message);

// "error:" followed by an ERROR element with "code" and the message in CDATA.
std::string ErrorAnswer(int32_t code, const std::string& message);

// "error:" followed by an error the client may let pass: its ignore
// parameter, and one row of its ERROR-LIST, marked as one to let pass, per
// message (the first is the error's own message).
std::string IgnorableErrorAnswer(const std::vector<std::string>& messages);

// "YUL-" + four-digit code + " " + message.
std::string YulAnswer(int32_t code, const std::string& message);

// The answer of a task that failed inside the server (a file that vanished
// or could not be read, say).
std::string FaultAnswer(const std::exception& e);

// The answer text of a failed task.
std::string AnswerOf(const ETaskError& e);

// Compact XML text of one element (no declaration, no indentation).
std::string XmlText(const pugi::xml_node& node);

} // namespace cu
