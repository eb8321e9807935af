#include "platform/Exception.h"
#include "server/ServerUsers.h"

#include <algorithm>
#include <sstream>
#include <string_view>

// A users file is either read whole or refused with a message naming the
// line; what was read answers logins without crashing.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    cu::TServerUsers users;
    std::istringstream in(text);
    try {
        users.Parse(in, "users");
    } catch (const cu::Exception& e) {
        if (e.Message.rfind("users:", 0) != 0)
            __builtin_trap();
        return 0;
    }
    users.AddNobody();
    for (const auto& login : users.Logins())
        users.Check(login, "ver3:00000000000000000000000000000000");
    const std::string_view whole(text);
    users.Check(whole.substr(0, 16), whole.substr(std::min<size_t>(16, whole.size()), 37));
    return 0;
}
