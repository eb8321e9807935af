#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cu {

// Session ids that every update-server instance holding the same secret can
// check on its own, so instances behind one proxy share sessions without
// sharing memory. The id is the client's 63-bit session number:
//   10 bits  hour of issue, modulo 1024
//   13 bits  random, telling apart sessions of one user in one hour
//   40 bits  HMAC-SHA256 over the full hour, the random bits and the login
// An id is good for `lifetime` after its hour, for a login that still
// exists; nothing else about it is stored anywhere.
class TSessionSigner {
public:
    using TTime = std::chrono::system_clock::time_point;

    TSessionSigner(std::string secret, std::chrono::hours lifetime);
    // Reads the secret from a file that others (beyond owner and group)
    // cannot read;
    // raises `Exception` naming the file (never its content) otherwise.
    static TSessionSigner FromFile(const std::filesystem::path& file, std::chrono::hours lifetime);

    int64_t Issue(std::string_view login, TTime now) const;
    // The login among `logins` that the id was issued to; nothing for a
    // forged, foreign or expired id.
    std::optional<std::string> Verify(int64_t id, const std::vector<std::string>& logins,
                                      TTime now) const;

private:
    uint64_t Mac(int64_t hour, uint32_t nonce, std::string_view login) const;

    std::string FSecret;
    std::chrono::hours FLifetime;
};

} // namespace cu
