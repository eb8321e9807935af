#include "platform/Signature.h"

#include "platform/Exception.h"

#include <openssl/evp.h>

namespace cu {

bool VerifyEd25519(std::string_view publicKey, std::string_view message,
                   std::string_view signature) {
    if (publicKey.size() != 32 || signature.size() != 64)
        return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char*>(publicKey.data()),
                                    publicKey.size()),
        EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        throw Exception("Ed25519 is not available from the crypto library");
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                            signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

struct TSha256::TState {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> Ctx{EVP_MD_CTX_new(), EVP_MD_CTX_free};
};

TSha256::TSha256() : FState(std::make_unique<TState>()) {
    if (!FState->Ctx || EVP_DigestInit_ex(FState->Ctx.get(), EVP_sha256(), nullptr) != 1)
        throw Exception("SHA-256 is not available from the crypto library");
}

TSha256::~TSha256() = default;

void TSha256::Update(const void* data, size_t size) {
    if (EVP_DigestUpdate(FState->Ctx.get(), data, size) != 1)
        throw Exception("SHA-256 failed");
}

std::string TSha256::Final() {
    unsigned char digest[32];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(FState->Ctx.get(), digest, &length) != 1 || length != sizeof digest)
        throw Exception("SHA-256 failed");
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

} // namespace cu
