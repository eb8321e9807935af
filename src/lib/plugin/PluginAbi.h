#pragma once

// The binary interface between the program and its plug-in libraries. A
// plug-in needs nothing but this header, platform/PluginExport.h and the
// declarations of the interfaces it implements: it exports DllGetTypeLib, which describes the
// library and its classes, and DllGetClassObject, which hands out a class
// factory. Objects are reference-counted and reached through interfaces
// identified by GUIDs; every operation returns an HRESULT.

#include "platform/PluginExport.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

namespace cu {

using HRESULT = int32_t;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
inline constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFF);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154);
inline constexpr HRESULT TYPE_E_CANTLOADLIBRARY = static_cast<HRESULT>(0x80029C4A);

inline constexpr bool Succeeded(HRESULT hr) {
    return hr >= 0;
}
inline constexpr bool Failed(HRESULT hr) {
    return hr < 0;
}

struct GUID {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    uint8_t Data4[8] = {};

    constexpr bool operator==(const GUID& o) const {
        if (Data1 != o.Data1 || Data2 != o.Data2 || Data3 != o.Data3)
            return false;
        for (int i = 0; i < 8; ++i)
            if (Data4[i] != o.Data4[i])
                return false;
        return true;
    }
};

namespace plugin_detail {
constexpr uint32_t HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return uint32_t(c - '0');
    if (c >= 'A' && c <= 'F')
        return uint32_t(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return uint32_t(c - 'a' + 10);
    throw "not a hexadecimal digit"; // a compile error in constant evaluation
}
constexpr uint32_t Hex(std::string_view s, size_t pos, size_t digits) {
    uint32_t v = 0;
    for (size_t i = 0; i < digits; ++i)
        v = v * 16 + HexDigit(s[pos + i]);
    return v;
}
} // namespace plugin_detail

// A GUID from its standard text "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
constexpr GUID MakeGUID(std::string_view s) {
    using plugin_detail::Hex;
    if (s.size() != 38 || s[0] != '{' || s[9] != '-' || s[14] != '-' || s[19] != '-' ||
        s[24] != '-' || s[37] != '}')
        throw "not a GUID in braces";
    GUID g;
    g.Data1 = Hex(s, 1, 8);
    g.Data2 = uint16_t(Hex(s, 10, 4));
    g.Data3 = uint16_t(Hex(s, 15, 4));
    g.Data4[0] = uint8_t(Hex(s, 20, 2));
    g.Data4[1] = uint8_t(Hex(s, 22, 2));
    for (size_t i = 0; i < 6; ++i)
        g.Data4[2 + i] = uint8_t(Hex(s, 25 + 2 * i, 2));
    return g;
}

// The task allocator: buffers, strings and arrays handed across the
// boundary are allocated by one side and freed by the other through this
// pair. Both sides share the process's C heap, so header-only is enough.
inline void* CoTaskMemAlloc(size_t size) {
    return std::malloc(size == 0 ? 1 : size);
}
inline void CoTaskMemFree(void* p) {
    std::free(p);
}

// Texts cross as zero-terminated UTF-16 strings from the task allocator; a
// null string is the empty text. Inputs are borrowed, outputs are owned by
// the receiver.
using BSTR = char16_t*;

inline BSTR AllocBStr(const char16_t* text, size_t length) {
    auto* p = static_cast<char16_t*>(CoTaskMemAlloc((length + 1) * sizeof(char16_t)));
    if (p == nullptr)
        return nullptr;
    if (length > 0)
        std::memcpy(p, text, length * sizeof(char16_t));
    p[length] = 0;
    return p;
}
inline BSTR AllocBStr(std::u16string_view text) {
    return AllocBStr(text.data(), text.size());
}
inline void FreeBStr(BSTR s) {
    CoTaskMemFree(s);
}
inline std::u16string_view BStrView(const char16_t* s) {
    return s == nullptr ? std::u16string_view() : std::u16string_view(s);
}

