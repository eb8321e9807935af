#pragma once

#include <filesystem>
#include <istream>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace cu {

// Who may log in. The file holds digests ("ver3:" + MD5), never passwords:
// the digest is what clients send, so the server need not know more.
class TServerUsers {
public:
    // Reads "LOGIN=ver3:HEX" lines; blank lines and "#" comments are skipped.
    // A malformed line raises `Exception` naming the file and line.
    void Load(const std::filesystem::path& file);
    // The same for text read from `in`; `source` names it in messages.
    void Parse(std::istream& in, const std::string& source);
    // Adds "nobody" with the digest of the empty password unless the file
    // already names it.
    void AddNobody();
    // Replaces every user with those of the file (and "nobody" when
    // allowed) while logins go on. A file that cannot be read raises and
    // leaves the users as they were. Returns how many users there are now.
    size_t Reload(const std::filesystem::path& file, bool allowNobody);

    // True when the login exists and the digest is its own. Both failures
    // look the same from outside.
    bool Check(std::string_view login, std::string_view digest) const;
    std::vector<std::string> Logins() const;

private:
    struct TUser {
        std::string Login;
        std::string Digest;
    };
    mutable std::shared_mutex FLock;
    std::vector<TUser> FUsers;
};

} // namespace cu
