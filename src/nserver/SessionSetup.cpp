/*
 * Chooses and creates the session's transport from settings, and opens sessions for design mode.
 * Transports register a factory under a mode name; Init looks the factory up, builds the
 * connection and then reads the session flags. Settings come from the ini object passed in, or
 * from the client ini parameters when there is none. OpenForDesign runs the same Init with a
 * separate ini that this code keeps for itself.
 */
#include "lib/MemIniFile.h"
#include "nserver/ClientIniParams.h"
#include "nserver/Session.h"
#include "platform/FileSystem.h"
#include "platform/TextCase.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

namespace cu {
namespace {

// Guards Transports, for registration as well as lookup.
std::mutex TransportLock;
std::map<std::string, TNServerTransportFactory, TextLess> Transports;

// Without an ini object the section is ignored and the key alone is looked up.
std::string Setting(const TMemIniFile* ini, const char* section, const char* key) {
    return ini ? ini->ReadString(section, key) : GetClientIniValue(key);
}

// Missing or empty: true; otherwise true exactly for "TRUE" in any case.
bool Flag(const TMemIniFile* ini, const char* key) {
    const std::string v = Setting(ini, "SERVER", key);
    return v.empty() || SameTextAscii(v, "TRUE");
}

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Design-mode settings come from the environment, else from the ini's
// SERVER section; nothing of the kind is built into the program.
std::string DesignSetting(const TMemIniFile* ini, const char* env, const char* key) {
    std::string v = Env(env);
    if (v.empty() && ini)
        v = ini->ReadString("SERVER", key);
    return v;
}

// Kept at file scope because OpenForDesign reads the user and password from it after InitForDesign
// has returned.
std::unique_ptr<TMemIniFile> DesignIni;

} // namespace

void TNServer::RegisterTransport(const std::string& mode, TNServerTransportFactory factory) {
    std::lock_guard<std::mutex> g(TransportLock);
    // A second registration for the same mode replaces the first.
    Transports[mode] = std::move(factory);
}

std::string TNServer::GetServerMode(const TMemIniFile* ini) {
    // Upper case lets Init compare with "HTTP" exactly, however the setting is written.
    return UpperCaseText(Setting(ini, "SERVER", "ServerMode"));
}

void TNServer::Init(const TMemIniFile* ini) {
    const std::string mode = GetServerMode(ini);
    // Every mode but "HTTP" means the ORB transport.
    const std::string key = mode == "HTTP" ? "HTTP" : "CORBA";
    TNServerTransportFactory factory;
    {
        // The factory is copied under the lock and called after its release, so a slow factory, or
        // one that registers a transport, does not hold up or deadlock the registry.
        std::lock_guard<std::mutex> g(TransportLock);
        auto it = Transports.find(key);
        if (it != Transports.end())
            factory = it->second;
    }
    if (!factory)
        throw Exception("No server transport is available for the server mode \"" + mode + "\" (" +
                        key + ")");
    Init(factory(ini));
    FInteractive = Flag(ini, "Interactive");
    FServerCompression = Flag(ini, "ServerCompression");
    FClientCompression = Flag(ini, "ClientCompression");
}

void TNServer::InitForDesign() {
    DesignIni = std::make_unique<TMemIniFile>();
    const std::string folder = Env("CU_DESIGN_INI_DIR");
    const std::string path = JoinPath(folder, "Yul2Clnt.ini");
    if (!folder.empty() && FileExists(path)) {
        DesignIni = std::make_unique<TMemIniFile>(path);
    } else {
        // Without a design ini file, the settings are filled in memory for a CORBA server on the
        // local machine.
        DesignIni->WriteString("SERVER", "ServerMode", "CORBA");
        DesignIni->WriteString("CORBA", "Server", "localhost:2001");
    }
    Init(DesignIni.get());
}

void TNServer::OpenForDesign() {
    Close(true);
    // An existing transport is reused. DesignIni may then still be null, and DesignSetting falls
    // back to the environment alone.
    if (!FIntf)
        InitForDesign();
    Open(DesignSetting(DesignIni.get(), "CU_DESIGN_USER", "DesignUser"),
         DesignSetting(DesignIni.get(), "CU_DESIGN_PASSWORD", "DesignPassword"), 0,
         std::floor(Now()));
}

} // namespace cu
