#pragma once
// What checks a release its publisher signed: Ed25519 signatures and SHA-256
// digests, from OpenSSL's crypto library on every system.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace cu {

// Whether `signature` (64 bytes) is the Ed25519 signature of `message` by the
// key `publicKey` (its 32 raw bytes). Keys and signatures of another length
// are simply not valid.
bool VerifyEd25519(std::string_view publicKey, std::string_view message,
                   std::string_view signature);

// SHA-256 over bytes fed in pieces.
class TSha256 {
public:
    TSha256();
    ~TSha256();
    TSha256(const TSha256&) = delete;
    TSha256& operator=(const TSha256&) = delete;

    void Update(const void* data, size_t size);
    // The 32 digest bytes; the object is spent afterwards.
    std::string Final();

private:
    struct TState;
    std::unique_ptr<TState> FState;
};

} // namespace cu
