#include "platform/CryptoCalls.h"

namespace cu {

const TCryptoCalls& CryptoCalls() {
    static const TCryptoCalls calls{EVP_MD_CTX_new,
                                    EVP_MD_CTX_free,
                                    EVP_sha256,
                                    EVP_DigestInit_ex,
                                    EVP_DigestUpdate,
                                    EVP_DigestFinal_ex,
                                    EVP_PKEY_new_raw_public_key,
                                    EVP_PKEY_free,
                                    EVP_DigestVerifyInit,
                                    EVP_DigestVerify,
                                    EVP_EncodeBlock,
                                    EVP_ENCODE_CTX_new,
                                    EVP_ENCODE_CTX_free,
                                    EVP_DecodeInit,
                                    EVP_DecodeUpdate,
                                    EVP_DecodeFinal};
    return calls;
}

} // namespace cu
