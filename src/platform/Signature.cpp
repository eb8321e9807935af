/*
 * Checks Ed25519 signatures and computes SHA-256 digests through a table of crypto library
 * functions. The signature check is a single call on a complete message, whereas a digest runs
 * from the constructor through any number of Update calls to Final, all on one context owned by
 * the object. Library failures during hashing raise.
 */
#include "platform/Signature.h"

#include "platform/CryptoCalls.h"
#include "platform/Exception.h"

namespace cu {
namespace {

using TMdCtx = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

TMdCtx NewMdCtx(const TCryptoCalls& c) {
    return TMdCtx(c.MdCtxNew(), c.MdCtxFree);
}

} // namespace

bool VerifyEd25519(std::string_view publicKey, std::string_view message,
                   std::string_view signature) {
    // A wrong length is an ordinary mismatch and returns false; an exception below means that the
    // check could not be set up.
    if (publicKey.size() != 32 || signature.size() != 64)
        return false;
    const TCryptoCalls& c = CryptoCalls();
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        c.PkeyNewRawPublic(EVP_PKEY_ED25519, nullptr,
                           reinterpret_cast<const unsigned char*>(publicKey.data()),
                           publicKey.size()),
        c.PkeyFree);
    TMdCtx ctx = NewMdCtx(c);
    // The digest argument is null because Ed25519 does its own hashing.
    if (!key || !ctx || c.DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        throw Exception("Ed25519 is not available from the crypto library");
    // Compared with 1 because errors can be negative, which would otherwise count as true.
    return c.DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                          signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

struct TSha256::TState {
    // Must stay declared before Ctx, whose initialiser uses it.
    const TCryptoCalls& Calls = CryptoCalls();
    TMdCtx Ctx = NewMdCtx(Calls);
};

TSha256::TSha256() : FState(std::make_unique<TState>()) {
    const TCryptoCalls& c = FState->Calls;
    if (!FState->Ctx || c.DigestInit(FState->Ctx.get(), c.Sha256(), nullptr) != 1)
        throw Exception("SHA-256 is not available from the crypto library");
}

TSha256::~TSha256() = default;

void TSha256::Update(const void* data, size_t size) {
    if (FState->Calls.DigestUpdate(FState->Ctx.get(), data, size) != 1)
        throw Exception("SHA-256 failed");
}

// Returns 32 raw bytes, not hex. It finishes the context, so call it once, after the last Update.
std::string TSha256::Final() {
    unsigned char digest[32];
    unsigned int length = 0;
    if (FState->Calls.DigestFinal(FState->Ctx.get(), digest, &length) != 1 ||
        length != sizeof digest)
        throw Exception("SHA-256 failed");
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

} // namespace cu