// Variants: a kind tag and a value. Strings and arrays are owned by the
// variant and released with VariantClear.
enum : uint16_t {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I4 = 3,
    VT_R8 = 5,
    VT_BSTR = 8,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_ARRAY = 0x2000,
};

// VARIANT_TRUE and VARIANT_FALSE for VT_BOOL and 16-bit boolean results.
inline constexpr int16_t VARIANT_TRUE = -1;
inline constexpr int16_t VARIANT_FALSE = 0;

struct VARIANT;

// An array of variants with one or two dimensions. With two, addressed
// (column, row) as the server's tables are, item (c, r) is at
// r * Counts[0] + c.
struct SAFEARRAY {
    uint32_t DimCount;
    int32_t Counts[2];
    VARIANT* Items;
};

struct VARIANT {
    uint16_t vt = VT_EMPTY;
    union {
        int32_t lVal;
        int64_t llVal;
        uint64_t ullVal;
        double dblVal;
        int16_t boolVal;
        BSTR bstrVal;
        SAFEARRAY* parray;
    };
    VARIANT() : llVal(0) {}
};

inline uint32_t SafeArrayItemCount(const SAFEARRAY* a) {
    if (a == nullptr)
        return 0;
    uint32_t n = 1;
    for (uint32_t d = 0; d < a->DimCount && d < 2; ++d)
        n *= a->Counts[d] > 0 ? uint32_t(a->Counts[d]) : 0u;
    return a->DimCount == 0 ? 0 : n;
}

// A new array of empty variants from the task allocator; null on failure.
inline SAFEARRAY* SafeArrayCreate(uint32_t dimCount, int32_t count0, int32_t count1 = 1) {
    auto* a = static_cast<SAFEARRAY*>(CoTaskMemAlloc(sizeof(SAFEARRAY)));
    if (a == nullptr)
        return nullptr;
    a->DimCount = dimCount;
    a->Counts[0] = count0;
    a->Counts[1] = dimCount > 1 ? count1 : 1;
    const uint32_t n = SafeArrayItemCount(a);
    a->Items = static_cast<VARIANT*>(CoTaskMemAlloc(sizeof(VARIANT) * (n == 0 ? 1 : n)));
    if (a->Items == nullptr) {
        CoTaskMemFree(a);
        return nullptr;
    }
    for (uint32_t i = 0; i < n; ++i)
        new (&a->Items[i]) VARIANT();
    return a;
}

inline void VariantClear(VARIANT* v) {
    if (v == nullptr)
        return;
    if (v->vt == VT_BSTR) {
        FreeBStr(v->bstrVal);
    } else if (v->vt == (VT_ARRAY | VT_VARIANT) && v->parray != nullptr) {
        const uint32_t n = SafeArrayItemCount(v->parray);
        for (uint32_t i = 0; i < n; ++i)
            VariantClear(&v->parray->Items[i]);
        CoTaskMemFree(v->parray->Items);
        CoTaskMemFree(v->parray);
    }
    v->vt = VT_EMPTY;
    v->llVal = 0;
}

struct IUnknown {
    static constexpr GUID IID = MakeGUID("{00000000-0000-0000-C000-000000000046}");
    virtual HRESULT QueryInterface(const GUID& iid, void** object) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};

struct IClassFactory : IUnknown {
    static constexpr GUID IID = MakeGUID("{00000001-0000-0000-C000-000000000046}");
    // Aggregation is not offered: a non-null outer object gives
    // CLASS_E_NOAGGREGATION.
    virtual HRESULT CreateInstance(IUnknown* outer, const GUID& iid, void** object) = 0;
    virtual HRESULT LockServer(int32_t lock) = 0;
};

