/*
 * Makes Ed25519 signing keys and signs release folders with them through OpenSSL. NewSigningKey
 * generates a pair and stores the private half as PEM; SignRelease loads such a file, lists the
 * release through TReleaseFolder, formats the manifest as text and signs that text. The signature
 * and the manifest then go into the release folder as two separate files. OpenSSL objects are held
 * by smart pointers, so an exception at a later step still frees them.
 */
#include "server/ReleaseSigning.h"

#include "lib/Base64.h"
#include "lib/Checksums.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/OpenFile.h"
#include "server/ReleaseFolder.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace cu {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void Fail(const std::string& what) {
    throw Exception(what + " (OpenSSL)");
}

struct TKeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using TKey = std::unique_ptr<EVP_PKEY, TKeyFree>;

// A raw Ed25519 public key is 32 bytes, which makes 44 characters of Base64; another length is an
// error.
std::string PublicKeyBase64(EVP_PKEY* key) {
    unsigned char raw[32];
    size_t n = sizeof raw;
    if (EVP_PKEY_get_raw_public_key(key, raw, &n) != 1 || n != sizeof raw)
        Fail("cannot read the public key");
    return Base64Encode(std::string_view(reinterpret_cast<const char*>(raw), n));
}

TKey LoadPrivateKey(const fs::path& file) {
    // Declared before the BIO, which reads this string in place, so the text is destroyed after
    // it.
    const std::string pem = ReadFileUpTo(file.string(), 64 * 1024);
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), int(pem.size())),
                                                  BIO_free);
    TKey key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    // Unreadable PEM and a key of another type end in the same error. SignRelease relies on the
    // type: its buffer holds the 64 bytes of an Ed25519 signature.
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519)
        throw Exception("\"" + file.string() + "\" holds no Ed25519 private key");
    return key;
}

// The sequence of the manifest the new one replaces; 0 when there is none
// or it cannot be read.
uint64_t PreviousSequence(const fs::path& release) {
    try {
        return ParseManifest(ReadFileUpTo((release / ManifestFileName).string(), MaxManifestBytes))
            .Sequence;
    } catch (const std::exception&) {
        // SignRelease adds one, so a first manifest gets sequence 1, and one that replaces 41 gets
        // 42.
        return 0;
    }
}

} // namespace

std::string NewSigningKey(const fs::path& file) {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), EVP_PKEY_CTX_free);
    EVP_PKEY* made = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &made) != 1)
        Fail("cannot make an Ed25519 key");
    const TKey key(made);
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    if (!bio ||
        PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        Fail("cannot write the private key");
    char* data = nullptr;
    // The pointer leads into memory the BIO owns, so the BIO must live until the key is written.
    const long size = BIO_get_mem_data(bio.get(), &data);
    TOpenFile out = TOpenFile::CreatePrivate(file.string());
    out.WriteAt(data, size_t(size), 0);
    out.Close();
    return PublicKeyBase64(key.get());
}

TReleaseManifest SignRelease(const TSignRequest& request) {
    const TKey key = LoadPrivateKey(request.KeyFile);
    TReleaseManifest m;
    m.Product = request.Product;
    m.Sequence = request.Sequence ? *request.Sequence : PreviousSequence(request.Release) + 1;
    // Counts whole UTC days from the start of today: signing at 15:00 or at 09:00 on the same day
    // gives the same expiry.
    m.Expires = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()) +
                std::chrono::days(request.ValidDays);
    m.SignedBy = PublicKeyBase64(key.get());
    m.NextKey = request.NextKey;
    const TReleaseFolder release(request.Release);
    for (const TReleaseFile& f : release.ListAll()) {
        if (IsManifestKey(f.Key))
            continue;
        if (f.Key.find_first_of("\r\n") != std::string::npos)
            throw Exception("\"" + f.Path.string() +
                            "\": a name with a line break cannot be listed in a manifest");
        // Each file is read once for the SHA-256 and again for the CRC-32, so the release must not
        // change while it is signed.
        const TFileDigest digest = FileSha256(f.Path);
        m.Files.push_back({f.Key, digest.Size, FileCRC32(f.Path), digest.Sha256});
    }
    const std::string text = FormatManifest(m);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned char signature[64];
    size_t length = sizeof signature;
    // Ed25519 does its own hashing, so no digest is named and the whole text is signed in one
    // call.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), signature, &length,
                       reinterpret_cast<const unsigned char*>(text.data()), text.size()) != 1)
        Fail("cannot sign the manifest");
    // The signature first: a reader that finds a new manifest beside an old
    // signature refuses it, one that finds the reverse does too.
    WriteFileReplacing(
        (request.Release / ManifestSignatureName).string(),
        Base64Encode(std::string_view(reinterpret_cast<const char*>(signature), length)) + "\n");
    // Writes the same string that was signed; any change to its bytes, even a line end, would make
    // the signature fail.
    WriteFileReplacing((request.Release / ManifestFileName).string(), text);
    return m;
}

} // namespace cu
