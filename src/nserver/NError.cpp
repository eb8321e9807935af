/*
 * Builds the server layer's exception either from separate parts or from one server text with
 * embedded markers. SplitMarkers cuts such a text into message, alternative message and
 * parameters, and the constructor that takes only a text and a code stores them.
 */
#include "nserver/NError.h"

namespace cu {
namespace {

struct TSplitMsg {
    std::string Msg, AlterMsg, Params;
};

// "<ALTERMSG>" separates the message from the alternative message and
// "<EXINFO>" starts the parameters; either marker may be absent.
TSplitMsg SplitMarkers(const std::string& text) {
    static const std::string kAlter = "<ALTERMSG>", kExInfo = "<EXINFO>";
    TSplitMsg r;
    std::string rest = text;
    const auto alter = text.find(kAlter);
    const bool hasAlter = alter != std::string::npos;
    if (hasAlter) {
        r.Msg = text.substr(0, alter);
        rest = text.substr(alter + kAlter.size());
    }
    // Searched only after the first marker: "A<ALTERMSG>B<EXINFO>C" gives A, B and C, while
    // "A<EXINFO>C" gives message A, parameters C and no alternative.
    const auto ex = rest.find(kExInfo);
    std::string head = rest;
    if (ex != std::string::npos) {
        head = rest.substr(0, ex);
        r.Params = rest.substr(ex + kExInfo.size());
    }
    (hasAlter ? r.AlterMsg : r.Msg) = std::move(head);
    return r;
}

} // namespace

ENError::ENError(std::string source, std::string msg, std::string info, int32_t code)
    : Exception(std::move(source)), FCode(code), FMsg(std::move(msg)), FInfo(std::move(info)) {}

ENError::ENError(const std::string& msg, const std::string& info) : ENError(msg, msg, info, -1) {}

// The base class receives the whole text, markers included; only the fields hold the split parts.
ENError::ENError(const std::string& msg, int32_t code) : Exception(msg), FCode(code) {
    TSplitMsg parts = SplitMarkers(msg);
    FMsg = std::move(parts.Msg);
    FInfo = std::move(parts.AlterMsg);
    FParams = std::move(parts.Params);
}

// Leaves FMsg empty so that Msg() falls back to the base message, and uses code 0, not the usual
// -1.
ENError ENError::Plain(std::string message) {
    return ENError(std::move(message), std::string(), std::string(), 0);
}

// The list is created on the first call, so a null pointer means that no parameter was added.
void ENError::AddIgnoreParam(const std::string& code, const std::string& param) {
    if (!FIgnoreParams)
        FIgnoreParams = std::make_shared<TIgnoreParams>();
    FIgnoreParams->push_back({code, param});
}

} // namespace cu
