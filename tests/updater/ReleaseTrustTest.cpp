/*
 * Checks which signed release manifests a workstation accepts and what it remembers afterwards. A
 * manifest is built, formatted to text and signed with a throwaway key, then handed to
 * AcceptManifest with the pinned key and a TReleaseTrustState. That state carries the accepted
 * sequence and the keys from one call to the next, so the order of calls matters in the rotation
 * test. The last test covers where the pin is looked up and how the state is stored.
 */
#include "updater/ReleaseTrust.h"
#include "lib/ProductVars.h"
#include "nserver/ServerException.h"
#include "platform/Registry.h"
#include "support/RegistrySandbox.h"
#include "support/TestReleaseKey.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace cu;
using namespace cu::test;
using namespace std::chrono;

namespace {

// A fixed day passed in place of the clock, so the expiry cases and the date in their message stay
// the same whenever the tests run.
const sys_days Today = sys_days(year(2026) / 12 / 18);

// Names the signer's public key inside the manifest but does not sign it: the caller signs the
// formatted text, since the signature covers those exact bytes.
TReleaseManifest Manifest(const TTestReleaseKey& by, uint64_t sequence, sys_days expires,
                          const std::string& next = "") {
    TReleaseManifest m;
    m.Product = "test release";
    m.Sequence = sequence;
    m.Expires = expires;
    m.SignedBy = by.Public;
    m.NextKey = next;
    m.Files.push_back({"MainController.exe", 12, 345, std::string(64, 'a')});
    return m;
}

// The message AcceptManifest refuses with; "" when it accepts.
std::string Refusal(const std::string& text, const std::string& signature,
                    const std::string& pinned, TReleaseTrustState& state) {
    // Only ENError counts as a refusal; another exception type escapes and fails the test. The
    // state is the caller's own, so changes made by an acceptance remain visible.
    try {
        AcceptManifest(text, signature, pinned, state, Today);
        return {};
    } catch (const ENError& e) {
        return e.Message;
    }
}

} // namespace

