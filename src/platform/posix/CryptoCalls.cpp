#include "platform/CryptoCalls.h"

#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/ModuleLoader.h"
#include "platform/PluginLibrary.h"

namespace cu {
namespace {

// The library this program was built against, by its versioned name.
constexpr const char* Soname = "libcrypto.so.3";

template <class F> void Bind(void* module, F& entry, const char* name) {
    entry = reinterpret_cast<F>(PluginSymbol(module, name));
}

TCryptoCalls Load() {
    try {
        // Kept for the life of the process, as a linked library is.
        void* m = loader::OpenSystem(Soname);
        TCryptoCalls c{};
        Bind(m, c.MdCtxNew, "EVP_MD_CTX_new");
        Bind(m, c.MdCtxFree, "EVP_MD_CTX_free");
        Bind(m, c.Sha256, "EVP_sha256");
        Bind(m, c.DigestInit, "EVP_DigestInit_ex");
        Bind(m, c.DigestUpdate, "EVP_DigestUpdate");
        Bind(m, c.DigestFinal, "EVP_DigestFinal_ex");
        Bind(m, c.PkeyNewRawPublic, "EVP_PKEY_new_raw_public_key");
        Bind(m, c.PkeyFree, "EVP_PKEY_free");
        Bind(m, c.DigestVerifyInit, "EVP_DigestVerifyInit");
        Bind(m, c.DigestVerify, "EVP_DigestVerify");
        Bind(m, c.EncodeBlock, "EVP_EncodeBlock");
        Bind(m, c.EncodeCtxNew, "EVP_ENCODE_CTX_new");
        Bind(m, c.EncodeCtxFree, "EVP_ENCODE_CTX_free");
        Bind(m, c.DecodeInit, "EVP_DecodeInit");
        Bind(m, c.DecodeUpdate, "EVP_DecodeUpdate");
        Bind(m, c.DecodeFinal, "EVP_DecodeFinal");
        return c;
    } catch (const EOSError& e) {
        throw Exception("The crypto library " + std::string(Soname) +
                        " cannot be used: " + e.Message);
    }
}

} // namespace

const TCryptoCalls& CryptoCalls() {
    // A failed load raises here and is tried again by the next call.
    static const TCryptoCalls calls = Load();
    return calls;
}

} // namespace cu
