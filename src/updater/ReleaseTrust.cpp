/*
 * Decides whether a release manifest may be used and keeps what that decision needs between runs.
 * The pin comes from the machine's registry or the client ini, and the remembered sequence and
 * keys come from the user's registry. AcceptManifest works on a state passed in by the caller and
 * does no storing itself: the caller loads the state, passes it through and saves it after
 * success. Refusals leave as ENError, after a log line.
 */
#include "updater/ReleaseTrust.h"

#include "lib/Base64.h"
#include "lib/Log.h"
#include "lib/MemIniFile.h"
#include "lib/ProductVars.h"
#include "nserver/ServerException.h"
#include "platform/Registry.h"
#include "platform/Signature.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace cu {
namespace {

// Per user, and across client versions: a release of an older version must
// not come back once the client's version, and with it RegistryRoot, moves.
std::string TrustKey() {
    return ProductRegistryRoot + "Updater\\Release";
}

[[noreturn]] void Refuse(const std::string& why) {
    WriteLog("Release refused: " + why);
    throw ENError(why, -1);
}

// The 32 bytes of a Base64 public key; empty when it is none.
std::string RawKey(const std::string& base64) {
    try {
        std::string raw = Base64Decode(base64);
        return raw.size() == 32 ? raw : std::string();
    } catch (const std::exception&) {
        return {};
    }
}

// A missing value reads as empty text, which the callers treat as "not set".
std::string ReadText(const TRegistry& reg, const char* name) {
    return reg.ValueExists(name) ? reg.ReadString(name) : std::string();
}

} // namespace

// The machine-wide value wins over the ini. An empty registry value counts as absent and falls
// through to the ini.
std::string PinnedReleaseKey() {
    TRegistry machine;
    machine.SetRootKey(TRegRoot::LocalMachine);
    machine.SetAccess(KEY_READ_MASK);
    if (machine.OpenKey(ProductRegistryRoot + "Updater", false)) {
        const std::string key = ReadText(machine, "ReleaseKey");
        if (!key.empty())
            return key;
    }
    if (ClientIniPath.empty())
        return {};
    return TMemIniFile(ClientIniPath).ReadString("UPDATE", "ReleaseKey", "");
}

// With no stored key the default state is returned: sequence 0 and no remembered keys, as on a
// first run.
TReleaseTrustState LoadReleaseTrust() {
    TReleaseTrustState state;
    TRegistry reg;
    reg.SetAccess(KEY_READ_MASK);
    if (!reg.OpenKey(TrustKey(), false))
        return state;
    const std::string sequence = ReadText(reg, "Sequence");
    if (!sequence.empty()) {
        const auto [end, ec] =
            std::from_chars(sequence.data(), sequence.data() + sequence.size(), state.Sequence);
        // The whole text must be a number: "12a" stops at "a" and throws. Going on with a default
        // of 0 instead would let an older release pass the sequence check.
        if (ec != std::errc() || end != sequence.data() + sequence.size())
            throw Exception("The last accepted release sequence in \"" + reg.CurrentPath() +
                            "\" is not a number: \"" + sequence + "\"");
    }
    state.PinnedKey = ReadText(reg, "PinnedKey");
    state.KeyInUse = ReadText(reg, "KeyInUse");
    state.NextKey = ReadText(reg, "NextKey");
    return state;
}

void SaveReleaseTrust(const TReleaseTrustState& state) {
    TRegistry reg;
    if (!reg.OpenKey(TrustKey(), true))
        throw Exception("Cannot open the registry key \"" + TrustKey() + "\" for writing");
    reg.WriteString("Sequence", std::to_string(state.Sequence));
    reg.WriteString("PinnedKey", state.PinnedKey);
    reg.WriteString("KeyInUse", state.KeyInUse);
    reg.WriteString("NextKey", state.NextKey);
}

// On a refusal `state` may already have been reset for a new pin, so the caller must store it only
// after a normal return.
TReleaseManifest AcceptManifest(std::string_view manifest, std::string_view signature,
                                const std::string& pinnedKey, TReleaseTrustState& state,
                                std::chrono::sys_days today) {
    if (RawKey(pinnedKey).empty())
        Refuse("Ключ выпусков (ReleaseKey) задан неверно: \"" + pinnedKey +
               "\" не открытый ключ Ed25519 в Base64.");
    // An administrator's new pin starts afresh: the pinned publisher's
    // releases count their own sequence.
    if (state.PinnedKey != pinnedKey)
        state = {0, pinnedKey, pinnedKey, {}};
    else if (state.KeyInUse.empty())
        state.KeyInUse = pinnedKey;
    // At most two keys are tried: the one in use and, during a rotation, the announced successor.
    std::vector<std::string> trusted{state.KeyInUse};
    if (!state.NextKey.empty() && state.NextKey != state.KeyInUse)
        trusted.push_back(state.NextKey);

    std::string rawSignature;
    try {
        // Text that does not decode leaves the signature empty and goes on to the verification
        // below, so the refusal is worded there with the others.
        rawSignature = Base64Decode(signature);
    } catch (const std::exception&) {
    }
    std::string signer;
    // The signature is checked over the manifest's exact bytes, before parsing; `signer` stays
    // empty when no trusted key fits.
    for (const std::string& key : trusted)
        if (VerifyEd25519(RawKey(key), manifest, rawSignature))
            signer = key;

    // Parsed even without a valid signer, but then only to word the refusal: SignedBy tells an
    // untrusted key from a signature that does not match. Nothing from an unverified manifest is
    // returned or put into `state`.
    TReleaseManifest m;
    try {
        m = ParseManifest(manifest);
    } catch (const std::exception& e) {
        if (signer.empty())
            Refuse("Подпись списка файлов выпуска не сходится: список или его подпись изменены.");
        Refuse(std::string("Список файлов выпуска не читается: ") + e.what());
    }
    if (signer.empty()) {
        if (std::find(trusted.begin(), trusted.end(), m.SignedBy) == trusted.end())
            Refuse("Список файлов выпуска подписан ключом, которому это рабочее место не "
                   "доверяет: " +
                   m.SignedBy + ".");
        Refuse("Подпись списка файлов выпуска не сходится: список или его подпись изменены.");
    }
    // The key named inside the manifest must also be the one that verified it, since the caller
    // logs SignedBy as the signer.
    if (m.SignedBy != signer)
        Refuse("Список файлов выпуска называет другой ключ подписи, чем тот, которым подписан.");
    // The expiry day itself still counts: a manifest that expires on 10 March is accepted that day
    // and refused on 11 March.
    if (today > m.Expires)
        Refuse("Срок действия списка файлов выпуска истёк " + DayText(m.Expires) + ".");
    // An equal sequence passes, so the same release can be installed again: after 7, another 7 is
    // accepted and 6 is refused.
    if (m.Sequence < state.Sequence)
        Refuse("Список файлов выпуска №" + std::to_string(m.Sequence) +
               " старше принятого ранее №" + std::to_string(state.Sequence) +
               ": сервер или папка отдают прежний выпуск.");

    // Reached only after every check. With A in use and B announced, a manifest signed by B makes
    // B the key in use, and A is no longer trusted. NextKey is taken from each accepted manifest,
    // so one that announces none withdraws an earlier announcement.
    state.Sequence = m.Sequence;
    state.KeyInUse = signer;
    state.NextKey = m.NextKey == signer ? std::string() : m.NextKey;
    return m;
}

} // namespace cu
