#pragma once

#include "platform/Exception.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cu {

// E_ABORT: the code transports give a lost connection to the server.
inline constexpr int32_t E_ABORT_CODE = static_cast<int32_t>(0x80004004u);

struct TIgnoreParam {
    std::string Code;
    std::string Param;
};

using TIgnoreParams = std::vector<TIgnoreParam>;

// The one exception class of the server layer and of the updater's own
// failures.
class ENError : public Exception {
public:
    ENError(std::string source, std::string msg, std::string info, int32_t code);
    ENError(const std::string& msg, const std::string& info);
    ~ENError() override = default;

    const char* ClassName() const noexcept override { return "ENError"; }

    // `FMsg`, or `Message` when `FMsg` is empty.
    const std::string& Msg() const { return FMsg.empty() ? Message : FMsg; }
    const std::string& Info() const { return FInfo; }
    const std::string& AlterMsg() const { return FInfo; }
    const std::string& Params() const { return FParams; }
    void SetParams(std::string params) { FParams = std::move(params); }
    int32_t Code() const { return FCode; }
    bool Ignorable() const { return FIgnorable; }
    const std::string& ResponseData() const { return FResponseData; }
    bool IsServerConnectionInvalid() const { return FCode == E_ABORT_CODE; }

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
