// The service objects. The transaction engine and the data-set provider
// carry their calls to update-server over HTTP: the host and port of their
// corbaloc address name it.

#include "lib/MemIniFile.h"
#include "lib/PayloadCompression.h"
#include "lib/PluginInterop.h"
#include "nserver/Session.h"
#include "servintf/ServIntfObjects.h"
#include "transport/HTTPConnection.h"

#include <climits>
#include <cstring>
#include <map>
#include <mutex>

namespace cu::servintf {
namespace {

// Session numbers reach the service objects as their low 32 bits; the
// server's own are wider. Each number seen in a login answer is kept so the
// full one can be given back to the server.
std::mutex SessionsLock;
// Shared by all service objects and guarded by SessionsLock. The id 0x0010000280000005 is kept
// under 0x80000005, which a caller holds as -2147483643. Entries are not removed.
std::map<uint32_t, int64_t> Sessions;

// Looks at the first SESSION_ID attribute only. An answer without one, or with a value that is not
// a number, changes nothing.
void NoteSessions(const std::string& answer) {
    static const std::string attr = "SESSION_ID=\"";
    const size_t at = answer.find(attr);
    if (at == std::string::npos)
        return;
    const size_t begin = at + attr.size();
    const size_t end = answer.find('"', begin);
    int64_t id = 0;
    if (end != std::string::npos && TryTextToInt64(answer.substr(begin, end - begin), id)) {
        std::lock_guard<std::mutex> g(SessionsLock);
        // If two ids share their low 32 bits, the later one takes the entry.
        Sessions[static_cast<uint32_t>(static_cast<uint64_t>(id))] = id;
    }
}

// A number not seen in an answer is passed on as it is, sign included.
int64_t FullSession(int32_t low) {
    std::lock_guard<std::mutex> g(SessionsLock);
    auto it = Sessions.find(static_cast<uint32_t>(low));
    return it == Sessions.end() ? int64_t{low} : it->second;
}

// "corbaloc:iiop:1.2@host:port/Service;..." -> "http://host:port/" of the
// first address.
std::string ServerUrl(const std::string& location) {
    // Without a ';' find gives npos and substr keeps the whole text.
    const std::string first = location.substr(0, location.find(';'));
    const std::string prefix = "corbaloc:iiop:1.2@";
    const size_t slash = first.find('/', prefix.size());
    // rfind from position 0 tests only whether the text starts with the prefix. The slash is
    // searched for behind the prefix, so what lies between the two is host and port.
    if (first.rfind(prefix, 0) != 0 || slash == std::string::npos)
        throw EOleSysError("Not a corbaloc address: " + location, E_INVALIDARG);
    const std::string host = first.substr(prefix.size(), slash - prefix.size());
    // Only the presence of a colon is checked here, not the port itself.
    if (host.find(':') == std::string::npos)
        throw EOleSysError("The address names no port: " + location, E_INVALIDARG);
    return "http://" + host + "/";
}

// The session of a service object with update-server.
class THttpLink {
public:
    // ServerUrl raises before anything is replaced, so a bad address leaves the former connection
    // in use. A good one starts a new connection, which knows nothing of a session set on the old
    // one.
    void Open(const std::string& location) {
        TMemIniFile ini;
        ini.WriteString("HTTP", "URL", ServerUrl(location));
        FConnection = std::make_shared<TfxHTTPConnection>(&ini);
        FServer.Init(FConnection);
    }
    // Needs Open first: without a connection the number goes nowhere. 0 means no session and is
    // not looked up.
    void SetSession(int32_t low) {
        if (FConnection)
            FConnection->SetSessionID(low == 0 ? 0 : FullSession(low));
    }
    TNServer& Server() {
        // Called for its check alone, so that FServer is not used before Open.
        Connection();
        return FServer;
    }
    TfxHTTPConnection& Connection() {
        if (!FConnection)
            throw EOleSysError("The service has no address", E_UNEXPECTED);
        return *FConnection;
    }

private:
    std::shared_ptr<TfxHTTPConnection> FConnection;
    TNServer FServer;
};

// An answer as bytes from the task allocator, framed when large.
void HandOut(std::string answer, int32_t* size, uint8_t** bytes) {
    // Compressing first means that the size limit applies to the bytes handed out, not to the
    // original text.
    CompressPayload(answer);
    if (answer.size() > size_t(INT32_MAX))
        throw EOleSysError("The answer is too large", E_OUTOFMEMORY);
    *bytes = static_cast<uint8_t*>(CoTaskMemAlloc(answer.size()));
    if (*bytes == nullptr)
        throw EOleSysError("No memory for the answer", E_OUTOFMEMORY);
    // The size is written last, so a failure above leaves the caller's size untouched.
    std::memcpy(*bytes, answer.data(), answer.size());
    *size = static_cast<int32_t>(answer.size());
}

// Overrides neither change hook, so its location and session are only stored and journaled; it
// makes no HTTP calls.
class TSessionProvider : public TServiceObject<ISessionProvider> {
public:
    TSessionProvider() : TServiceObject("SessionProvider") {}
    HRESULT Reserved1() override { return E_NOTIMPL; }
    HRESULT Reserved2() override { return E_NOTIMPL; }
};

class TDataSetProvider : public TServiceObject<IDataSetProvider> {
public:
    TDataSetProvider() : TServiceObject("DataSetProvider") {}
    HRESULT Reserved1() override { return E_NOTIMPL; }
    HRESULT Reserved3() override { return E_NOTIMPL; }
    HRESULT GetMetadata(const char16_t* providerName, VARIANT* metadata) override {
        // Guard turns a missing address or a failed request into a failure code, as no exception
        // may cross the interface.
        return Guard([&] {
            VariantToPlugin(FLink.Connection().GetMetadata(Utf8(providerName)), *metadata);
        });
    }

protected:
    // Each new location opens a new connection, so callers set the location first and the session
    // after it.
    void LocationChanged() override { FLink.Open(FLocation); }
    void SessionChanged() override { FLink.SetSession(FSessionID); }

private:
    THttpLink FLink;
};

class TTransactEngine : public TServiceObject<ITransactEngine, ITransactEngineEx> {
public:
    TTransactEngine() : TServiceObject("TransactEngine") {}

