/*
 * Holds an update to the signed release when a release key is pinned. Begin fetches the manifest,
 * has it accepted against the remembered trust state and stores the new state before it hands out
 * a TReleaseCheck. During the update, Allows filters instructions by the manifest's index, and
 * Expect notes which release file each staged path stands for. CheckStaged joins the two before
 * the commit, so a staged copy needs its Expect call first.
 */
#include "updater/ReleaseCheck.h"

#include "lib/Checksums.h"
#include "lib/Log.h"
#include "platform/Exception.h"
#include "platform/PathText.h"
#include "platform/TextCase.h"
#include "updater/ReleaseTrust.h"

#include <algorithm>

namespace cu {
namespace {

// Gives both sides of a lookup one spelling: "/Bin/app.dll" becomes "\BIN\APP.DLL" and then
// "BIN\APP.DLL". Only one leading separator is dropped. The index and Find must both go through
// here, or listed files would not be found.
std::string NormalKey(std::string_view key) {
    std::string normal = UpperCaseText(key);
    std::replace(normal.begin(), normal.end(), '/', '\\');
    return !normal.empty() && normal.front() == '\\' ? normal.substr(1) : normal;
}

std::chrono::sys_days TodayUtc() {
    return std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
}

} // namespace

// A null result means no key is pinned, and then nothing is fetched.
std::unique_ptr<TReleaseCheck> TReleaseCheck::Begin(const std::function<TSignedManifest()>& fetch) {
    const std::string pinned = PinnedReleaseKey();
    if (pinned.empty())
        return nullptr;
    WriteLog("Release key pinned: " + pinned + "; fetching the release manifest");
    TSignedManifest fetched;
    try {
        fetched = fetch();
    } catch (const EAbort&) {
        // EAbort passes through unchanged, so that an abort is not turned into the fetch error
        // reported below.
        throw;
    } catch (const std::exception& e) {
        RaiseLogged(std::string("Не удалось получить подписанный список файлов выпуска (") +
                    ManifestFileName + "): " + e.what());
    }
    TReleaseTrustState state = LoadReleaseTrust();
    TReleaseManifest m =
        AcceptManifest(fetched.Manifest, fetched.Signature, pinned, state, TodayUtc());
    // Reached only when AcceptManifest did not throw, so a refused manifest leaves the stored
    // state as it was. The state is stored before any file is checked: an update that fails later
    // still keeps this sequence as the lower limit for the next run.
    SaveReleaseTrust(state);
    WriteLog("Release manifest accepted: signed by " + m.SignedBy + ", sequence " +
             std::to_string(m.Sequence) + ", expires " + DayText(m.Expires) + ", " +
             std::to_string(m.Files.size()) + " files" +
             (m.NextKey.empty() ? std::string() : ", next key " + m.NextKey));
    return std::make_unique<TReleaseCheck>(std::move(m));
}

// The index holds positions in FManifest.Files, so that list must stay unchanged afterwards. If
// two entries normalise to the same key, emplace keeps the first.
TReleaseCheck::TReleaseCheck(TReleaseManifest manifest) : FManifest(std::move(manifest)) {
    for (size_t i = 0; i < FManifest.Files.size(); ++i)
        FIndex.emplace(NormalKey(FManifest.Files[i].Key), i);
}

const TManifestFile* TReleaseCheck::Find(std::string_view key) const {
    const auto it = FIndex.find(NormalKey(key));
    return it == FIndex.end() ? nullptr : &FManifest.Files[it->second];
}

bool TReleaseCheck::Lists(std::string_view key) const {
    return Find(key) != nullptr;
}

// Only a copy of an unlisted file and a delete of a listed one are refused; any other action
// passes.
bool TReleaseCheck::Allows(TActionUpdate action, std::string_view key) const {
    const bool listed = Lists(key);
    if (action == actCopy && !listed)
        WriteLog("Not copied: " + std::string(key) + " is not in the signed release");
    else if (action == actDelete && listed)
        WriteLog("Not deleted: " + std::string(key) + " is in the signed release");
    else
        return true;
    return false;
}

// A second call for the same staged path replaces the earlier key.
void TReleaseCheck::Expect(const std::string& staged, std::string_view key) {
    FExpected[staged] = std::string(key);
}

// Stops at the first copy that fails, leaving the later ones unchecked; the exception is what
// keeps the caller from committing. Deletes have no staged content and are skipped.
void TReleaseCheck::CheckStaged(const TUpdaterTransaction::TChanges& changes) const {
    for (const auto& [staged, action] : changes) {
        if (action != actCopy)
            continue;
        const auto expected = FExpected.find(staged);
        const TManifestFile* listed =
            expected == FExpected.end() ? nullptr : Find(expected->second);
        if (!listed)
            RaiseLogged("Файл \"" + staged + "\" не входит в подписанный выпуск.");
        const TFileDigest digest = FileSha256(PathOf(staged));
        if (digest.Size != listed->Size || digest.Sha256 != listed->Sha256) {
            // Unlike a download cut off, this copy is of no use to a later run.
            try {
                RemoveStagedFile(staged);
            } catch (const std::exception& e) {
                // A failed removal is only logged, so the refusal below is still the error the
                // caller gets.
                WriteLog(std::string("Cannot remove the refused copy: ") + e.what());
            }
            RaiseLogged("Файл \"" + expected->second +
                        "\" не совпадает с подписанным списком файлов выпуска: он изменён "
                        "после подписи или подменён.");
        }
    }
    WriteLog("Staged files match the signed release");
}

} // namespace cu
