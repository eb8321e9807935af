/*
 * Runs the session's jobs through COM service objects that a plug-in library provides. The
 * constructor settles one address per service; Connect then makes sure the classes are registered,
 * creates the ORB object and after it the three services, and stores them in fields. Job calls go
 * to the transaction engine and metadata calls to the data set provider, so both raise before
 * Connect and after Disconnect. Byte answers pass through one helper that frees the library's
 * buffer and expands the payload.
 */
#include "transport/ORBConnection.h"

#include "lib/Log.h"
#include "lib/MemIniFile.h"
#include "lib/PayloadCompression.h"
#include "lib/PluginClasses.h"
#include "lib/ProductVars.h"
#include "lib/StringUtils.h"
#include "nserver/ClientIniParams.h"
#include "nserver/Session.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "platform/TestHooks.h"
#include "platform/TextCase.h"

#include <climits>
#include <cstdlib>
#include <memory>

namespace cu {

using namespace servintf;

namespace {

// The COM boolean true, as a 32-bit integer with all bits set.
constexpr int32_t ComTrue = -1;

// A given ini file is the sole source: a key it lacks is not looked up in the client settings.
std::string Setting(const TMemIniFile* ini, const char* key) {
    return ini != nullptr ? ini->ReadString("CORBA", key) : GetClientIniValue(key);
}

// Never returns null: an object without the wanted interface raises E_NOINTERFACE, so Connect can
// use the result unchecked.
template <class T> TComPtr<T> CreateObject(const GUID& classID) {
    TComPtr<IUnknown> object = CreateComObjectEx(classID);
    TComPtr<T> intf = object.As<T>();
    if (!intf)
        OleError(E_NOINTERFACE);
    return intf;
}

// Points a service object at its address. The object is already in its
// field, so a failure here leaves it there for Disconnect.
void SetUpService(IService* service, const std::string& location) {
    TBStr address(location);
    OleCheck(service->set_Location(address.Get()), service);
    OleCheck(service->set_Option1(ComTrue), service);
}

// The library's answer buffers come from the COM task allocator, so neither delete nor free may
// release them.
struct TTaskMemFree {
    void operator()(uint8_t* p) const { CoTaskMemFree(p); }
};
using TTaskBuffer = std::unique_ptr<uint8_t, TTaskMemFree>;

// The answer bytes of a library call, freed in every case.
std::string TakeAnswer(HRESULT hr, IUnknown* source, int32_t size, uint8_t* buffer) {
    // Ownership is taken before the result is checked, so a failed call that still handed out a
    // buffer does not leak it.
    TTaskBuffer owned(buffer);
    OleCheck(hr, source);
    // A null buffer is accepted only with size 0, which gives empty bytes.
    if (size < 0 || (size > 0 && buffer == nullptr))
        OleError(E_POINTER);
    std::string bytes(reinterpret_cast<const char*>(buffer), size_t(size));
    // Frees the library's copy before expanding, so that it does not add to the memory the larger
    // payload needs.
    owned.reset();
    ExpandPayload(bytes);
    return bytes;
}

// A null service is skipped, which lets the session number be set before Connect or after one that
// failed halfway.
void SetServiceSession(IService* service, int32_t id) {
    if (service != nullptr)
        OleCheck(service->set_SessionID(id), service);
}

} // namespace

// Empty entries are dropped: "a;;b" with service "X" gives
// "corbaloc:iiop:1.2@a/X;corbaloc:iiop:1.2@b/X". A list without hosts gives an empty string, which
// the constructor takes as a missing address.
std::string CorbaLocation(const std::string& AHosts, const std::string& AService) {
    std::string result;
    std::string rest = AHosts;
    while (!rest.empty()) {
        std::string tail;
        const std::string host = SplitStr(rest, tail, ';');
        rest = tail;
        if (!host.empty())
            AppendDelimited(result, "corbaloc:iiop:1.2@" + host + "/" + AService, ";");
    }
    return result;
}

TCorbaIntf::TCorbaIntf(const TMemIniFile* AIniFile) {
    FSessionProviderLocation = Setting(AIniFile, "SessionProvider");
    FDataSetProviderLocation = Setting(AIniFile, "DataSetProvider");
    FTransactEngineLocation = Setting(AIniFile, "TransactEngine");
    const std::string hosts = Setting(AIniFile, "Server");
    // A service's own address wins; the "Server" host list fills in just the ones left empty, each
    // separately.
    if (FSessionProviderLocation.empty())
        FSessionProviderLocation = CorbaLocation(hosts, "SessionProvider");
    if (FDataSetProviderLocation.empty())
        FDataSetProviderLocation = CorbaLocation(hosts, "DataSetProvider");
    if (FTransactEngineLocation.empty())
        FTransactEngineLocation = CorbaLocation(hosts, "TransactEngine");
    if (FSessionProviderLocation.empty() || FDataSetProviderLocation.empty() ||
        FTransactEngineLocation.empty()) {
        const std::string iniName = AIniFile != nullptr ? AIniFile->FileName() : ClientIniPath;
        throw Exception("В ini-файле '" + iniName + "' не найдены параметры соединения к серверу");
    }
    // Other spellings such as "1" or "yes" leave SSL off.
    FUseSSL = SameTextAscii(Setting(AIniFile, "UseSSL"), "TRUE");
    FSSLCertificateProviderName = Setting(AIniFile, "SSLProvider");
}

// Takes the addresses unchecked and leaves FUseSSL false, so Connect skips ApplySSL for such an
// object.
TCorbaIntf::TCorbaIntf(std::string ASessionProviderLocation, std::string ADataSetProviderLocation,
                       std::string ATransactEngineLocation)
    : FSessionProviderLocation(std::move(ASessionProviderLocation)),
      FDataSetProviderLocation(std::move(ADataSetProviderLocation)),
      FTransactEngineLocation(std::move(ATransactEngineLocation)) {}

// Releases the services before the ORB object, as Disconnect does, but makes no session call that
// could raise from a destructor.
TCorbaIntf::~TCorbaIntf() {
    FDataSetProvider.Reset();
    FTransactEngine.Reset();
    FSessionProvider.Reset();
    FOrb.Reset();
}

// Registered classes win over a library file in the folders; otherwise the first folder holding
// the file is used and the search ends.
void TCorbaIntf::CheckLibrary() {
    std::string libFile;
    if (FindClassLibrary(CLASS_ORBProvider, libFile))
        return;
    std::vector<std::string> folders{ExtractFileDir(ExecutablePath())};
    if (const auto dev = TestHookValue(ETestHook::ServIntfDevDir))
        folders.push_back(*dev);
    for (const std::string& folder : folders) {
        const std::string path = KeyToNativePath(folder, ServIntfLibraryName);
        if (FileExists(path)) {
            RegisterTypeLibClasses(path);
            return;
        }
    }
    throw Exception(std::string("Необходимая библиотека \"") + ServIntfLibraryName +
                    "\" не найдена!");
}

// Needs FOrb to exist already, since the SSL settings are a second interface of that same object.
void TCorbaIntf::ApplySSL(const std::string& AUserName) {
    TComPtr<ISSLCertificateProvider> provider =
        CreateComObjectByName(FSSLCertificateProviderName).As<ISSLCertificateProvider>();
    if (!provider)
        OleError(E_NOINTERFACE);
    const TBStr user(AUserName);
    TBStr a, b, c, d;
    *a.Put() = provider->GetText2(user.Get());
    *b.Put() = provider->GetText3(user.Get());
    *c.Put() = provider->GetText4();
    *d.Put() = provider->GetText1(user.Get());
    TComPtr<IORBSSLSettings> ssl = FOrb.As<IORBSSLSettings>();
    if (!ssl)
        OleError(E_NOINTERFACE);
    OleCheck(ssl->set_Enabled(ComTrue), ssl.Get());
    // Numbers pair up despite the variable names: GetText1 filled d, GetText2 a, GetText3 b and
    // GetText4 c.
    OleCheck(ssl->set_Text1(d.Get()), ssl.Get());
    OleCheck(ssl->set_Text2(a.Get()), ssl.Get());
    OleCheck(ssl->set_Text3(b.Get()), ssl.Get());
    OleCheck(ssl->set_Text4(c.Get()), ssl.Get());
}

void TCorbaIntf::Connect(const std::string& AUserName, bool ACertLogin) {
    CheckLibrary();
    FOrb = CreateObject<IORBProvider>(CLASS_ORBProvider);
    OleCheck(FOrb->set_Option(1), FOrb.Get());
    // A certificate login skips these settings even when UseSSL is on.
    if (!ACertLogin && FUseSSL)
        ApplySSL(AUserName);

    FDataSetProvider = CreateObject<IDataSetProvider>(CLASS_DataSetProvider);
    SetUpService(FDataSetProvider.Get(), FDataSetProviderLocation);
    OleCheck(FDataSetProvider->set_Option2(0), FDataSetProvider.Get());

    FTransactEngine = CreateObject<ITransactEngine>(CLASS_TransactEngine);
    SetUpService(FTransactEngine.Get(), FTransactEngineLocation);
    OleCheck(FTransactEngine->set_Option2(0), FTransactEngine.Get());

    // On a repeated Connect this releases the old session provider before its successor is
    // created.
    FSessionProvider.Reset();
    FSessionProvider = CreateObject<ISessionProvider>(CLASS_SessionProvider);
    SetUpService(FSessionProvider.Get(), FSessionProviderLocation);
    WriteLog("ORB services at " + FSessionProviderLocation);
}

void TCorbaIntf::Disconnect() {
    // Must come before the releases: once the fields are null, the services would be skipped and
    // keep their session number.
    SetSessionID(0);
    FDataSetProvider.Reset();
    FTransactEngine.Reset();
    FSessionProvider.Reset();
    FOrb.Reset();
}

void TCorbaIntf::SetSessionID(int64_t ASessionID) {
    // The library holds 32-bit session numbers: the low half is passed.
    const auto id = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(ASessionID)));
    // For example, 4294967297 (2^32 + 1) arrives as 1, and 4294967295 as -1.
    SetServiceSession(FSessionProvider.Get(), id);
    SetServiceSession(FTransactEngine.Get(), id);
    SetServiceSession(FDataSetProvider.Get(), id);
}

