#pragma once

// A real update-server child process and a curl-driven client for it.

#include <Poco/Pipe.h>
#include <Poco/PipeStream.h>
#include <Poco/Process.h>
#include <pugixml.hpp>

#include <gtest/gtest.h>

#include "TestEnv.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace cu::test {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed at the end.
class TTempDir {
public:
    TTempDir() {
        std::random_device rd;
        Path = fs::temp_directory_path() /
               ("cu-server-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(Path);
    }
    ~TTempDir() {
        std::error_code ec;
        fs::remove_all(Path, ec);
    }
    fs::path Write(const std::string& rel, const std::string& content) const {
        const fs::path p = Path / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }
    fs::path Path;
};

// Runs a program, returns its exit code; stdout goes to `out`.
inline int RunProgram(const std::string& program, const std::vector<std::string>& args,
                      std::string* out) {
    Poco::Pipe outPipe;
    Poco::ProcessHandle ph = Poco::Process::launch(program, args, nullptr, &outPipe, nullptr);
    Poco::PipeInputStream in(outPipe);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (out)
        *out = std::move(text);
    return ph.wait();
}

inline int Shell(const std::string& command, std::string* out) {
    return RunProgram("/bin/sh", {"-c", command}, out);
}

struct THttpAnswer {
    int Status = 0;
    std::string Body;
};

class TServerProcess {
public:
    // With `captureErr` the server's stderr is kept for ErrLine(); read it
    // then, or a chatty server fills the pipe and stalls.
    explicit TServerProcess(std::vector<std::string> args, bool captureErr = false) {
        args.push_back("--quiet");
        if (captureErr)
            FErr.emplace();
        FHandle.emplace(
            Poco::Process::launch(CU_SERVER_EXE, args, nullptr, &FOut, FErr ? &*FErr : nullptr));
        Poco::PipeInputStream in(FOut);
        std::string line;
        std::getline(in, line);
        if (line.rfind("URL=", 0) == 0)
            Url = line.substr(4);
    }
    ~TServerProcess() { Stop(); }

    void Signal(int sig) const { ::kill(FHandle->id(), sig); }

    // The next line the server wrote on stderr (blocks until one comes).
    std::string ErrLine() {
        std::string line;
        if (!FErrIn)
            FErrIn.emplace(*FErr);
        std::getline(*FErrIn, line);
        return line;
    }

    // Asks the server to stop as an administrator would; its exit code.
    int Stop() {
        if (!FHandle)
            return FExit;
        Poco::Process::requestTermination(FHandle->id());
        FExit = FHandle->wait();
        FHandle.reset();
        return FExit;
    }

    // POST of form fields, each escaped by curl from a file so any text
    // survives the shell.
    THttpAnswer Form(const std::map<std::string, std::string>& fields,
                     std::vector<std::string> extra = {}) {
        std::vector<std::string> args;
        for (const auto& [name, value] : fields) {
            const fs::path f = FTemp.Write("field" + std::to_string(FNext++), value);
            args.insert(args.end(), {"--data-urlencode", name + "@" + f.string()});
        }
        args.insert(args.end(), extra.begin(), extra.end());
        return Curl(args);
    }

    THttpAnswer Call(const std::string& method, int64_t session,
                     std::map<std::string, std::string> fields = {}) {
        fields["method"] = method;
        fields["sessionid"] = std::to_string(session);
        return Form(fields);
    }

    std::string Task(int64_t session, const std::string& task) {
        return Call("job_process", session, {{"task", task}}).Body;
    }

    // The compressed task call: octet body with "method"/"sessionid" headers.
    THttpAnswer Octets(int64_t session, const std::string& body,
                       const std::string& method = "job_process") {
        const fs::path f = FTemp.Write("body" + std::to_string(FNext++), body);
        return Curl({"-H", "Content-Type: application/octet-stream", "-H", "method: " + method,
                     "-H", "sessionid: " + std::to_string(session), "--data-binary",
                     "@" + f.string()});
    }

    THttpAnswer Curl(std::vector<std::string> args) {
        const fs::path out = FTemp.Path / ("answer" + std::to_string(FNext++));
        args.insert(args.begin(), {"-s", "-o", out.string(), "-w", "%{http_code}"});
        args.insert(args.end(), CurlOptions.begin(), CurlOptions.end());
        args.push_back(Url);
        std::string code;
        RunProgram("/usr/bin/curl", args, &code);
        return {std::atoi(code.c_str()), ReadFile(out)};
    }

    int64_t Login(const std::string& login, const std::string& password) {
        const std::string answer =
            Task(0, "<SESSIONPROVIDER action=\"login\" LOGIN=\"" + login + "\" PASSWORD=\"" +
                        Digest(password) + "\" BUDGET_ID=\"0\" CURDATE=\"2026-01-01\"/>");
        pugi::xml_document doc;
        doc.load_string(answer.c_str());
        return doc.document_element().attribute("SESSION_ID").as_llong();
    }

    // Computed apart from the server: MD5 of the Windows-1251 bytes.
    static std::string Digest(const std::string& password) {
        TTempDir dir;
        const fs::path f = dir.Write("p", password);
        std::string out;
        Shell("iconv -f UTF-8 -t CP1251 '" + f.string() + "' | md5sum", &out);
        std::string hex = out.substr(0, 32);
        for (char& c : hex)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return "ver3:" + hex;
    }

    std::string Url;
    std::vector<std::string> CurlOptions; // added to every curl call

private:
    Poco::Pipe FOut;
    std::optional<Poco::Pipe> FErr;
    std::optional<Poco::PipeInputStream> FErrIn;
    std::optional<Poco::ProcessHandle> FHandle;
    int FExit = -1;
    TTempDir FTemp;
    int FNext = 0;
};

// Root element of an XML answer (the test fails when it is none).
struct TXml {
    explicit TXml(const std::string& text) {
        const auto r = Doc.load_string(text.c_str());
        EXPECT_TRUE(r) << text;
        Root = Doc.document_element();
    }
    pugi::xml_document Doc;
    pugi::xml_node Root;
};

// The code of an "error:" answer, or -1 when it is not one.
inline int ErrorCode(const std::string& answer) {
    if (answer.rfind("error:", 0) != 0)
        return -1;
    TXml x(answer.substr(6));
    return x.Root.attribute("code").as_int();
}

} // namespace cu::test