TEST(ReleaseTrust, EachUntrustworthyManifestIsRefusedWithItsReason) {
    const TTestReleaseKey publisher, other;
    const std::string good = FormatManifest(Manifest(publisher, 5, Today + days(30)));
    std::string altered = good;
    // The text keeps its length and only one bit differs from what was signed.
    altered[altered.find("MainController.exe") - 2] ^= 1; // one digit of the SHA-256
    const std::string byOther = FormatManifest(Manifest(other, 5, Today + days(30)));
    // One day before Today, hence 2026-12-17 in the expected message; a manifest expiring on Today
    // itself is still accepted.
    const std::string expired = FormatManifest(Manifest(publisher, 5, Today - days(1)));
    const std::string lastDay = FormatManifest(Manifest(publisher, 5, Today));
    const std::string older = FormatManifest(Manifest(publisher, 4, Today + days(30)));
    // Apart from the rows about signatures, the texts are correctly signed, even the garbage, so
    // that the refusal comes from the fault named in the row. Sequence 5 after an accepted 5
    // passes, because a workstation may meet the same release again; 4 after 5 is refused.
    struct Case {
        const char* What;
        std::string Text, Signature, Pinned;
        uint64_t Accepted; // sequence accepted before
        std::string Says;  // "" for accepted
    } cases[] = {
        {"a good one", good, publisher.Sign(good), publisher.Public, 0, ""},
        {"the same release again", good, publisher.Sign(good), publisher.Public, 5, ""},
        {"its last day", lastDay, publisher.Sign(lastDay), publisher.Public, 0, ""},
        {"changed after signing", altered, publisher.Sign(good), publisher.Public, 0,
         "Подпись списка файлов выпуска не сходится"},
        {"a signature that is not Base64", good, "not*base64", publisher.Public, 0,
         "Подпись списка файлов выпуска не сходится"},
        {"no signature", good, "", publisher.Public, 0,
         "Подпись списка файлов выпуска не сходится"},
        {"not a manifest", "garbage\n", publisher.Sign("garbage\n"), publisher.Public, 0,
         "Список файлов выпуска не читается"},
        {"signed by a key not pinned", byOther, other.Sign(byOther), publisher.Public, 0,
         "которому это рабочее место не доверяет: " + other.Public},
        {"expired", expired, publisher.Sign(expired), publisher.Public, 0,
         "Срок действия списка файлов выпуска истёк 2026-12-17"},
        {"replayed after a newer one", older, publisher.Sign(older), publisher.Public, 5,
         "№4 старше принятого ранее №5"},
        {"a pin that is no key", good, publisher.Sign(good), "AAAA", 0,
         "Ключ выпусков (ReleaseKey) задан неверно"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TReleaseTrustState state;
        state.Sequence = c.Accepted;
        // The state must belong to the same pin that is passed in. Under a different pin the
        // sequence counts afresh, as the rotation test shows, and the replayed manifest would no
        // longer be refused.
        state.PinnedKey = c.Pinned;
        const std::string refusal = Refusal(c.Text, c.Signature, c.Pinned, state);
        if (c.Says.empty()) {
            EXPECT_EQ(refusal, "");
            // The accepted rows all carry sequence 5, whether the state started at 0 or at 5.
            EXPECT_EQ(state.Sequence, 5u);
            EXPECT_EQ(state.KeyInUse, publisher.Public);
        } else {
            EXPECT_NE(refusal.find(c.Says), std::string::npos) << refusal;
            // A refused manifest must not move the sequence, or a bad one with a high number could
            // block later genuine releases.
            EXPECT_EQ(state.Sequence, c.Accepted);
        }
    }
}

// A manifest names the next key; releases signed by either are taken until
// one signed by the new key arrives, and then only the new key's.
TEST(ReleaseTrust, RotationMovesToTheAnnouncedKey) {
    const TTestReleaseKey first, second, third;
    TReleaseTrustState state;
    // The pin stays the first key throughout, even after the second takes over: the move to a new
    // key lives in the state, not in the pin.
    auto accept = [&](const TTestReleaseKey& by, uint64_t seq, const std::string& next = "") {
        const std::string text = FormatManifest(Manifest(by, seq, Today + days(9), next));
        return Refusal(text, by.Sign(text), first.Public, state);
    };
    EXPECT_NE(accept(second, 1), "") << "not announced yet";
    EXPECT_EQ(accept(first, 1, second.Public), "");
    EXPECT_EQ(state.NextKey, second.Public);
    EXPECT_EQ(accept(first, 2, second.Public), "") << "the old key still signs";
    // The first manifest signed by the announced key completes the move. It names no next key
    // itself, so NextKey becomes empty.
    EXPECT_EQ(accept(second, 3), "");
    EXPECT_EQ(state.KeyInUse, second.Public);
    EXPECT_EQ(state.NextKey, "");
    // Sequence 4 is newer than the accepted 3, so only the key can be the reason for this refusal.
    EXPECT_NE(accept(first, 4).find("не доверяет"), std::string::npos) << "retired";
    EXPECT_NE(accept(third, 4).find("не доверяет"), std::string::npos);
    // An administrator pins a new key: its publisher counts afresh.
    const std::string text = FormatManifest(Manifest(third, 1, Today + days(9)));
    // Sequence 1 is below the accepted 3 and passes only because the pin has changed.
    EXPECT_EQ(Refusal(text, third.Sign(text), third.Public, state), "");
    EXPECT_EQ(state.KeyInUse, third.Public);
    EXPECT_EQ(state.Sequence, 1u);
}

// The machine-wide pin wins over the client ini's; the user's state comes
// back as it was stored.
TEST(ReleaseTrust, PinAndStateLiveInTheRegistryAndIni) {
    RegistrySandbox box;
    const std::string savedRoot = ProductRegistryRoot, savedIni = ClientIniPath;
    ProductRegistryRoot = "\\Software\\Orvant\\ClientUpdater\\";
    ClientIniPath = (box.Dir / "Yul2Clnt.ini").string();
    EXPECT_EQ(PinnedReleaseKey(), "");
    // The temporary stream closes at the end of this statement, so the ini is complete on disk
    // before the next lookup. That lookup must notice a file which was not there the first time.
    std::ofstream(ClientIniPath) << "[UPDATE]\r\nReleaseKey=from-the-ini\r\n";
    EXPECT_EQ(PinnedReleaseKey(), "from-the-ini");
    {
        TRegistry machine;
        machine.SetRootKey(TRegRoot::LocalMachine);
        ASSERT_TRUE(machine.OpenKey(ProductRegistryRoot + "Updater", true));
        machine.WriteString("ReleaseKey", "from-the-machine");
    }
    // The ini still holds its own key here, so this shows precedence and not just a second source.
    EXPECT_EQ(PinnedReleaseKey(), "from-the-machine");

    // With nothing stored yet, loading gives sequence 0 instead of failing.
    EXPECT_EQ(LoadReleaseTrust().Sequence, 0u);
    // The largest 64-bit unsigned value: storing it as a signed or narrower number would not bring
    // it back intact.
    SaveReleaseTrust({18446744073709551615ull, "pin", "in use", "next"});
    const TReleaseTrustState back = LoadReleaseTrust();
    EXPECT_EQ(back.Sequence, 18446744073709551615ull);
    EXPECT_EQ(back.PinnedKey, "pin");
    EXPECT_EQ(back.KeyInUse, "in use");
    EXPECT_EQ(back.NextKey, "next");
    // Both paths are process-wide, so they are put back for the tests that follow.
    ProductRegistryRoot = savedRoot;
    ClientIniPath = savedIni;
}
