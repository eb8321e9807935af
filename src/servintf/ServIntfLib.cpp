// Entry points of the demonstration server-interface library: its
// self-description and its class factory.

#include "lib/PluginInterop.h"
#include "nserver/ServerException.h"
#include "servintf/ServIntfObjects.h"

#include <mutex>
#include <vector>

namespace cu::servintf {
namespace {

// Ties a class id to the function that makes a new object of that class.
struct TClass {
    GUID ClassID;
    IUnknown* (*Create)();
};

// DllGetClassObject searches this table, so a class missing here cannot be created even if Entries
// lists it.
const TClass Classes[] = {
    {CLASS_ORBProvider, NewORBProvider},
    {CLASS_DataSetProvider, NewDataSetProvider},
    {CLASS_TransactEngine, NewTransactEngine},
    {CLASS_SessionProvider, NewSessionProvider},
    {CLASS_TestSSLCertificateProvider, NewTestSSLCertificateProvider},
    {CLASS_Journal, NewJournal},
};

// Interfaces are listed as a type library lists them; only the classes are
// creatable.
const TTypeLibEntry Entries[] = {
    {TKIND_INTERFACE, "IORBProvider", IORBProvider::IID},
    {TKIND_COCLASS, "ORBProvider", CLASS_ORBProvider},
    {TKIND_DISPATCH, "IService", IService::IID},
    {TKIND_COCLASS, "DataSetProvider", CLASS_DataSetProvider},
    {TKIND_COCLASS, "TransactEngine", CLASS_TransactEngine},
    {TKIND_COCLASS, "SessionProvider", CLASS_SessionProvider},
    {TKIND_INTERFACE, "ISSLCertificateProvider", ISSLCertificateProvider::IID},
    {TKIND_COCLASS, "TestSSLCertificateProvider", CLASS_TestSSLCertificateProvider},
    {TKIND_COCLASS, "Journal", CLASS_Journal},
};

// The count is taken from the array, so a new entry needs no second edit.
const TTypeLibInfo Library = {TypeLibFormatVersion, LibraryName,
                              sizeof(Entries) / sizeof(Entries[0]), Entries};

// One factory type serves all classes; the creator function it is given decides what it makes.
class TClassFactory : public TComObject<IClassFactory> {
public:
    explicit TClassFactory(IUnknown* (*create)()) : FCreate(create) {}
    HRESULT CreateInstance(IUnknown* outer, const GUID& iid, void** object) override {
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        if (outer != nullptr)
            return CLASS_E_NOAGGREGATION;
        IUnknown* created = nullptr;
        try {
            created = FCreate();
        } catch (...) {
            // Whatever the creator throws is reported as lack of memory, since no exception may
            // leave this call.
            return E_OUTOFMEMORY;
        }
        // A new object starts at 0 references. This raises it to 1, a successful QueryInterface
        // makes it 2, and Release leaves 1 for the caller. If the interface is missing, Release
        // goes from 1 to 0 and deletes the object.
        created->AddRef();
        const HRESULT hr = created->QueryInterface(iid, object);
        created->Release();
        return hr;
    }
    // Accepts the call but keeps no lock count.
    HRESULT LockServer(int32_t) override { return S_OK; }

private:
    IUnknown* (*FCreate)();
};

// Guards JournalLines, which all objects and threads write to.
std::mutex JournalLock;
std::vector<std::string> JournalLines;

// One text per thread, shared by all objects used on it. A successful call does not clear it, so
// it means something only right after a failure, read on the same thread.
thread_local std::string LastError;

} // namespace

void Journal(const std::string& line) {
    // Kept short: a long update sends a task per file part.
    constexpr size_t MaxLines = 1000;
    std::lock_guard<std::mutex> g(JournalLock);
    // At 1000 lines the oldest 500 go, and the new line makes 501. Dropping half at once moves the
    // remaining lines once in 500 calls instead of on each one.
    if (JournalLines.size() >= MaxLines)
        JournalLines.erase(JournalLines.begin(), JournalLines.begin() + MaxLines / 2);
    JournalLines.push_back(line);
}

std::string JournalText() {
    std::lock_guard<std::mutex> g(JournalLock);
    std::string text;
    for (const std::string& line : JournalLines)
        text += line + "\n";
    return text;
}

void ClearJournal() {
    std::lock_guard<std::mutex> g(JournalLock);
    JournalLines.clear();
}

std::string Utf8(const char16_t* text) {
    return Utf16ToUtf8(BStrView(text));
}

BSTR NewBStr(const std::string& utf8) {
    return AllocBStr(Utf8ToUtf16(utf8));
}

HRESULT TErrorSource::GetErrorDescription(BSTR* description) {
    if (description == nullptr)
        return E_POINTER;
    *description = NewBStr(LastError);
    return S_OK;
}

// The text goes to LastError for GetErrorDescription, and the code is returned.
HRESULT TErrorSource::Guard(const std::function<void()>& body) {
    try {
        body();
        return S_OK;
    } catch (const EOleSysError& e) {
        LastError = e.Message;
        return e.ErrorCode;
    } catch (const ENError& e) {
        // A lost server keeps its code (E_ABORT) across the boundary.
        LastError = e.Message;
        // A code that does not signal failure is replaced by E_FAIL, or the caller would take the
        // exception for success.
        return Failed(e.Code()) ? e.Code() : E_FAIL;
    } catch (const std::exception& e) {
        LastError = e.what();
        return E_FAIL;
    }
}

namespace {

// Holds no lines itself: every object of this class reads and clears the same shared journal.
class TJournal : public TComObject<IServIntfJournal> {
public:
    HRESULT GetText(BSTR* text) override {
        if (text == nullptr)
            return E_POINTER;
        *text = NewBStr(JournalText());
        return S_OK;
    }
    HRESULT Clear() override {
        ClearJournal();
        return S_OK;
    }
};

} // namespace

IUnknown* NewJournal() {
    return static_cast<IServIntfJournal*>(new TJournal);
}

} // namespace cu::servintf

using namespace cu;
using namespace cu::servintf;

CU_PLUGIN_EXPORT const TTypeLibInfo* DllGetTypeLib() {
    // Points to static data, valid while the library stays loaded and not for the caller to free.
    return &Library;
}

CU_PLUGIN_EXPORT HRESULT DllGetClassObject(const GUID* classID, const GUID* iid, void** object) {
    if (classID == nullptr || iid == nullptr || object == nullptr)
        return E_POINTER;
    *object = nullptr;
    for (const TClass& c : Classes) {
        if (c.ClassID == *classID) {
            IClassFactory* factory = new TClassFactory(c.Create);
            // Same counting as in CreateInstance: the factory survives only if QueryInterface took
            // a reference for the caller.
            factory->AddRef();
            const HRESULT hr = factory->QueryInterface(*iid, object);
            factory->Release();
            return hr;
        }
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}
