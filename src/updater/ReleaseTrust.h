#pragma once
// Which publisher's releases this workstation installs: the key pinned by
// its administrator, what it remembers of the manifests it accepted, and the
// decision on a new manifest.

#include "lib/ReleaseManifest.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace cu {

// The release key pinned on this machine (Base64): the "ReleaseKey" value of
// the machine-wide updater key (the product's, for every client version),
// which an update of the client's files cannot replace, else "ReleaseKey" in
// the client ini's [UPDATE] section. Empty when
// neither names one: releases are then taken unsigned.
std::string PinnedReleaseKey();

// What the workstation remembers between runs, in the user's updater key of
// the product (for every client version).
struct TReleaseTrustState {
    uint64_t Sequence = 0; // highest accepted; lower ones are replays
    std::string PinnedKey; // the pin these keys descend from
    std::string KeyInUse;  // signed the last accepted manifest
    std::string NextKey;   // announced by it: accepted beside KeyInUse
};
TReleaseTrustState LoadReleaseTrust();
void SaveReleaseTrust(const TReleaseTrustState& state);

// Checks `manifest` (its exact bytes) and `signature` (the Base64 text of its
// signature file) against the pin and what `state` remembers, on the UTC day
// `today`: the signing key must be the one in use (the pin until a rotation)
// or the next one it announced, the signature must hold, the manifest must
// not have expired, and its sequence must not be lower than the last one
// accepted. Raises ENError with a message for the user otherwise; on
// success returns the manifest and moves `state` on (the caller stores it).
TReleaseManifest AcceptManifest(std::string_view manifest, std::string_view signature,
                                const std::string& pinnedKey, TReleaseTrustState& state,
                                std::chrono::sys_days today);

} // namespace cu
