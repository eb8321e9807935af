#include "transport/posix/CurlLibrary.h"

#include "transport/posix/FeatureLibrary.h"

namespace cu {
namespace {

// The library's ABI has been version 4 since 2006.
constexpr const char* CurlLibraryName = "libcurl.so.4";

TCurlApi Load() {
    TFeatureLibrary library(CurlLibraryName, "HTTP (WINHTTP)");
    TCurlApi api{};
#define CU_CURL_BIND(field, function) library.Bind(api.field, #function);
    CU_CURL_ENTRY_POINTS(CU_CURL_BIND)
#undef CU_CURL_BIND
    library.Keep();
    api.GlobalInit(CURL_GLOBAL_DEFAULT);
    return api;
}

} // namespace

const TCurlApi& Curl() {
    // A failed load leaves it unset, and the next call tries again.
    static const TCurlApi api = Load();
    return api;
}

} // namespace cu
