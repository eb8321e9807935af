/*
 * Packs an hour, a random number and a keyed check value into one positive 64-bit id, and later
 * finds the login that fits it. Issue builds the id and Verify takes it apart again, both calling
 * Mac over the same fields, so a change to the layout or to Mac makes ids already handed out fail.
 * The constructor checks the secret's length and the lifetime, and FromFile goes through it after
 * reading the file. Only the secret and the lifetime are kept, and both calls are const.
 */
#include "server/SessionSigner.h"

#include "platform/Exception.h"
#include "platform/TextCase.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <fstream>
#include <sstream>

namespace cu {
namespace {

constexpr int HourBits = 10, NonceBits = 13, MacBits = 40;
constexpr uint64_t MacMask = (uint64_t(1) << MacBits) - 1;
constexpr uint32_t NonceMask = (1u << NonceBits) - 1;
constexpr int64_t HourTags = int64_t(1) << HourBits;
// Shorter secrets are too easy to guess from ids seen on the wire.
constexpr size_t MinSecret = 16;

int64_t HourOf(TSessionSigner::TTime t) {
    return std::chrono::duration_cast<std::chrono::hours>(t.time_since_epoch()).count();
}

} // namespace

TSessionSigner::TSessionSigner(std::string secret, std::chrono::hours lifetime)
    : FSecret(std::move(secret)), FLifetime(lifetime) {
    // FSecret is checked because `secret` has already been moved from.
    if (FSecret.size() < MinSecret)
        throw Exception("the session secret must be at least " + std::to_string(MinSecret) +
                        " bytes");
    // Verify sees ages of 0 to 1023 hours and allows the lifetime plus one, so 1022 is the largest
    // lifetime whose limit still fits.
    if (FLifetime.count() < 1 || FLifetime.count() >= HourTags - 1)
        throw Exception("the session lifetime must be 1 to " + std::to_string(HourTags - 2) +
                        " hours");
}

TSessionSigner TSessionSigner::FromFile(const std::filesystem::path& file,
                                        std::chrono::hours lifetime) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::perms mode = fs::status(file, ec).permissions();
    if (ec)
        throw Exception("cannot read the session secret file " + file.string());
    if ((mode & fs::perms::others_read) != fs::perms::none)
        throw Exception("the session secret file " + file.string() +
                        " must not be readable by others (chmod 600, or 640 for a service group)");
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in)
        throw Exception("cannot read the session secret file " + file.string());
    std::string secret = std::move(text).str();
    // A trailing line end is an editor's, not part of the secret.
    while (!secret.empty() && (secret.back() == '\n' || secret.back() == '\r'))
        secret.pop_back();
    try {
        return TSessionSigner(std::move(secret), lifetime);
    } catch (const Exception& e) {
        // The constructor knows no file, so its message gets the name here.
        throw Exception(file.string() + ": " + e.Message);
    }
}

// The hour takes eight bytes, high byte first, and the nonce two, so the login starts at byte 10.
// Hour 490000 gives 00 00 00 00 00 07 7A 10. Upper-casing makes spellings of a login that differ
// in case share a value.
uint64_t TSessionSigner::Mac(int64_t hour, uint32_t nonce, std::string_view login) const {
    std::string data;
    for (int i = 7; i >= 0; --i)
        data += static_cast<char>((static_cast<uint64_t>(hour) >> (i * 8)) & 0xFF);
    data += static_cast<char>(nonce >> 8);
    data += static_cast<char>(nonce & 0xFF);
    data += UpperCaseText(login);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!HMAC(EVP_sha256(), FSecret.data(), static_cast<int>(FSecret.size()),
              reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest, &len))
        throw Exception("cannot compute a session id");
    uint64_t mac = 0;
    for (int i = 0; i < 8; ++i)
        mac = (mac << 8) | digest[i];
    // Of the eight bytes gathered, the mask keeps the last five, digest[3] to digest[7].
    return mac & MacMask;
}

int64_t TSessionSigner::Issue(std::string_view login, TTime now) const {
    uint32_t nonce = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&nonce), sizeof nonce) != 1)
        throw Exception("no random bytes for a session id");
    nonce &= NonceMask;
    const int64_t hour = HourOf(now);
    const uint64_t id = (static_cast<uint64_t>(hour % HourTags) << (NonceBits + MacBits)) |
                        (static_cast<uint64_t>(nonce) << MacBits) | Mac(hour, nonce, login);
    // An id of 0 means "no session" to clients; the chance is 2^-63.
    return id == 0 ? Issue(login, now) : static_cast<int64_t>(id);
}

std::optional<std::string>
TSessionSigner::Verify(int64_t id, const std::vector<std::string>& logins, TTime now) const {
    if (id <= 0)
        return std::nullopt;
    const uint64_t v = static_cast<uint64_t>(id);
    const int64_t tag = static_cast<int64_t>(v >> (NonceBits + MacBits));
    const uint32_t nonce = static_cast<uint32_t>(v >> MacBits) & NonceMask;
    const uint64_t mac = v & MacMask;
    // The one hour within the lifetime (plus an hour of clock skew between
    // instances) that carries this tag.
    const int64_t current = HourOf(now) + 1;
    // Finds the latest hour not after `current` with this tag. With the clock at hour 490005 and
    // tag 528, current is 490006, the remainder is 6 and the hour is 490000. Adding HourTags
    // before the second % keeps the remainder from being negative.
    const int64_t hour = current - ((current - tag) % HourTags + HourTags) % HourTags;
    if (current - hour > FLifetime.count() + 1)
        return std::nullopt;
    // The id does not name its login, so each candidate is tried; the result has the spelling
    // found in `logins`.
    for (const auto& login : logins)
        if (Mac(hour, nonce, login) == mac)
            return login;
    return std::nullopt;
}

} // namespace cu
