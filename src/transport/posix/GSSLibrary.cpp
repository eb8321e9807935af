#include "transport/posix/GSSLibrary.h"

#include "transport/posix/FeatureLibrary.h"

namespace cu {
namespace {

// The ABI versions MIT Kerberos has kept since its 1.x releases; libcurl,
// when loaded, shares the same instances (and so the thread's ticket cache).
constexpr const char* GssLibraryName = "libgssapi_krb5.so.2";
constexpr const char* Krb5LibraryName = "libkrb5.so.3";
const char* const Feature = "Kerberos sign-on";

TGssApi Load() {
    TFeatureLibrary gss(GssLibraryName, Feature);
    TFeatureLibrary krb5(Krb5LibraryName, Feature);
    TGssApi api{};
#define CU_GSS_BIND(field, function) gss.Bind(api.field, #function);
    CU_GSS_ENTRY_POINTS(CU_GSS_BIND)
#undef CU_GSS_BIND
#define CU_KRB5_BIND(field, function) krb5.Bind(api.field, #function);
    CU_KRB5_ENTRY_POINTS(CU_KRB5_BIND)
#undef CU_KRB5_BIND
    gss.Keep();
    krb5.Keep();
    return api;
}

} // namespace

const TGssApi& Gss() {
    // A failed load leaves it unset, and the next call tries again.
    static const TGssApi api = Load();
    return api;
}

} // namespace cu
