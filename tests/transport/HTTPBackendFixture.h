#pragma once

// Both back ends behind the request layer: the parameterised fixture of the
// HTTP client tests (instantiated in HTTPBackendTest.cpp for every file).

#include "transport/HTTPClient.h"
#include "transport/PooledHTTPBackend.h"
#include "transport/SystemHTTPBackend.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>

namespace cutest {

inline bool IsIndy(const std::string& name) {
    return name == "INDY";
}

// The WINHTTP back end on the system's own WinHTTP (on Windows), rather
// than on our client elsewhere: it frames answers itself, so a chunked body
// cut short and a trickle inside the header block are the system's to
// notice (Wine's takes the first as whole and waits out the second).
inline bool SystemWinHttp(const std::string& name) {
    return !IsIndy(name) && std::string_view(CU_EXE_SUFFIX) == ".exe";
}

// Why the stall tests leave the system's WinHTTP out: a trickle inside the
// header block never comes back to the back end's watch.
inline constexpr const char* kSystemWinHttpStallGap =
    "the system's WinHTTP under Wine waits out an answer that stalls inside its header block "
    "on a synchronous request; the WINHTTP back end on Windows needs an asynchronous request "
    "it can cancel";

inline cu::IfxHttpLibPtr MakeLib(const std::string& name, const cu::TfxTlsSettings& tls = {}) {
    return IsIndy(name) ? cu::CreateIndyHttpLib(tls) : cu::CreateWinHttpLib(tls);
}

inline std::string Body(cu::IfxHttpResponse& r) {
    r.Document().clear();
    r.Document().seekg(0);
    std::ostringstream out;
    out << r.Document().rdbuf();
    return out.str();
}

class HttpLibTest : public ::testing::TestWithParam<std::string> {
protected:
    cu::IfxHttpRequestPtr Request(const cu::TfxTlsSettings& tls = {}) {
        return cu::CreateHttpRequest(MakeLib(GetParam(), tls));
    }
};

} // namespace cutest