void TCorbaIntf::BeforeClose() {
    // Without an engine there is nothing to reset, so closing an unconnected transport passes
    // quietly.
    if (FTransactEngine)
        OleCheck(FTransactEngine->set_Option2(0), FTransactEngine.Get());
}

ITransactEngine& TCorbaIntf::Engine() const {
    if (!FTransactEngine)
        throw Exception("The ORB transport is not connected");
    return *FTransactEngine.Get();
}

TComPtr<ITransactEngineEx> TCorbaIntf::EngineEx() const {
    // Called for its check alone, so a missing connection is reported as such and not as a missing
    // interface.
    Engine();
    TComPtr<ITransactEngineEx> ex = FTransactEngine.As<ITransactEngineEx>();
    if (!ex)
        throw Exception("Ошибка получения интерфейса ITransactEngineEx");
    return ex;
}

std::string TCorbaIntf::ProcessJob(const std::string& ATask, bool ACompress) {
    std::string bytes = ATask;
    if (ACompress)
        CompressPayload(bytes);
    // Checked after compression, because the library takes the length as a signed 32-bit number
    // and this is the size actually sent.
    if (bytes.size() > size_t(INT32_MAX))
        OleError(E_INVALIDARG);
    TComPtr<ITransactEngineEx> ex = EngineEx();
    int32_t size = 0;
    uint8_t* answer = nullptr;
    const HRESULT hr =
        ex->ProcessJob(static_cast<int32_t>(bytes.size()),
                       reinterpret_cast<const uint8_t*>(bytes.data()), &size, &answer);
    return TakeAnswer(hr, ex.Get(), size, answer);
}

