/*
 * Supplies what the library's classes have in common: reference counting with interface lookup,
 * exceptions turned into failure codes, and the properties of a service object. A setter stores
 * its value and journals it; for the location and the session it then calls a hook under Guard,
 * where a derived class reacts. The journal and the last error text are kept outside the objects,
 * so objects share them.
 */
#pragma once

#include "servintf/ServIntfTest.h"
#include "transport/ServIntfInterfaces.h"

#include <atomic>
#include <exception>
#include <functional>
#include <string>
#include <type_traits>

namespace cu::servintf {

// The calls of note, for IServIntfJournal.
void Journal(const std::string& line);
std::string JournalText();
void ClearJournal();

std::string Utf8(const char16_t* text);
BSTR NewBStr(const std::string& utf8);

// Reference counting and interface lookup for a class implementing the
// interfaces Intfs (with their bases).
template <class... Intfs> class TComObject : public Intfs... {
public:
    // Virtual because Release deletes through this base, and the derived object's members must go
    // too.
    virtual ~TComObject() = default;

    HRESULT QueryInterface(const GUID& iid, void** object) override {
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        // The chain ends at the first match. An interface that is not named here is answered with
        // E_NOINTERFACE even if the class implements it, so a new one needs its own Find.
        if (Find<IUnknown>(iid, object) || Find<IClassFactory>(iid, object) ||
            Find<IDispatch>(iid, object) || Find<IErrorInfoSource>(iid, object) ||
            Find<IService>(iid, object) || Find<IORBProvider>(iid, object) ||
            Find<IORBSSLSettings>(iid, object) || Find<IDataSetProvider>(iid, object) ||
            Find<ISessionProvider>(iid, object) || Find<ITransactEngine>(iid, object) ||
            Find<ITransactEngineEx>(iid, object) || Find<ISSLCertificateProvider>(iid, object) ||
            Find<IServIntfJournal>(iid, object)) {
            // The pointer handed out counts as a reference, which the caller gives back with
            // Release.
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return ++FRefs; }
    uint32_t Release() override {
        // The result of the atomic decrement is kept in a local: just one thread can see 0, and no
        // member is read after the delete.
        const uint32_t left = --FRefs;
        if (left == 0)
            delete this;
        return left;
    }

private:
    template <class K> bool Find(const GUID& iid, void** object) {
        // Tries the bases in the order listed and stops at the first that has K. For IUnknown that
        // is always the first such base, so one object always gives the same IUnknown pointer.
        return K::IID == iid && (Cast<K, Intfs>(object) || ...);
    }
    template <class K, class I> bool Cast(void** object) {
        if constexpr (std::is_base_of_v<K, I>) {
            *object = static_cast<K*>(static_cast<I*>(this));
            return true;
        } else {
            return false;
        }
    }

    // Starts at 0, so whoever creates an object must call AddRef before any Release.
    std::atomic<uint32_t> FRefs{0};
};

// The failure text of the last failed call on the calling thread.
class TErrorSource : public IErrorInfoSource {
public:
    HRESULT GetErrorDescription(BSTR* description) override;

protected:
    // Runs `body`; an exception becomes a failure code with its text kept.
    HRESULT Guard(const std::function<void()>& body);
};

// The properties every service object holds, each setting journaled.
template <class I, class... More>
class TServiceObject : public TComObject<I, TErrorSource, More...> {
public:
    explicit TServiceObject(std::string name) : FName(std::move(name)) {}

    HRESULT GetTypeInfoCount(uint32_t* count) override {
        // 0 tells callers that there is no type information; the IDispatch calls below are refused
        // accordingly.
        if (count != nullptr)
            *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(uint32_t, uint32_t, void**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(const GUID&, const char16_t**, uint32_t, uint32_t, int32_t*) override {
        return E_NOTIMPL;
    }
    HRESULT Invoke(int32_t, const GUID&, uint32_t, uint16_t, void*, VARIANT*, void*,
                   uint32_t*) override {
        return E_NOTIMPL;
    }

    HRESULT get_Location(BSTR* value) override {
        *value = NewBStr(FLocation);
        return S_OK;
    }
    // The hook runs last because it reads FLocation. If it fails, the new location stays stored
    // and the returned code reports the failure.
    HRESULT set_Location(const char16_t* value) override {
        FLocation = Utf8(value);
        Journal(FName + ".set_Location(" + FLocation + ")");
        // `this->` is needed because Guard comes from a base that depends on template parameters.
        return this->Guard([this] { LocationChanged(); });
    }
    HRESULT get_SessionID(int32_t* value) override {
        *value = FSessionID;
        return S_OK;
    }
    // Stored and journaled before the hook, as with the location; a failing hook does not restore
    // the old number.
    HRESULT set_SessionID(int32_t value) override {
        FSessionID = value;
        Journal(FName + ".set_SessionID(" + std::to_string(value) + ")");
        return this->Guard([this] { SessionChanged(); });
    }
    HRESULT get_Option1(int32_t* value) override {
        *value = FOption1;
        return S_OK;
    }
    // The options have no hook: a change is stored and journaled, nothing more.
    HRESULT set_Option1(int32_t value) override {
        FOption1 = value;
        Journal(FName + ".set_Option1(" + std::to_string(value) + ")");
        return S_OK;
    }
    HRESULT get_Option2(int32_t* value) override {
        *value = FOption2;
        return S_OK;
    }
    HRESULT set_Option2(int32_t value) override {
        FOption2 = value;
        Journal(FName + ".set_Option2(" + std::to_string(value) + ")");
        return S_OK;
    }

protected:
    // Called under Guard, so an override may throw to make the setter fail.
    virtual void LocationChanged() {}
    virtual void SessionChanged() {}

    std::string FName;
    std::string FLocation;
    int32_t FSessionID = 0;
    int32_t FOption1 = 0;
    int32_t FOption2 = 0;
};

// Creators of the library's classes, for the class factory.
IUnknown* NewORBProvider();
IUnknown* NewTestSSLCertificateProvider();
IUnknown* NewJournal();
IUnknown* NewSessionProvider();
IUnknown* NewDataSetProvider();
IUnknown* NewTransactEngine();

} // namespace cu::servintf
