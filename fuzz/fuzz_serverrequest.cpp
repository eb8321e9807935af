#include "server/ServerContext.h"
#include "server/ServerDispatcher.h"
#include "server/ServerRequest.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// One server context over a small release folder, made once per process.
struct TFixture {
    TFixture() {
        Root = fs::temp_directory_path() /
               ("cu-fuzz-request-" + std::to_string(std::random_device()()));
        fs::create_directories(Root);
        std::ofstream(Root / "MAINCONTROLLER.EXE", std::ios::binary) << std::string(3000, 'm');
        std::ofstream(Root / "a.ocx", std::ios::binary) << "ocx";
        cu::TServerOptions o;
        o.ReleaseDir = Root;
        o.BodyLimit = 1 << 16;
        o.MaxPart = 4096;
        Ctx = std::make_unique<cu::TServerContext>(o);
    }
    ~TFixture() {
        std::error_code ec;
        fs::remove_all(Root, ec);
    }
    // A session the input can name as "1", reopened after a logout.
    std::string Session() {
        if (!Id || !Ctx->Sessions.UserOf(Id))
            Id = Ctx->Sessions.Open("nobody", [](int64_t) {});
        return std::to_string(Id);
    }
    fs::path Root;
    std::unique_ptr<cu::TServerContext> Ctx;
    int64_t Id = 0;
};

} // namespace

// A request body as the handler takes it: read with a limit, then either a
// form or an octet body (maybe "gzipv2"), then dispatched. Every input ends
// in an answer text or an HTTP refusal, never a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TFixture f;
    if (size < 1)
        return 0;
    const bool octets = data[0] & 1;
    const bool announced = data[0] & 2;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    try {
        std::string body =
            cu::ReadRequestBody(in, announced ? std::optional<uint64_t>(size - 1) : std::nullopt,
                                f.Ctx->Options.BodyLimit);
        cu::TOutcome out;
        if (octets) {
            cu::ExpandRequestPayload(body, f.Ctx->Options.BodyLimit);
            cu::TFields fields;
            fields["task"] = std::move(body);
            out = cu::DispatchCall(*f.Ctx, f.Session(), "job_process", fields);
        } else {
            const cu::TFields fields = cu::ParseForm(body);
            std::string session = cu::Field(fields, "sessionid");
            if (session == "1")
                session = f.Session();
            out = cu::DispatchCall(*f.Ctx, session, cu::Field(fields, "method"), fields);
        }
        if (out.Text.empty())
            __builtin_trap();
    } catch (const cu::EHttpRefusal& r) {
        if (r.Status != 400 && r.Status != 413)
            __builtin_trap();
    }
    return 0;
}
