#pragma once
// The publisher's side of signed releases, done offline with the server's
// program: an Ed25519 key pair, and the signed manifest of a release folder.

#include "lib/ReleaseManifest.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace cu {

// Makes a key pair and writes the private key to `file` (PEM, mode 0600;
// refused when the file exists). Returns the public key in Base64.
std::string NewSigningKey(const std::filesystem::path& file);

struct TSignRequest {
    std::filesystem::path Release;
    std::filesystem::path KeyFile;
    std::optional<uint64_t> Sequence; // none: one more than the manifest replaced
    int ValidDays = 365;
    std::string Product = "ClientUpdater release";
    std::string NextKey; // Base64 public key that will sign later releases
};

// Lists every file of the release with its size, CRC-32 and SHA-256, and
// writes the manifest and its signature into the release folder, each
// replacing the old one whole. Returns what it wrote.
TReleaseManifest SignRelease(const TSignRequest& request);

} // namespace cu
