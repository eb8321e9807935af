/*
 * Keeps the list of logins with their password digests and checks logins against it. Load and
 * Parse append what a users file holds, AddNobody adds the anonymous user, and Reload replaces the
 * whole list. Readers share FLock and writers take it alone, so a check sees the list either
 * before or after a change.
 */
#include "server/ServerUsers.h"

#include "lib/Checksums.h"
#include "lib/StringUtils.h"
#include "platform/Exception.h"
#include "platform/TextCase.h"

#include <fstream>
#include <mutex>

namespace cu {
namespace {

// The 5 characters of the prefix and 32 hex digits make 37.
bool IsDigest(std::string_view d) {
    if (d.size() != 37 || !d.starts_with("ver3:"))
        return false;
    for (char c : d.substr(5))
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// Compares the whole length whatever the first difference, so the time of
// a refusal tells nothing about the stored digest.
bool SameDigest(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    unsigned diff = 0;
    // Differences are gathered with OR instead of returning early. Letter case is ignored, as
    // IsDigest accepts hex digits in both.
    for (size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned>(std::toupper(static_cast<unsigned char>(a[i])) ^
                                      std::toupper(static_cast<unsigned char>(b[i])));
    return diff == 0;
}

} // namespace

void TServerUsers::Load(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in)
        throw Exception("cannot read the users file " + file.string());
    Parse(in, file.string());
}

void TServerUsers::Parse(std::istream& in, const std::string& source) {
    // Collected apart and added only after the last line, so a bad line throws with the stored
    // list unchanged.
    std::vector<TUser> users;
    std::string line;
    for (int no = 1; std::getline(in, line); ++no) {
        const std::string text = Trim(line);
        if (text.empty() || text[0] == '#')
            continue;
        std::string digest;
        const std::string login = SplitStr(text, digest, '=');
        if (login.empty() || !IsDigest(digest))
            throw Exception(source + ":" + std::to_string(no) +
                            ": expected LOGIN=ver3:<32 hex digits>");
        users.push_back({login, digest});
    }
    std::unique_lock lock(FLock);
    FUsers.insert(FUsers.end(), users.begin(), users.end());
}

void TServerUsers::AddNobody() {
    std::unique_lock lock(FLock);
    // Search and insertion share one lock, so two callers cannot both add the user.
    for (const auto& u : FUsers)
        if (SameText(u.Login, "nobody"))
            return;
    FUsers.push_back({"nobody", PasswordHash("")});
}

size_t TServerUsers::Reload(const std::filesystem::path& file, bool allowNobody) {
    // The file is read into a separate object without holding this list's lock. If loading throws,
    // the old users stay in force.
    TServerUsers fresh;
    fresh.Load(file);
    if (allowNobody)
        fresh.AddNobody();
    std::unique_lock lock(FLock);
    FUsers = std::move(fresh.FUsers);
    return FUsers.size();
}

bool TServerUsers::Check(std::string_view login, std::string_view digest) const {
    std::shared_lock lock(FLock);
    bool ok = false;
    // The walk does not stop at a match, so for a login listed twice the last entry decides.
    for (const auto& u : FUsers)
        if (SameText(u.Login, login))
            ok = SameDigest(u.Digest, digest);
    return ok;
}

std::vector<std::string> TServerUsers::Logins() const {
    std::shared_lock lock(FLock);
    std::vector<std::string> logins;
    logins.reserve(FUsers.size());
    for (const auto& u : FUsers)
        logins.push_back(u.Login);
    return logins;
}

} // namespace cu
