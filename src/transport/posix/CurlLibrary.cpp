#include "transport/posix/CurlLibrary.h"

#include "platform/FileSystem.h"
#include "platform/ModuleLoader.h"
#include "platform/PluginLibrary.h"
#include "transport/HTTPClient.h"

#include <string>

namespace cu {
namespace {

// The library's ABI has been version 4 since 2006.
constexpr const char* CurlLibraryName = "libcurl.so.4";

template <class F> void Bind(void* module, F& entry, const char* name) {
    entry = reinterpret_cast<F>(PluginSymbol(module, name));
}

TCurlApi Load() {
    void* module = nullptr;
    try {
        module = loader::OpenSystem(CurlLibraryName);
    } catch (const EOSError& e) {
        throw EfxHttpError("HTTP (WINHTTP): " + e.Message);
    }
    // Kept loaded for the life of the process, as a linked library would be.
    TCurlApi api{};
    try {
#define CU_CURL_BIND(field, function) Bind(module, api.field, #function);
        CU_CURL_ENTRY_POINTS(CU_CURL_BIND)
#undef CU_CURL_BIND
    } catch (const EOSError& e) {
        loader::Close(module);
        throw EfxHttpError("HTTP (WINHTTP): " + std::string(CurlLibraryName) + ": " + e.Message);
    }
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
