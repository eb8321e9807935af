#pragma once

#include "lib/plugin/PluginAbi.h"
#include "nserver/SessionInterfaces.h"
#include "transport/ServIntfInterfaces.h"

#include <string>

namespace cu {

class TMemIniFile;

// The library the ORB transport drives, looked for in the program folder
// (without regard to letter case) when its classes are not registered yet.
inline constexpr const char* ServIntfLibraryName = "ServIntf.dll";

// The older transport: drives the server-interface plug-in library, whose
// service objects reach the application server at corbaloc addresses. Each
// connection operation is one call of those objects.
class TCorbaIntf : public INServerConnection {
public:
    // Addresses and SSL settings from the CORBA section of the ini file, or
    // the merged client settings without one. Raises when a service has no
    // address.
    explicit TCorbaIntf(const TMemIniFile* AIniFile);
    TCorbaIntf(std::string ASessionProviderLocation, std::string ADataSetProviderLocation,
               std::string ATransactEngineLocation);
    ~TCorbaIntf() override;

    std::string GetConnectionMode() override { return "CORBA"; }
    void Connect(const std::string& AUserName, bool ACertLogin) override;
    void Disconnect() override;
    void SetSessionID(int64_t ASessionID) override;
    void BeforeClose() override;
    std::string ProcessJob(const std::string& ATask, bool ACompress) override;
    int32_t StartJob(const std::string& ATask) override;
    bool CancelJob(int32_t AJobID) override;
    Variant GetJobStatus(int32_t AJobID) override;
    std::string FetchJob(int32_t AJobID) override;
    Variant GetMetadata(const std::string& AProviderName) override;

    const std::string& SessionProviderLocation() const { return FSessionProviderLocation; }
    const std::string& DataSetProviderLocation() const { return FDataSetProviderLocation; }
    const std::string& TransactEngineLocation() const { return FTransactEngineLocation; }
    const std::string& SSLCertificateProviderName() const { return FSSLCertificateProviderName; }
    bool UseSSL() const { return FUseSSL; }

private:
    void CheckLibrary();
    void ApplySSL(const std::string& AUserName);
    servintf::ITransactEngine& Engine() const;
    TComPtr<servintf::ITransactEngineEx> EngineEx() const;

    std::string FSessionProviderLocation;
    std::string FDataSetProviderLocation;
    std::string FTransactEngineLocation;
    std::string FSSLCertificateProviderName;
    bool FUseSSL = false;
    TComPtr<servintf::IORBProvider> FOrb;
    TComPtr<servintf::ISessionProvider> FSessionProvider;
    TComPtr<servintf::IDataSetProvider> FDataSetProvider;
    TComPtr<servintf::ITransactEngine> FTransactEngine;
};

// "corbaloc:iiop:1.2@" + host + "/" + service for every host of a ";" list,
// joined with ";".
std::string CorbaLocation(const std::string& AHosts, const std::string& AService);

// Makes every server mode but "HTTP" use this transport.
void RegisterCorbaTransport();

} // namespace cu
