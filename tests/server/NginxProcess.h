#pragma once

// A real nginx started by a test in a folder of its own, with the example
// configuration of the repository in front of update-server instances.

#include "ServerProcess.h"

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>

#include <thread>

namespace cu::test {

inline const char* const NginxExe = "/usr/sbin/nginx";

// A port free at the moment of asking, on loopback.
inline uint16_t FreeLoopbackPort() {
    Poco::Net::ServerSocket s(Poco::Net::SocketAddress("127.0.0.1", 0));
    return s.address().port();
}

class TNginxProcess {
public:
    // Serves `site` (text of an http-context configuration) from `dir`;
    // `Started` tells whether nginx came up.
    TNginxProcess(const fs::path& dir, const std::string& site, uint16_t port) : FDir(dir) {
        fs::create_directories(dir / "logs");
        std::ofstream(dir / "site.conf") << site;
        std::ofstream conf(dir / "nginx.conf");
        conf << "daemon off;\nworker_processes 1;\npid " << (dir / "nginx.pid").string()
             << ";\nerror_log " << (dir / "error.log").string()
             << ";\nevents { worker_connections 256; }\nhttp {\n"
             << "    log_format upstream '$upstream_addr $status';\n"
             << "    access_log " << (dir / "access.log").string() << " upstream;\n";
        for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
            conf << "    " << temp << "_temp_path " << (dir / temp).string() << ";\n";
        conf << "    include " << (dir / "site.conf").string() << ";\n}\n";
        conf.close();
        FHandle.emplace(
            Poco::Process::launch(NginxExe,
                                  {"-p", dir.string(), "-c", (dir / "nginx.conf").string(), "-e",
                                   (dir / "error.log").string()},
                                  nullptr, nullptr, nullptr));
        for (int i = 0; i < 200 && !Started; ++i) {
            try {
                Poco::Net::StreamSocket(Poco::Net::SocketAddress("127.0.0.1", port)).close();
                Started = true;
            } catch (const Poco::Exception&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
    }
    ~TNginxProcess() {
        if (FHandle) {
            Poco::Process::requestTermination(FHandle->id());
            FHandle->wait();
        }
    }

    std::string ErrorLog() const { return ReadFile(FDir / "error.log"); }
    std::string AccessLog() const { return ReadFile(FDir / "access.log"); }

    bool Started = false;

private:
    fs::path FDir;
    std::optional<Poco::ProcessHandle> FHandle;
};

// The example site with its listen port and instance addresses replaced.
inline std::string ExampleSite(uint16_t port, const std::vector<std::string>& instances) {
    std::string site = ReadFile(fs::path(CU_SOURCE_DIR) / "examples/nginx/update-server.conf");
    const auto replace = [&](const std::string& from, const std::string& to) {
        const size_t at = site.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos)
            site.replace(at, from.size(), to);
    };
    replace("    listen 8080;", "    listen 127.0.0.1:" + std::to_string(port) + ";");
    replace("server 127.0.0.1:8101 ", "server " + instances.at(0) + " ");
    replace("server 127.0.0.1:8102 ", "server " + instances.at(1) + " ");
    return site;
}

} // namespace cu::test
