// Adds the CA certificate of a PEM file to the machine's trusted root store
// (ROOT of the local machine), as an administrator installs a company CA:
//   trust_root_ca FILE.pem
// scripts/test-windows runs it once, before the tests: Wine reads that store
// once per process, so a change made inside a test would not be seen there.
#include "platform/win32/WinApi.h"

#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: trust_root_ca FILE.pem\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream pem;
    pem << in.rdbuf();
    const std::string text = pem.str();
    DWORD size = 0;
    if (text.empty() ||
        !::CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()),
                                CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
        std::fprintf(stderr, "trust_root_ca: no PEM certificate in %s\n", argv[1]);
        return 1;
    }
    std::string der(size, '\0');
    ::CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64HEADER,
                           reinterpret_cast<BYTE*>(der.data()), &size, nullptr, nullptr);
    HCERTSTORE store =
        ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"ROOT");
    const bool added =
        store != nullptr && ::CertAddEncodedCertificateToStore(
                                store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                size, CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    const DWORD error = ::GetLastError();
    if (store != nullptr)
        ::CertCloseStore(store, 0);
    if (!added) {
        std::fprintf(stderr, "trust_root_ca: %s not added to the machine's ROOT store: %s\n",
                     argv[1], cu::win::ErrorText(error).c_str());
        return 1;
    }
    return 0;
}
