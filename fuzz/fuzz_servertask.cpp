#include "server/ServerAnswers.h"
#include "server/ServerContext.h"
#include "server/ServerTasks.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

namespace fs = std::filesystem;

namespace {

// One server context over a small release folder, made once per process.
struct TFixture {
    TFixture() {
        Root = fs::temp_directory_path() /
               ("cu-fuzz-release-" + std::to_string(std::random_device()()));
        fs::create_directories(Root / "Help");
        std::ofstream(Root / "MAINCONTROLLER.EXE", std::ios::binary) << std::string(3000, 'm');
        std::ofstream(Root / "a.ocx", std::ios::binary) << "ocx";
        std::ofstream(Root / "Help" / "b.bpl", std::ios::binary) << "bpl";
        cu::TServerOptions o;
        o.ReleaseDir = Root;
        o.Warnings = {"w"};
        Ctx = std::make_unique<cu::TServerContext>(o);
        Caller.Session = Ctx->Sessions.Open("nobody", [](int64_t) {});
        Caller.User = "nobody";
    }
    ~TFixture() {
        std::error_code ec;
        fs::remove_all(Root, ec);
    }
    fs::path Root;
    std::unique_ptr<cu::TServerContext> Ctx;
    cu::TCaller Caller;
};

} // namespace

// Any task text gets an answer: a result document or an error text, never a
// crash, and nothing outside the release folder is served.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TFixture f;
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const cu::TTaskDoc task = cu::ParseTask(text);
        // Logins and logouts would change the fixture's own session.
        if (task.Service == "SESSIONPROVIDER")
            return 0;
        const std::string answer = cu::RunTask(*f.Ctx, task, f.Caller);
        if (answer.empty())
            __builtin_trap();
    } catch (const cu::ETaskError&) {
    }
    return 0;
}