// The base of dual interfaces. Late binding is not used across this
// boundary; the slots keep the layout of interfaces derived from it.
struct IDispatch : IUnknown {
    static constexpr GUID IID = MakeGUID("{00020400-0000-0000-C000-000000000046}");
    virtual HRESULT GetTypeInfoCount(uint32_t* count) = 0;
    virtual HRESULT GetTypeInfo(uint32_t index, uint32_t locale, void** info) = 0;
    virtual HRESULT GetIDsOfNames(const GUID& iid, const char16_t** names, uint32_t count,
                                  uint32_t locale, int32_t* ids) = 0;
    virtual HRESULT Invoke(int32_t id, const GUID& iid, uint32_t locale, uint16_t flags,
                           void* params, VARIANT* result, void* exception, uint32_t* argError) = 0;
};

// The error information of a failed call: an object that offers this
// interface gives the description of the last call on it that failed on
// the calling thread. Without it, the caller uses the code's own message.
struct IErrorInfoSource : IUnknown {
    static constexpr GUID IID = MakeGUID("{32E7487A-6C63-4276-83A7-6B55A6422BFD}");
    virtual HRESULT GetErrorDescription(BSTR* description) = 0;
};

// The self-description, standing for a type library: the library's name
// and its type descriptions in index order. Only entries of kind
// TKIND_COCLASS are creatable classes.
enum TTypeKind : uint32_t {
    TKIND_ENUM = 0,
    TKIND_RECORD = 1,
    TKIND_MODULE = 2,
    TKIND_INTERFACE = 3,
    TKIND_DISPATCH = 4,
    TKIND_COCLASS = 5,
};

struct TTypeLibEntry {
    TTypeKind Kind;
    const char* Name; // UTF-8
    GUID Guid;
};

inline constexpr uint32_t TypeLibFormatVersion = 1;

struct TTypeLibInfo {
    uint32_t FormatVersion; // TypeLibFormatVersion
    const char* Name;       // UTF-8
    uint32_t EntryCount;
    const TTypeLibEntry* Entries;
};

// The two exported entry points (CU_PLUGIN_EXPORT).
inline constexpr const char* DllGetTypeLibName = "DllGetTypeLib";
inline constexpr const char* DllGetClassObjectName = "DllGetClassObject";
using TDllGetTypeLib = const TTypeLibInfo* (*)();
using TDllGetClassObject = HRESULT (*)(const GUID* classID, const GUID* iid, void** object);

// Holds one reference to an interface.
template <class T> class TComPtr {
public:
    TComPtr() = default;
    TComPtr(std::nullptr_t) {}
    // Takes over a reference the caller already owns.
    static TComPtr Attach(T* p) {
        TComPtr r;
        r.FPtr = p;
        return r;
    }
    // Adds a reference of its own.
    static TComPtr Share(T* p) {
        if (p != nullptr)
            p->AddRef();
        return Attach(p);
    }
    TComPtr(const TComPtr& o) : FPtr(o.FPtr) {
        if (FPtr != nullptr)
            FPtr->AddRef();
    }
    TComPtr(TComPtr&& o) noexcept : FPtr(o.FPtr) { o.FPtr = nullptr; }
    TComPtr& operator=(TComPtr o) noexcept {
        T* old = FPtr;
        FPtr = o.FPtr;
        o.FPtr = old;
        return *this;
    }
    ~TComPtr() { Reset(); }

    void Reset() {
        if (FPtr != nullptr) {
            T* p = FPtr;
            FPtr = nullptr;
            p->Release();
        }
    }
    T* Get() const { return FPtr; }
    T* operator->() const { return FPtr; }
    explicit operator bool() const { return FPtr != nullptr; }
    // For out parameters: releases what is held and gives the slot.
    T** Put() {
        Reset();
        return &FPtr;
    }
    void** PutVoid() { return reinterpret_cast<void**>(Put()); }

    // The object's interface U, or empty when it does not offer it.
    template <class U> TComPtr<U> As() const {
        TComPtr<U> r;
        if (FPtr != nullptr && Failed(FPtr->QueryInterface(U::IID, r.PutVoid())))
            r.Reset();
        return r;
    }

private:
    T* FPtr = nullptr;
};

} // namespace cu
