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
// than on our client elsewhere: it frames answers itself.
inline bool SystemWinHttp(const std::string& name) {
    return !IsIndy(name) && std::string_view(CU_EXE_SUFFIX) == ".exe";
}

// Why a trickle inside the header block is left out there when no
// first-byte limit is in force: WinHTTP tells nothing of an answer before
// its header block is whole.
inline constexpr const char* kSystemWinHttpStallGap =
    "WinHTTP says nothing of an answer before its header block is whole, so a header block "
    "that trickles in is bounded there only by a first-byte limit";

// Why a chunked body cut short is left out there.
inline constexpr const char* kSystemWinHttpChunkGap =
    "Wine's WinHTTP takes a chunked body cut short for a whole one, and nothing it reports tells "
    "the two apart";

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
