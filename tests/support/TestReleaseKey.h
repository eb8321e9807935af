/*
 * Makes a new key pair for each object, publishes the public half as Base64 text and signs bytes
 * with the private half, which stays inside. A signature therefore fits only the Public of the
 * object that made it.
 */
#pragma once
// An Ed25519 key of the test's own that signs manifests as a publisher would.

#include "lib/Base64.h"
#include "lib/ReleaseManifest.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace cu::test {

class TTestReleaseKey {
public:
    TTestReleaseKey() {
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
            EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), EVP_PKEY_CTX_free);
        // Key generation returns a raw pointer that the caller owns; FKey takes it over as soon as
        // the call has succeeded.
        EVP_PKEY* made = nullptr;
        if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &made) != 1)
            throw std::runtime_error("cannot make an Ed25519 key");
        FKey.reset(made);
        // A raw Ed25519 public key has 32 bytes and a signature 64.
        unsigned char raw[32];
        size_t n = sizeof raw;
        EVP_PKEY_get_raw_public_key(FKey.get(), raw, &n);
        Public = Base64Encode(std::string_view(reinterpret_cast<const char*>(raw), n));
    }

    // The Base64 text of the signature file for `bytes`.
    std::string Sign(std::string_view bytes) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(),
                                                                    EVP_MD_CTX_free);
        unsigned char signature[64];
        size_t length = sizeof signature;
        // No digest is named because Ed25519 does its own hashing, and it takes the message in a
        // single call.
        if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, FKey.get()) != 1 ||
            EVP_DigestSign(ctx.get(), signature, &length,
                           reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1)
            throw std::runtime_error("cannot sign");
        return Base64Encode(std::string_view(reinterpret_cast<const char*>(signature), length)) +
               "\n";
    }

    std::string Public;

private:
    // Starts out empty but with its deleter, as the constructor fills it later.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> FKey{nullptr, EVP_PKEY_free};
};

} // namespace cu::test
