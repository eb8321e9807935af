/*
 * Fills the table of crypto functions with the addresses of the linked OpenSSL routines, so
 * callers go through one set of pointers and nothing is looked up by name at run time.
 */
#include "platform/CryptoCalls.h"

namespace cu {

const TCryptoCalls& CryptoCalls() {
    // Built once, on the first call, even with several threads, and then shared read-only. The
    // designated initializers must keep the order in which TCryptoCalls declares its members.
    static const TCryptoCalls calls{.MdCtxNew = EVP_MD_CTX_new,
                                    .MdCtxFree = EVP_MD_CTX_free,
                                    .Sha256 = EVP_sha256,
                                    .DigestInit = EVP_DigestInit_ex,
                                    .DigestUpdate = EVP_DigestUpdate,
                                    .DigestFinal = EVP_DigestFinal_ex,
                                    .PkeyNewRawPublic = EVP_PKEY_new_raw_public_key,
                                    .PkeyFree = EVP_PKEY_free,
                                    .DigestVerifyInit = EVP_DigestVerifyInit,
                                    .DigestVerify = EVP_DigestVerify,
                                    .EncodeBlock = EVP_EncodeBlock,
                                    .EncodeCtxNew = EVP_ENCODE_CTX_new,
                                    .EncodeCtxFree = EVP_ENCODE_CTX_free,
                                    .DecodeInit = EVP_DecodeInit,
                                    .DecodeUpdate = EVP_DecodeUpdate,
                                    .DecodeFinal = EVP_DecodeFinal};
    return calls;
}

} // namespace cu
