/*
 * Runs the program from switches to exit code. Help, password hashing and publishing finish at
 * once, before signals are blocked or threads started. Otherwise a context is built, two
 * background jobs may work on the release, and an HTTP or HTTPS server answers from a thread pool
 * while the main thread waits for a stop signal. The context outlives everything that refers to it
 * because it is declared first. Shutdown runs in a fixed order, and failures end as one line on
 * stderr.
 */
#include "server/UpdateServer.h"

#include "lib/Checksums.h"
#include "lib/DateTime.h"
#include "platform/StopSignal.h"
#include "server/ConnectionGuard.h"
#include "server/ReleaseSigning.h"
#include "server/ServerContext.h"
#include "server/ServerLog.h"
#include "server/ServerReload.h"
#include "server/ServerRequestHandler.h"

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/SecureServerSocket.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/ThreadPool.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <thread>

namespace cu {
namespace {

// A certificate in the options selects HTTPS, otherwise plain HTTP. Returning the secure socket as
// a ServerSocket keeps TLS, since Poco sockets are handles to a shared implementation.
Poco::Net::ServerSocket OpenSocket(const TServerOptions& o) {
    const Poco::Net::SocketAddress address(o.ListenHost, o.ListenPort);
    if (o.TlsCert.empty())
        return Poco::Net::ServerSocket(address, 128);
    Poco::Net::Context::Ptr tls =
        new Poco::Net::Context(Poco::Net::Context::TLS_SERVER_USE, o.TlsKey.string(),
                               o.TlsCert.string(), "", Poco::Net::Context::VERIFY_NONE);
    // Leaves TLS 1.2 and newer.
    tls->disableProtocols(Poco::Net::Context::PROTO_SSLV2 | Poco::Net::Context::PROTO_SSLV3 |
                          Poco::Net::Context::PROTO_TLSV1 | Poco::Net::Context::PROTO_TLSV1_1);
    return Poco::Net::SecureServerSocket(address, 128, tls);
}

// The line scripts read to learn where the server listens, usable as it
// stands as the "URL=" line of a client's HTTP settings.
std::string UrlLine(const TServerOptions& o, const Poco::Net::SocketAddress& bound) {
    const std::string host = bound.host().toString();
    const bool v6 = bound.family() == Poco::Net::SocketAddress::IPv6;
    std::string path = o.Path.empty() ? "/" : o.Path;
    if (path.front() != '/')
        path.insert(0, "/");
    return "URL=" + std::string(o.TlsCert.empty() ? "http" : "https") + "://" +
           (v6 ? "[" + host + "]" : host) + ":" + std::to_string(bound.port()) + path;
}

// Making a key takes precedence: when both switches are given, nothing is signed.
int RunPublishing(const TServerOptions& o) {
    try {
        if (!o.NewSigningKey.empty()) {
            const std::string key = NewSigningKey(o.NewSigningKey);
            std::cout << "ReleaseKey=" << key << "\n";
            return 0;
        }
        const TReleaseManifest m = SignRelease(
            {o.SignRelease, o.SigningKey, o.Sequence, o.ValidDays, o.Product, o.NextKey});
        std::cout << "signed " << m.Files.size() << " files of " << o.SignRelease.string()
                  << ": sequence " << m.Sequence << ", expires " << DayText(m.Expires) << ", key "
                  << m.SignedBy << "\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "update-server: " << e.what() << "\n";
        return 1;
    }
}

} // namespace

// Returns 2 for bad switches, 1 when starting or serving fails, and 0 otherwise; RunPublishing
// picks its own 0 or 1.
int RunUpdateServer(const std::vector<std::string>& args) {
    TServerOptions options;
    try {
        options = ParseServerOptions(args);
    } catch (const Exception& e) {
        std::cerr << "update-server: " << e.Message << "\n";
        return 2;
    }
    if (options.Help) {
        std::cout << ServerUsage();
        return 0;
    }
    if (options.PasswordHashOf) {
        std::cout << PasswordHash(*options.PasswordHashOf) << "\n";
        return 0;
    }
    if (!options.NewSigningKey.empty() || !options.SignRelease.empty())
        return RunPublishing(options);
    // Before any thread exists, so that the stop signals reach only the wait.
    BlockStopSignals();
    IgnoreBrokenPipe();
    try {
        auto ctx = std::make_unique<TServerContext>(options);
        // Stopped and joined before the context goes.
        std::jthread summing([&ctx](const std::stop_token& stop) { ctx->Release.SumAll(stop); });
        // Declared outside the `if` so that the thread lasts as long as the server; left empty, it
        // has nothing to join.
        std::jthread patching;
        if (ctx->Delta)
            patching = std::jthread([&ctx](const std::stop_token& stop) {
                // An exception leaving a thread's function would end the whole process.
                try {
                    ctx->Delta->MakeAll(stop);
                } catch (const std::exception& e) {
                    // Clients then fetch whole files, as from any server.
                    std::cerr << "update-server: patches not made: " << e.what() << "\n";
                }
            });
        Poco::Net::ServerSocket socket = OpenSocket(options);
        auto params = Poco::makeAuto<Poco::Net::HTTPServerParams>();
        params->setMaxThreads(options.Threads);
        params->setKeepAlive(true);
        // 0 sets no limit on the requests of one connection.
        params->setMaxKeepAliveRequests(0);
        params->setServerName("update-server");
        Poco::ThreadPool pool(2, options.Threads + 2);
        TConnectionLimits limits = options.Limits;
        // Set from the certificate alone, whatever options.Limits held.
        limits.PeekHeads = options.TlsCert.empty();
        TConnectionGuard guard(limits, [quiet = options.Quiet](const std::string& line) {
            if (!quiet)
                LogLine(DateTimeToText(Now()) + " " + line);
        });
        std::unique_ptr<Poco::Net::TCPServer> server(
            guard.MakeServer(new TServerRequestHandlerFactory(*ctx), pool, socket, params));
        server->start();
        // endl flushes, so a script reading through a pipe gets the line while the server runs.
        std::cout << UrlLine(options, socket.address()) << std::endl;
        if (!options.Quiet)
            std::cerr << "update-server: publishing " << ctx->Release.Root().string() << "\n";
        // The main thread stays here until a stop signal; the callback reloads the users of the
        // running context.
        const int sig = WaitForStopSignal([&] { ReloadServerUsers(*ctx, std::cerr); });
        if (!options.Quiet)
            std::cerr << "update-server: signal " << sig << ", stopping\n";
        // joinAll waits for the pool's threads to finish, so it comes after the server, the guard
        // and the jobs have been told to stop.
        server->stop();
        guard.Stop();
        ctx->Jobs.Stop();
        pool.joinAll();
        return 0;
    } catch (const Exception& e) {
        std::cerr << "update-server: " << e.Message << "\n";
    } catch (const Poco::Exception& e) {
        // Poco::Exception is also a std::exception, so it must be caught first; its what() gives
        // only the kind of error, displayText() the message too.
        std::cerr << "update-server: " << e.displayText() << "\n";
    } catch (const std::exception& e) {
        std::cerr << "update-server: " << e.what() << "\n";
    }
    return 1;
}

} // namespace cu
