#pragma once

// Peers of the HTTP tests that run on this system only: tinyproxy, and a
// test CA with a server certificate for TLS servers on loopback.

#include "transport/LoopbackHTTP.h"

#include <Poco/Net/Context.h>
#include <Poco/Net/SecureServerSocket.h>
#include <Poco/Process.h>

namespace cutest {

// tinyproxy on loopback, optionally demanding Basic credentials.
class Tinyproxy {
public:
    Tinyproxy(const std::string& user, const std::string& password) {
        Port = FreePort();
        const std::string conf = FDir.File("tinyproxy.conf");
        std::ofstream(conf) << "Port " << Port << "\nListen 127.0.0.1\nTimeout 30\n"
                            << "MaxClients 20\nAllow 127.0.0.1\nLogLevel Critical\n"
                            << "LogFile \"" << FDir.File("tinyproxy.log") << "\"\n"
                            << "PidFile \"" << FDir.File("tinyproxy.pid") << "\"\n"
                            << "DisableViaHeader Yes\n"
                            << (user.empty() ? "" : "BasicAuth " + user + " " + password + "\n");
        FProcess = std::make_unique<Poco::ProcessHandle>(
            Poco::Process::launch("/usr/bin/tinyproxy", {"-d", "-c", conf}));
        if (!WaitListening(Port))
            throw std::runtime_error("tinyproxy did not start");
    }
    ~Tinyproxy() {
        try {
            Poco::Process::kill(*FProcess);
            FProcess->wait();
        } catch (...) {
        }
    }
    int Port = 0;

private:
    TempDir FDir;
    std::unique_ptr<Poco::ProcessHandle> FProcess;
};

// A test CA and a server certificate it signed for `names` (by default
// 127.0.0.1 and localhost), made with the openssl program (EC keys: quick to
// make).
struct TestPki {
    TempDir Dir;
    std::string CAFile, CertFile, KeyFile;
    explicit TestPki(const std::string& names = "IP:127.0.0.1,DNS:localhost") {
        CAFile = Dir.File("ca.pem");
        CertFile = Dir.File("server.pem");
        KeyFile = Dir.File("server.key");
        const std::string d = Dir.Path.string();
        std::ofstream(Dir.File("ext.cnf")) << "subjectAltName=" << names << "\n";
        const std::string script =
            "cd '" + d +
            "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
            " -keyout ca.key -out ca.pem"
            " -days 2 -subj /CN=cu-test-ca >/dev/null 2>&1"
            " && openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
            " -keyout server.key -out server.csr"
            " -subj /CN=cu-test-server >/dev/null 2>&1"
            " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial"
            " -out server.pem -days 2 -extfile ext.cnf >/dev/null 2>&1";
        if (std::system(script.c_str()) != 0)
            throw std::runtime_error("openssl could not make the test certificates");
    }
    // A TLS socket with the server certificate, listening on 127.0.0.1.
    std::unique_ptr<Poco::Net::ServerSocket> Listen() const {
        Poco::Net::Context::Ptr context =
            new Poco::Net::Context(Poco::Net::Context::TLS_SERVER_USE, KeyFile, CertFile, "",
                                   Poco::Net::Context::VERIFY_NONE);
        return std::make_unique<Poco::Net::SecureServerSocket>(
            Poco::Net::SocketAddress("127.0.0.1", 0), 64, context);
    }
};

} // namespace cutest
