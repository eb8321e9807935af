#pragma once
// A signed release while an update takes it: the manifest accepted before
// anything changes, the paths it lets the update copy or delete, and the
// check of every staged copy against it before the commit.

#include "lib/ReleaseManifest.h"
#include "updater/UpdateTransaction.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace cu {

// A release's manifest and its signature file, as fetched.
struct TSignedManifest {
    std::string Manifest;
    std::string Signature;
};
// The signature file is one line of Base64; anything larger is not one.
inline constexpr size_t MaxSignatureBytes = 1024;

class TReleaseCheck {
public:
    // With a release key pinned on this machine: fetches the manifest, accepts
    // it (raising ENError for the user when it is missing or not to be
    // trusted) and remembers it for later runs. Without one: nothing, and
    // the update takes files unsigned as always.
    static std::unique_ptr<TReleaseCheck> Begin(const std::function<TSignedManifest()>& fetch);

    explicit TReleaseCheck(TReleaseManifest manifest);

    // Whether the release lists `key` ("\" or "/" between folders, a leading
    // separator or none, any letter case).
    bool Lists(std::string_view key) const;
    // Copies only what the release lists, deletes only what it no longer
    // does; a refused instruction is logged.
    bool Allows(TActionUpdate action, std::string_view key) const;
    // `staged` will hold the release's file `key` at the commit.
    void Expect(const std::string& staged, std::string_view key);
    // Raises ENError (so the update rolls back) unless every staged copy of
    // `changes` is expected and has its listed size and SHA-256; a copy that
    // differs is removed.
    void CheckStaged(const TUpdaterTransaction::TChanges& changes) const;

private:
    const TManifestFile* Find(std::string_view key) const;

    TReleaseManifest FManifest;
    std::map<std::string, size_t> FIndex;                   // normal key -> file
    std::map<std::string, std::string, TextLess> FExpected; // staged path -> key
};

} // namespace cu
