#pragma once
// The list of a release's files that its publisher signs: the text written
// beside the release and read back, as hostile input, before a file of the
// release is trusted.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cu {

struct TManifestFile {
    std::string Key; // relative path, "\" between folder parts
    int64_t Size = 0;
    uint32_t Crc = 0;   // CRC-32
    std::string Sha256; // 64 lower-case hex digits
};

struct TReleaseManifest {
    std::string Product;
    uint64_t Sequence = 0;            // rises from one release to the next
    std::chrono::sys_days Expires{};  // good through the end of this day (UTC)
    std::string SignedBy;             // Base64 of the public key that signs it
    std::string NextKey;              // Base64 of the key that signs later releases; may be empty
    std::vector<TManifestFile> Files; // in key order
};

// Beside the release's files; the signature file holds the Base64 form of
// the Ed25519 signature over the manifest's exact bytes.
inline constexpr const char* ManifestFileName = "release.manifest";
inline constexpr const char* ManifestSignatureName = "release.manifest.sig";
// The manifest's own files (a leading "\" allowed, any letter case), which
// are never program files of the release.
bool IsManifestKey(std::string_view key);
// Larger manifests are refused unread.
inline constexpr size_t MaxManifestBytes = size_t(32) << 20;

std::string FormatManifest(const TReleaseManifest& manifest);
// Raises `Exception` naming the line for anything but a well-formed
// manifest of at most MaxManifestBytes.
TReleaseManifest ParseManifest(std::string_view text);

// "YYYY-MM-DD".
std::string DayText(std::chrono::sys_days day);

} // namespace cu
