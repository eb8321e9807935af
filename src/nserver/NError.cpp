#include "nserver/NError.h"

namespace cu {

ENError::ENError(std::string source, std::string msg, std::string info, int32_t code)
    : Exception(std::move(source)), FCode(code), FMsg(std::move(msg)), FInfo(std::move(info)) {}

ENError::ENError(const std::string& msg, const std::string& info) : ENError(msg, msg, info, -1) {}

} // namespace cu
