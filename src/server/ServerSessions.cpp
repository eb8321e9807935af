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

void TServerSessions::UseSigner(std::shared_ptr<const TSessionSigner> signer,
                                std::function<std::vector<std::string>()> logins) {
    std::lock_guard lock(FLock);
    FSigner = std::move(signer);
    FLogins = std::move(logins);
}

int64_t TServerSessions::NewId(const std::string& user) const {
    // Two signed sessions of one user may share an id; they are the same
    // session then, as nothing is kept per id but the user.
    if (FSigner)
        return FSigner->Issue(user, std::chrono::system_clock::now());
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
    std::unique_lock lock(FLock);
    auto it = FSessions.find(id);
    if (FSigner) {
        // Checked on every use, so an id ends with its lifetime or its user;
        // an id issued by another instance is learnt here.
        const auto signer = FSigner;
        const std::vector<std::string> candidates =
            it != FSessions.end() ? std::vector<std::string>{it->second.User} : FLogins();
        lock.unlock();
        const auto user = signer->Verify(id, candidates, std::chrono::system_clock::now());
        lock.lock();
        if (!user) {
            FSessions.erase(id);
            return std::nullopt;
        }
        if (FSessions.size() >= FMax && !FSessions.count(id))
            return user;
        FSessions[id] = {*user, std::chrono::steady_clock::now()};
        return user;
    }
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
