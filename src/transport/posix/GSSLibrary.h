#pragma once

#include <gssapi/gssapi.h>
#include <gssapi/gssapi_ext.h>
#include <gssapi/gssapi_krb5.h>
#include <krb5/krb5.h>

namespace cu {

// The entry points of GSS-API and Kerberos that proxy sign-on uses, each
// once as (field, function). The libraries are loaded when a proxy first
// asks for Negotiate, not with the program: most runs meet no such proxy,
// and each would otherwise map and relocate the five Kerberos libraries.
#define CU_GSS_ENTRY_POINTS(X)                                                                     \
    X(DisplayStatus, gss_display_status)                                                           \
    X(ReleaseBuffer, gss_release_buffer)                                                           \
    X(ImportName, gss_import_name)                                                                 \
    X(ReleaseName, gss_release_name)                                                               \
    X(ReleaseCred, gss_release_cred)                                                               \
    X(AcquireCredWithPassword, gss_acquire_cred_with_password)                                     \
    X(StoreCredInto, gss_store_cred_into)                                                          \
    X(Krb5CcacheName, gss_krb5_ccache_name)                                                        \
    X(InitSecContext, gss_init_sec_context)                                                        \
    X(DeleteSecContext, gss_delete_sec_context)
#define CU_KRB5_ENTRY_POINTS(X)                                                                    \
    X(InitContext, krb5_init_context)                                                              \
    X(FreeContext, krb5_free_context)                                                              \
    X(CcResolve, krb5_cc_resolve)                                                                  \
    X(CcDestroy, krb5_cc_destroy)

struct TGssApi {
#define CU_GSS_FIELD(field, function) decltype(&::function) field;
    CU_GSS_ENTRY_POINTS(CU_GSS_FIELD)
    CU_KRB5_ENTRY_POINTS(CU_GSS_FIELD)
#undef CU_GSS_FIELD
};

// Loads the libraries once per process; raises EfxHttpError naming the
// library when one cannot be loaded (and tries again next time).
const TGssApi& Gss();

} // namespace cu
