#pragma once

#include "lib/XMLNode.h"
#include "platform/Exception.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cu {

// E_ABORT: the code transports give a lost connection to the server.
inline constexpr int32_t E_ABORT_CODE = static_cast<int32_t>(0x80004004u);

// The code of a "YUL-" text: the four characters at `pos` as a number, -1
// when they are not one.
int32_t YulErrorCode(const std::string& text, size_t pos);

struct TIgnoreParam {
    std::string Code;
    std::string Param;
};

// The ignore parameters of a server error, in document order.
class TIgnoreParams : public std::vector<TIgnoreParam> {
public:
    // Reads the pairs below the first direct child "IGNORE_PARAMS" of `data`;
    // false (nothing added) when there is no such child.
    bool Load(const TXMLNode& data);
    // Appends an "ignore_exception" marker to `taskData` and returns it.
    static TXMLNode AssignParam(TXMLNode taskData, const std::string& code);
    static TXMLNode AssignParam(TXMLNode taskData, const std::string& code,
                                const std::string& param);
};

// The one exception class of the server layer and of the updater's own
// failures.
class ENError : public Exception {
public:
    ENError(std::string source, std::string msg, std::string info, int32_t code);
    ENError(const std::string& msg, const std::string& info);
    // Splits `msg` at "<ALTERMSG>" and "<EXINFO>" into message, alternative
    // message and parameters; `Message` keeps the whole text.
    ENError(const std::string& msg, int32_t code);
    ~ENError() override = default;

    // The plain formatted form: code 0 and no separate user message.
    static ENError Plain(std::string message);
    // Builds the exception from a server answer: error XML, or a "YUL-" text.
    static ENError CreateFromServerResult(const std::string& msg);

    const char* ClassName() const noexcept override { return "ENError"; }

    // `FMsg`, or `Message` when `FMsg` is empty.
    const std::string& Msg() const { return FMsg.empty() ? Message : FMsg; }
    const std::string& Info() const { return FInfo; }
    const std::string& AlterMsg() const { return FInfo; }
    const std::string& Params() const { return FParams; }
    void SetParams(std::string params) { FParams = std::move(params); }
    int32_t Code() const { return FCode; }
    bool Ignorable() const { return FIgnorable; }
    // Empty pointer when the exception never had ignore parameters.
    const std::shared_ptr<TIgnoreParams>& IgnoreParams() const { return FIgnoreParams; }
    const std::string& ResponseData() const { return FResponseData; }
    bool IsServerConnectionInvalid() const { return FCode == E_ABORT_CODE; }

    void AddIgnoreParam(const std::string& code, const std::string& param);
    // Writes ignore markers into a task document; nothing without a list.
    void AssignIgnoreParams(TXMLNode taskData, bool codeOnly) const;

protected:
    int32_t FCode = -1;
    std::string FMsg;
    std::string FInfo;
    std::string FParams;
    std::shared_ptr<TIgnoreParams> FIgnoreParams;
    bool FIgnorable = false;
    std::string FResponseData;
};

} // namespace cu
