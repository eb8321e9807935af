#include "server/ServerSessions.h"

#include "platform/Exception.h"
#include "platform/TextCase.h"

#include <openssl/rand.h>

namespace cu {
namespace {

int64_t RandomId() {
    uint64_t v = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&v), sizeof v) != 1)
        throw Exception("no random bytes for a session id");
    return static_cast<int64_t>(v >> 1);
}

} // namespace

int64_t TServerSessions::NewId() const {
    int64_t id = 0;
    while (id == 0 || FSessions.count(id))
        id = RandomId();
    return id;
}

bool TServerSessions::Close(int64_t id) {
    std::lock_guard lock(FLock);
    return FSessions.erase(id) > 0;
}

std::optional<std::string> TServerSessions::UserOf(int64_t id) {
    std::lock_guard lock(FLock);
    const auto it = FSessions.find(id);
    if (it == FSessions.end())
        return std::nullopt;
    const auto now = std::chrono::steady_clock::now();
    if (now - it->second.LastUsed > FIdleLimit) {
        FSessions.erase(it);
        return std::nullopt;
    }
    it->second.LastUsed = now;
    return it->second.User;
}

bool TServerSessions::HasUser(std::string_view user) {
    std::lock_guard lock(FLock);
    for (const auto& [id, s] : FSessions)
        if (SameText(s.User, user))
            return true;
    return false;
}

} // namespace cu
