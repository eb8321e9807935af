#pragma once

// What the demonstration server-interface library offers beyond the
// interfaces the ORB transport uses: a journal of the calls it received,
// and an SSL certificate provider class, so tests can see what arrived.

#include "lib/plugin/PluginAbi.h"

namespace cu::servintf {

inline constexpr GUID CLASS_Journal = MakeGUID("{D12E94BF-69E2-4430-ADFF-85AE3F495EBE}");
inline constexpr GUID CLASS_TestSSLCertificateProvider =
    MakeGUID("{F1C2F58E-6A94-4A36-84A0-73A14F146FCD}");

// Registered names of the classes: library name + "." + class name.
inline constexpr const char* JournalClassName = "SERVINTFLib.Journal";
inline constexpr const char* TestSSLProviderClassName = "SERVINTFLib.TestSSLCertificateProvider";

// One line per call of note, "Object.operation(arguments)", kept for the
// life of the loaded library.
struct IServIntfJournal : IUnknown {
    static constexpr GUID IID = MakeGUID("{5F3CD282-64FF-4F64-A7BE-24D8EA4AFC78}");
    // The lines, each ended by "\n".
    virtual HRESULT GetText(BSTR* text) = 0;
    virtual HRESULT Clear() = 0;
};

} // namespace cu::servintf
