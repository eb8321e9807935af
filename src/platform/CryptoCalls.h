#pragma once
// The entry points of OpenSSL's crypto library that this program calls. On
// Linux they are bound when first needed, so that a run that needs none of
// them (one with nothing to update) never maps the library; on Windows,
// where the library is part of the program, they are its own functions.

#include <openssl/evp.h>

namespace cu {

struct TCryptoCalls {
    decltype(&EVP_MD_CTX_new) MdCtxNew;
    decltype(&EVP_MD_CTX_free) MdCtxFree;
    decltype(&EVP_sha256) Sha256;
    decltype(&EVP_DigestInit_ex) DigestInit;
    decltype(&EVP_DigestUpdate) DigestUpdate;
    decltype(&EVP_DigestFinal_ex) DigestFinal;
    decltype(&EVP_PKEY_new_raw_public_key) PkeyNewRawPublic;
    decltype(&EVP_PKEY_free) PkeyFree;
    decltype(&EVP_DigestVerifyInit) DigestVerifyInit;
    decltype(&EVP_DigestVerify) DigestVerify;
    decltype(&EVP_EncodeBlock) EncodeBlock;
    decltype(&EVP_ENCODE_CTX_new) EncodeCtxNew;
    decltype(&EVP_ENCODE_CTX_free) EncodeCtxFree;
    decltype(&EVP_DecodeInit) DecodeInit;
    decltype(&EVP_DecodeUpdate) DecodeUpdate;
    decltype(&EVP_DecodeFinal) DecodeFinal;
};

// Raises cu::Exception, with the loader's reason, when the library or one of
// its entry points cannot be had.
const TCryptoCalls& CryptoCalls();

} // namespace cu