int32_t TCorbaIntf::StartJob(const std::string& ATask) {
    ITransactEngine& engine = Engine();
    const TBStr task(ATask);
    int32_t jobID = 0;
    OleCheck(engine.StartJob(task.Get(), &jobID), &engine);
    return jobID;
}

bool TCorbaIntf::CancelJob(int32_t AJobID) {
    ITransactEngine& engine = Engine();
    int16_t cancelled = VARIANT_FALSE;
    OleCheck(engine.CancelJob(AJobID, &cancelled), &engine);
    // COM's 16-bit true is -1, not 1, hence the comparison with zero.
    return cancelled != 0;
}

Variant TCorbaIntf::GetJobStatus(int32_t AJobID) {
    ITransactEngine& engine = Engine();
    TOleVariant status;
    OleCheck(engine.GetJobStatus(AJobID, status.Put()), &engine);
    return PluginToVariant(status.Get());
}

std::string TCorbaIntf::FetchJob(int32_t AJobID) {
    TComPtr<ITransactEngineEx> ex = EngineEx();
    int32_t size = 0;
    uint8_t* answer = nullptr;
    const HRESULT hr = ex->FetchJob(AJobID, &size, &answer);
    // Shares ProcessJob's answer path, so a compressed result is expanded here too.
    return TakeAnswer(hr, ex.Get(), size, answer);
}

Variant TCorbaIntf::GetMetadata(const std::string& AProviderName) {
    // Metadata does not go through the engine, so Engine() cannot make this check.
    if (!FDataSetProvider)
        throw Exception("The ORB transport is not connected");
    const TBStr name(AProviderName);
    TOleVariant metadata;
    OleCheck(FDataSetProvider->GetMetadata(name.Get(), metadata.Put()), FDataSetProvider.Get());
    return PluginToVariant(metadata.Get());
}

// The factory only constructs the object: missing addresses raise at that point, a missing library
// not until Connect.
void RegisterCorbaTransport() {
    TNServer::RegisterTransport("CORBA", [](const TMemIniFile* ini) -> INServerConnectionPtr {
        return std::make_shared<TCorbaIntf>(ini);
    });
}

} // namespace cu
