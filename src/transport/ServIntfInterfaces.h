#pragma once

// The interfaces and classes of the server-interface library as the ORB
// transport uses them. What binds is the base of each interface and the
// slot of every operation: a library for this program implements them in
// this order. Operations the transport does not call keep their slots under
// neutral names. Needs nothing but the plug-in header.

#include "lib/plugin/PluginAbi.h"

namespace cu::servintf {

inline constexpr const char* LibraryName = "SERVINTFLib";

inline constexpr GUID CLASS_ORBProvider = MakeGUID("{DD4EDEFA-9DFF-4A53-993D-81DF64C1EBA9}");
inline constexpr GUID CLASS_DataSetProvider = MakeGUID("{267B87D1-7FB2-4CF3-A652-873882BDF402}");
inline constexpr GUID CLASS_TransactEngine = MakeGUID("{FF070A59-E236-4D80-8F2B-9F07BFFFAAD9}");
inline constexpr GUID CLASS_SessionProvider = MakeGUID("{555CDEF4-EBEE-494B-859B-B98BE1B22021}");

struct IORBProvider : IUnknown {
    static constexpr GUID IID = MakeGUID("{DEB23949-1C82-4F64-B16E-C4D4AE2EF84C}");
    virtual HRESULT get_Option(int32_t* value) = 0;
    virtual HRESULT set_Option(int32_t value) = 0; // 1 when connecting
    virtual HRESULT Reserved3() = 0;
    virtual HRESULT Reserved4() = 0;
    virtual HRESULT Reserved5() = 0;
    virtual HRESULT Reserved6() = 0;
};

// A service object of the server, reached at its corbaloc address.
struct IService : IDispatch {
    static constexpr GUID IID = MakeGUID("{A86FBD91-D414-4197-9031-AE64623F9657}");
    virtual HRESULT get_Location(BSTR* value) = 0;
    virtual HRESULT set_Location(const char16_t* value) = 0;
    virtual HRESULT get_SessionID(int32_t* value) = 0;
    virtual HRESULT set_SessionID(int32_t value) = 0;
    virtual HRESULT get_Option1(int32_t* value) = 0;
    virtual HRESULT set_Option1(int32_t value) = 0; // -1 when connecting
    virtual HRESULT get_Option2(int32_t* value) = 0;
    virtual HRESULT set_Option2(int32_t value) = 0; // 0 when connecting and before closing
};

struct IDataSetProvider : IService {
    static constexpr GUID IID = MakeGUID("{045B5F7C-8761-4B67-A0CB-61E2D6394883}");
    virtual HRESULT Reserved1() = 0;
    virtual HRESULT GetMetadata(const char16_t* providerName, VARIANT* metadata) = 0;
    virtual HRESULT Reserved3() = 0;
};

struct ISessionProvider : IService {
    static constexpr GUID IID = MakeGUID("{BB5A3643-D0D1-4BEB-A45E-13AB6FDB3E8F}");
    virtual HRESULT Reserved1() = 0;
    virtual HRESULT Reserved2() = 0;
};

struct ITransactEngine : IService {
    static constexpr GUID IID = MakeGUID("{2EEB7923-B34D-4B72-A99E-973DFAAC072D}");
    virtual HRESULT Reserved1() = 0;
    virtual HRESULT StartJob(const char16_t* task, int32_t* jobID) = 0;
    virtual HRESULT Reserved3() = 0;
    // The array form of six values in the order of TNServerJobStatus.
    virtual HRESULT GetJobStatus(int32_t jobID, VARIANT* status) = 0;
    virtual HRESULT CancelJob(int32_t jobID, int16_t* cancelled) = 0;
};

// Tasks and answers as UTF-8 bytes, "gzipv2"-framed when large. Answer
// buffers come from the task allocator and belong to the caller.
struct ITransactEngineEx : IUnknown {
    static constexpr GUID IID = MakeGUID("{4BC670C9-9C2A-44E9-85B9-43CADD2FC898}");
    virtual HRESULT ProcessJob(int32_t taskSize, const uint8_t* task, int32_t* answerSize,
                               uint8_t** answer) = 0;
    virtual HRESULT FetchJob(int32_t jobID, int32_t* answerSize, uint8_t** answer) = 0;
};

struct IORBSSLSettings : IUnknown {
    static constexpr GUID IID = MakeGUID("{A86FBD91-D414-4197-9031-AE64623F9658}");
    virtual HRESULT Reserved1() = 0;
    virtual HRESULT set_Enabled(int32_t value) = 0; // -1
    virtual HRESULT set_Text1(const char16_t* value) = 0;
    virtual HRESULT set_Text2(const char16_t* value) = 0;
    virtual HRESULT set_Text3(const char16_t* value) = 0;
    virtual HRESULT set_Text4(const char16_t* value) = 0;
};

// Implemented by an SSL certificate provider class; returns its texts
// directly (owned by the caller; null is the empty text).
struct ISSLCertificateProvider : IUnknown {
    static constexpr GUID IID = MakeGUID("{DD63E950-4BA9-4BC8-8A00-6D50C1279CE4}");
    virtual BSTR GetText1(const char16_t* userName) = 0;
    virtual BSTR GetText2(const char16_t* userName) = 0;
    virtual BSTR GetText3(const char16_t* userName) = 0;
    virtual BSTR GetText4() = 0;
};

} // namespace cu::servintf
