// A second library offering a class under the same GUID as the
// server-interface library's journal, written against the plug-in headers
// alone.

#include "OtherPlugin.h"
#include "lib/plugin/PluginAbi.h"
#include "servintf/ServIntfTest.h"

#include <atomic>

using namespace cu;
using namespace cu::servintf;

namespace {

const char16_t OtherText[] = u"other library\n";

class TOtherJournal : public IServIntfJournal {
public:
    virtual ~TOtherJournal() = default;
    HRESULT QueryInterface(const GUID& iid, void** object) override {
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        // The out pointer is already null at this point, so a refused interface leaves the caller
        // nothing to release.
        if (!(iid == IUnknown::IID) && !(iid == IServIntfJournal::IID))
            return E_NOINTERFACE;
        *object = static_cast<IServIntfJournal*>(this);
        AddRef();
        return S_OK;
    }
    uint32_t AddRef() override { return ++FRefs; }
    uint32_t Release() override {
        // The new count is kept in a local because `delete this` ends the life of FRefs, which the
        // return could then no longer read.
        const uint32_t left = --FRefs;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT GetText(BSTR* text) override {
        *text = AllocBStr(OtherText);
        return S_OK;
    }
    HRESULT Clear() override { return S_OK; }

private:
    // Starts at 0, so the creator has to take a reference before anything may call Release.
    std::atomic<uint32_t> FRefs{0};
};

// Static: its lifetime is the library's, so counting is not needed.
class TFactory : public IClassFactory {
public:
    HRESULT QueryInterface(const GUID& iid, void** object) override {
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        if (!(iid == IUnknown::IID) && !(iid == IClassFactory::IID))
            return E_NOINTERFACE;
        *object = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    // Fixed nonzero counts: a caller that looks at the result never sees the factory reach zero.
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    HRESULT CreateInstance(IUnknown* outer, const GUID& iid, void** object) override {
        if (outer != nullptr)
            return CLASS_E_NOAGGREGATION;
        auto* journal = new TOtherJournal;
        // Holds the journal across QueryInterface. On success the count goes 1, 2 and back to 1,
        // which is the caller's reference; on refusal it goes from 1 to 0 and the journal deletes
        // itself.
        journal->AddRef();
        const HRESULT hr = journal->QueryInterface(iid, object);
        journal->Release();
        return hr;
    }
    HRESULT LockServer(int32_t) override { return S_OK; }
};

TFactory Factory;

// Lists only CLASS_Journal, although DllGetClassObject also accepts CLASS_OtherUndescribed. Adding
// that class here would defeat its purpose.
const TTypeLibEntry Entries[] = {{TKIND_COCLASS, "Journal", CLASS_Journal}};
const TTypeLibInfo Library = {TypeLibFormatVersion, "OTHERLib", 1, Entries};

} // namespace

CU_PLUGIN_EXPORT const TTypeLibInfo* DllGetTypeLib() {
    return &Library;
}

CU_PLUGIN_EXPORT HRESULT DllGetClassObject(const GUID* classID, const GUID* iid, void** object) {
    if (!(*classID == CLASS_Journal) && !(*classID == cu::test::CLASS_OtherUndescribed))
        return CLASS_E_CLASSNOTAVAILABLE;
    // Both class IDs end at the one factory, which is not told which of them was asked for and
    // makes a TOtherJournal either way.
    return Factory.QueryInterface(*iid, object);
}
