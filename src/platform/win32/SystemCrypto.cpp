/*
 * Computes MD5 digests and converts to and from Base64 with the Windows CryptoAPI. Md5Digest opens
 * a Provider, creates a Hash on it and feeds the input slice by slice, and AppendBase64 cuts its
 * input the same way. System failures end in Fail, which throws, except that DecodeBase64 returns
 * false for text the system cannot decode.
 */
#include "platform/SystemCrypto.h"

#include "platform/Exception.h"

#include <windows.h>
// after windows.h, whose types it uses
#include <wincrypt.h>

#include <algorithm>
#include <cstdio>

namespace cu {
namespace {

// Call it directly after the failed function, before another system call can replace the last
// error. Error 5 is shown as 00000005.
[[noreturn]] void Fail(const char* what) {
    char code[16];
    std::snprintf(code, sizeof code, "%08lX", static_cast<unsigned long>(GetLastError()));
    throw Exception(std::string(what) + " (system error " + code + ")");
}

// A context of the base provider, enough for hashing; no key container.
class Provider {
public:
    Provider() {
        if (!CryptAcquireContextW(&FHandle, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT))
            Fail("MD5 digest is not available");
    }
    ~Provider() { CryptReleaseContext(FHandle, 0); }
    Provider(const Provider&) = delete;
    Provider& operator=(const Provider&) = delete;
    HCRYPTPROV Get() const { return FHandle; }

private:
    HCRYPTPROV FHandle = 0;
};

// The provider must outlive the hash. Md5Digest declares it first, so it is released last.
class Hash {
public:
    Hash(const Provider& provider, ALG_ID algorithm) {
        if (!CryptCreateHash(provider.Get(), algorithm, 0, 0, &FHandle))
            Fail("MD5 digest is not available");
    }
    ~Hash() { CryptDestroyHash(FHandle); }
    Hash(const Hash&) = delete;
    Hash& operator=(const Hash&) = delete;
    HCRYPTHASH Get() const { return FHandle; }

private:
    HCRYPTHASH FHandle = 0;
};

// The API counts in DWORDs: larger inputs go in slices of this size, a whole
// number of 3-byte groups so that Base64 slices join without padding.
constexpr size_t kSlice = 3 * (size_t(1) << 20);

} // namespace

std::array<unsigned char, 16> Md5Digest(std::string_view bytes) {
    const Provider provider;
    const Hash hash(provider, CALG_MD5);
    // Empty input skips the loop and yields the digest of zero bytes.
    for (size_t i = 0; i < bytes.size(); i += kSlice) {
        const DWORD n = static_cast<DWORD>(std::min(kSlice, bytes.size() - i));
        if (!CryptHashData(hash.Get(), reinterpret_cast<const BYTE*>(bytes.data() + i), n, 0))
            Fail("MD5 digest failed");
    }
    std::array<unsigned char, 16> digest{};
    DWORD len = digest.size();
    if (!CryptGetHashParam(hash.Get(), HP_HASHVAL, digest.data(), &len, 0) || len != digest.size())
        Fail("MD5 digest failed");
    return digest;
}

void AppendBase64(std::string_view bytes, std::string& out) {
    constexpr DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    // Every 3 bytes begun take 4 characters, plus one for the NUL: 5 bytes need 2 groups, so 9
    // characters.
    out.reserve(out.size() + 4 * ((bytes.size() + 2) / 3) + 1);
    for (size_t i = 0; i < bytes.size(); i += kSlice) {
        const auto* in = reinterpret_cast<const BYTE*>(bytes.data() + i);
        const DWORD n = static_cast<DWORD>(std::min(kSlice, bytes.size() - i));
        DWORD chars = 0;
        // Without a buffer the call only reports the length, counting the NUL; the second call
        // sets chars to the length without it.
        if (!CryptBinaryToStringA(in, n, flags, nullptr, &chars))
            Fail("Base64 encoding failed");
        const size_t at = out.size();
        out.resize(at + chars); // room for the terminating NUL it writes
        if (!CryptBinaryToStringA(in, n, flags, out.data() + at, &chars))
            Fail("Base64 encoding failed");
        out.resize(at + chars); // without the NUL
    }
}

bool DecodeBase64(std::string_view text, std::string& out) {
    out.clear();
    // A length of zero would make the system call look for a terminating NUL, which a string_view
    // need not have.
    if (text.empty())
        return true;
    if (text.size() > MAXDWORD)
        throw Exception("Base64 text of " + std::to_string(text.size()) + " bytes is too long");
    const DWORD len = static_cast<DWORD>(text.size());
    DWORD size = 0;
    if (!CryptStringToBinaryA(text.data(), len, CRYPT_STRING_BASE64, nullptr, &size, nullptr,
                              nullptr))
        return false;
    out.resize(size);
    if (!CryptStringToBinaryA(text.data(), len, CRYPT_STRING_BASE64,
                              reinterpret_cast<BYTE*>(out.data()), &size, nullptr, nullptr))
        return false;
    // The first call gives the room needed, the second the number of bytes really written.
    out.resize(size);
    return true;
}

} // namespace cu
