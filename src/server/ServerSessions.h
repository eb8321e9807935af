#pragma once

#include "server/SessionSigner.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cu {

// Open sessions by id. Ids are random 63-bit numbers, so one client cannot
// guess another's; an idle session expires, and when too many are open the
// least recently used one is closed to make room (a flood of anonymous
// logins must not exhaust memory).
class TServerSessions {
public:
    explicit TServerSessions(std::chrono::seconds idleLimit = std::chrono::hours(24),
                             size_t maxSessions = 100000)
        : FIdleLimit(idleLimit), FMax(maxSessions) {}

    // From now on ids are signed: any instance with the same secret and
    // users accepts them, and they end only when their lifetime does (a
    // logout here cannot reach the other instances). `logins` lists the
    // users an id may belong to.
    void UseSigner(std::shared_ptr<const TSessionSigner> signer,
                   std::function<std::vector<std::string>()> logins);

    // The new session's id; `onClosed` learns the id of a session closed to
    // make room.
    template <typename F> int64_t Open(const std::string& user, F onClosed);
    // Closes the session; false when there was none.
    bool Close(int64_t id);
    // The session's user, refreshing its idle time; nothing for an unknown
    // or expired id.
    std::optional<std::string> UserOf(int64_t id);
    bool HasUser(std::string_view user);
    // Ids of the sessions closed because they were idle too long.
    template <typename F> void ExpireIdle(F onClosed);

private:
    struct TSession {
        std::string User;
        std::chrono::steady_clock::time_point LastUsed;
    };
    std::mutex FLock;
    std::map<int64_t, TSession> FSessions;
    std::chrono::seconds FIdleLimit;
    size_t FMax;
    std::shared_ptr<const TSessionSigner> FSigner;
    std::function<std::vector<std::string>()> FLogins;

    int64_t NewId(const std::string& user) const;
};

template <typename F> int64_t TServerSessions::Open(const std::string& user, F onClosed) {
    std::lock_guard lock(FLock);
    if (FSessions.size() >= FMax && !FSessions.empty()) {
        auto oldest = FSessions.begin();
        for (auto it = FSessions.begin(); it != FSessions.end(); ++it)
            if (it->second.LastUsed < oldest->second.LastUsed)
                oldest = it;
        onClosed(oldest->first);
        FSessions.erase(oldest);
    }
    const int64_t id = NewId(user);
    FSessions[id] = {user, std::chrono::steady_clock::now()};
    return id;
}

template <typename F> void TServerSessions::ExpireIdle(F onClosed) {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(FLock);
    for (auto it = FSessions.begin(); it != FSessions.end();) {
        if (now - it->second.LastUsed > FIdleLimit) {
            onClosed(it->first);
            it = FSessions.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace cu
