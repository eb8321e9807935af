#include "platform/Exception.h"
#include "server/ServerUsers.h"

#include <sstream>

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
    users.Check(text.substr(0, 16), text.substr(16, 37));
    return 0;
}
