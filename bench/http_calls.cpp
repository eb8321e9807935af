// Makes COUNT small job_process form calls through one HTTP back end and
// prints the seconds they took: bench_http_calls INDY|WINHTTP URL COUNT
#include "transport/HTTPClient.h"
#include "transport/PooledHTTPBackend.h"
#include "transport/SystemHTTPBackend.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>

// Standard output gets one line, and only on success: the seconds and the summed answer bytes. A
// wrong argument count returns 2; a failed call or a caught exception returns 1.
int main(int argc, char** argv) {
    using namespace cu;
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s INDY|WINHTTP URL COUNT\n", argv[0]);
        return 2;
    }
    const std::string backEnd = argv[1];
    const std::string url = argv[2];
    const int count = std::stoi(argv[3]);
    try {
        // Only the exact text WINHTTP picks that back end; every other value runs INDY.
        auto request =
            CreateHttpRequest(backEnd == "WINHTTP" ? CreateWinHttpLib() : CreateIndyHttpLib());
        TfxHttpParams params;
        params.SetParam("method", std::string("job_process"));
        params.SetParam("sessionid", int64_t{0});
        params.SetParam("task", std::string("<SESSIONPROVIDER action=\"check_sessions_count\"/>"));
        // Encoded once, before the clock starts, so the timed loop holds no encoding work and each
        // call posts the same body.
        const std::string body = params.Encode();
        const auto start = std::chrono::steady_clock::now();
        size_t bytes = 0;
        for (int i = 0; i < count; ++i) {
            IfxHttpResponsePtr response;
            // A failed call ends the run before the figures are printed, so a printed time covers
            // all COUNT calls.
            if (!request->PostForm(url, body, "", response)) {
                std::fprintf(stderr, "call %d: %s\n", i, response->StatusText().c_str());
                return 1;
            }
            bytes += static_cast<size_t>(response->Document().rdbuf()->in_avail());
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::printf("%.6f %zu\n", took.count(), bytes);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
