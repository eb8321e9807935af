#pragma once

// The HTTPS update-servers that scripts/test-windows starts for the Windows
// tests, over the end-to-end release folder, with certificates of its test
// CAs: `Url` for 127.0.0.1 from the CA in `CAFile`, `UnknownCaUrl` from the
// CA in `OtherCAFile`, `WrongNameUrl` from the first CA for another host,
// `Tls11Url` (named "localhost") speaking TLS 1.1 only. The
// first CA is in the machine's trusted root store (Wine reads the store once
// per process, so the script puts it there before the tests start).

#include "platform/Environment.h"

#include <optional>
#include <string>
#include <utility>

namespace cu::test {

struct TTlsTestServers {
    std::string Url, UnknownCaUrl, WrongNameUrl, CAFile, OtherCAFile, Tls11Url;
};

inline std::optional<TTlsTestServers> TlsTestServersFromEnvironment() {
    TTlsTestServers s;
    for (auto [name, value] :
         {std::pair{"CU_TEST_TLS_URL", &s.Url},
          std::pair{"CU_TEST_TLS_UNKNOWN_CA_URL", &s.UnknownCaUrl},
          std::pair{"CU_TEST_TLS_WRONG_NAME_URL", &s.WrongNameUrl},
          std::pair{"CU_TEST_TLS_CA", &s.CAFile}, std::pair{"CU_TEST_TLS_OTHER_CA", &s.OtherCAFile},
          std::pair{"CU_TEST_TLS11_URL", &s.Tls11Url}}) {
        const auto v = GetEnvironmentValue(name);
        if (!v || v->empty())
            return std::nullopt;
        *value = *v;
    }
    return s;
}

constexpr const char* NoTlsTestServers =
    "no HTTPS update-servers given: scripts/test-windows starts them and names them in "
    "CU_TEST_TLS_*";

} // namespace cu::test