    // Stands for an older library when addressed as ".../TransactEngineV1":
    // such an engine has no byte-buffer interface.
    HRESULT QueryInterface(const GUID& iid, void** object) override {
        // The answer depends on the location at the time of the call, so the location must be set
        // before asking for ITransactEngineEx. Clearing *object keeps the rule that a failed
        // lookup hands out null.
        if (iid == ITransactEngineEx::IID && FLocation.ends_with("/TransactEngineV1")) {
            if (object != nullptr)
                *object = nullptr;
            return E_NOINTERFACE;
        }
        return TServiceObject::QueryInterface(iid, object);
    }
    HRESULT Reserved1() override { return E_NOTIMPL; }
    HRESULT Reserved3() override { return E_NOTIMPL; }

    HRESULT StartJob(const char16_t* task, int32_t* jobID) override {
        return Guard([&] { *jobID = FLink.Server().StartJob(Utf8(task)); });
    }
    HRESULT GetJobStatus(int32_t jobID, VARIANT* status) override {
        return Guard([&] {
            TNServerJobStatus s;
            FLink.Server().GetJobStatus(jobID, s);
            // The elements have no names, so their order is the contract: 0 to 2 are the global
            // amount, status and task name, 3 to 5 the local ones.
            VariantToPlugin(
                VarArrayOf({s.globalWorkAmount, s.globalCompletionStatus, s.globalTaskName,
                            s.localWorkAmount, s.localCompletionStatus, s.localTaskName}),
                *status);
        });
    }
    HRESULT CancelJob(int32_t jobID, int16_t* cancelled) override {
        // VARIANT_TRUE is -1, not 1, so the bool cannot simply be assigned.
        return Guard(
            [&] { *cancelled = FLink.Server().CancelJob(jobID) ? VARIANT_TRUE : VARIANT_FALSE; });
    }

    HRESULT ProcessJob(int32_t taskSize, const uint8_t* task, int32_t* answerSize,
                       uint8_t** answer) override {
        return Guard([&] {
            Journal("TransactEngine.ProcessJob(" + std::to_string(taskSize) + " bytes)");
            std::string text(reinterpret_cast<const char*>(task), size_t(taskSize));
            // Undoes the framing a large task may arrive in, so that the server call gets the
            // plain text.
            ExpandPayload(text);
            std::string result;
            FLink.Server().ProcessJob(text, result);
            // Must come before HandOut, which may compress the text and hide the attribute. It
            // also means the full id is known before the caller can pass its low half to
            // set_SessionID.
            NoteSessions(result);
            HandOut(std::move(result), answerSize, answer);
        });
    }
    HRESULT FetchJob(int32_t jobID, int32_t* answerSize, uint8_t** answer) override {
        return Guard([&] {
            std::string result;
            FLink.Server().FetchJob(jobID, result);
            // The bytes come from the task allocator, so the caller frees them with CoTaskMemFree.
            HandOut(std::move(result), answerSize, answer);
        });
    }

protected:
    void LocationChanged() override { FLink.Open(FLocation); }
    void SessionChanged() override { FLink.SetSession(FSessionID); }

private:
    THttpLink FLink;
};

} // namespace

// The object is returned with a reference count of 0. The cast names the first interface of the
// class, the same base through which QueryInterface finds IUnknown, so both give the same pointer.
IUnknown* NewSessionProvider() {
    return static_cast<ISessionProvider*>(new TSessionProvider);
}

IUnknown* NewDataSetProvider() {
    return static_cast<IDataSetProvider*>(new TDataSetProvider);
}

IUnknown* NewTransactEngine() {
    return static_cast<ITransactEngine*>(new TTransactEngine);
}

} // namespace cu::servintf
