/*
 * Signs on to a proxy with Kerberos: it turns a user's password into a ticket and produces the
 * Base64 tokens of the Negotiate exchange. TfxKerberosLogin puts the ticket into a memory cache of
 * its own, Use makes that cache the calling thread's current one for a while, and TfxNegotiate
 * builds its tokens from whichever cache is current. The library is reached through the table
 * Gss() returns, and failures pass through Raise, which tells a refused password from other
 * errors. A login must outlive the TfxNegotiate objects and Use scopes that were given it.
 */
#include "transport/GSSNegotiate.h"

#include "lib/Base64.h"
#include "transport/HTTPClient.h"
#include "transport/posix/GSSLibrary.h"

#include <unistd.h>

#include <atomic>

namespace cu {

namespace {

// SPNEGO, the mechanism behind the "Negotiate" scheme, and Kerberos 5.
gss_OID_desc SpnegoMech = {6, const_cast<char*>("\x2b\x06\x01\x05\x05\x02")};
gss_OID_desc Krb5Mech = {9, const_cast<char*>("\x2a\x86\x48\x86\xf7\x12\x01\x02\x02")};
// The name types of a user and of a host's service (RFC 2743), spelt out:
// the library's own constants are data that a loaded library cannot lend
// to code linked without it.
gss_OID_desc UserNameType = {10, const_cast<char*>("\x2a\x86\x48\x86\xf7\x12\x01\x02\x01\x01")};
gss_OID_desc ServiceNameType = {10, const_cast<char*>("\x2a\x86\x48\x86\xf7\x12\x01\x02\x01\x04")};

// The library's own words for a failure, major and minor status together.
std::string StatusText(OM_uint32 major, OM_uint32 minor) {
    std::string text;
    // One status code can stand for several messages: ctx keeps the place between calls and
    // returns to 0 after the last one.
    auto append = [&](OM_uint32 code, int type) {
        OM_uint32 ctx = 0;
        do {
            OM_uint32 m = 0;
            gss_buffer_desc msg = GSS_C_EMPTY_BUFFER;
            if (Gss().DisplayStatus(&m, code, type, GSS_C_NO_OID, &ctx, &msg) != GSS_S_COMPLETE)
                break;
            if (!text.empty())
                text += "; ";
            // The message is copied by its length before its buffer is released.
            text.append(static_cast<const char*>(msg.value), msg.length);
            Gss().ReleaseBuffer(&m, &msg);
        } while (ctx != 0);
    };
    append(major, GSS_C_GSS_CODE);
    if (minor != 0)
        append(minor, GSS_C_MECH_CODE);
    return text;
}

// The casts matter: the Kerberos codes are negative while minor is unsigned. A code of -1765328360
// arrives as 2529638936, and compared as a 64-bit long the two would never be equal.
[[noreturn]] void Raise(const std::string& what, OM_uint32 major, OM_uint32 minor) {
    const std::string text = "Kerberos sign-on: " + what + ": " + StatusText(major, minor);
    // The KDC's answers to a wrong password.
    if (minor == static_cast<OM_uint32>(KRB5KDC_ERR_PREAUTH_FAILED) ||
        minor == static_cast<OM_uint32>(KRB5KRB_AP_ERR_BAD_INTEGRITY))
        throw EfxPasswordRefused(text);
    throw EfxHttpError(text);
}

// Owns an imported name. When the import fails the constructor raises, so a Name that exists can
// be used without a check.
struct Name {
    gss_name_t N = GSS_C_NO_NAME;
    Name(const std::string& text, gss_OID type, const std::string& what) {
        gss_buffer_desc buf{text.size(), const_cast<char*>(text.data())};
        OM_uint32 minor = 0;
        const OM_uint32 major = Gss().ImportName(&minor, &buf, type, &N);
        if (GSS_ERROR(major))
            Raise(what, major, minor);
    }
    ~Name() {
        OM_uint32 m = 0;
        if (N != GSS_C_NO_NAME)
            Gss().ReleaseName(&m, &N);
    }
    Name(const Name&) = delete;
    Name& operator=(const Name&) = delete;
};

// Releases the credential on every way out of the login's constructor, also when storing the
// ticket raises.
struct Credential {
    gss_cred_id_t C = GSS_C_NO_CREDENTIAL;
    ~Credential() {
        OM_uint32 m = 0;
        if (C != GSS_C_NO_CREDENTIAL)
            Gss().ReleaseCred(&m, &C);
    }
};

} // namespace

struct TfxKerberosLogin::Credentials {
    std::string Cache;
};

TfxKerberosLogin::TfxKerberosLogin(const std::string& User, const std::string& Password)
    : F(std::make_unique<Credentials>()) {
    static std::atomic<unsigned> counter = 0;
    std::string& cache = F->Cache;
    // Each login gets a cache name of its own, such as MEMORY:cu-proxy-4711-1 and then
    // MEMORY:cu-proxy-4711-2, so tickets of different users do not mix. The counter is atomic
    // because logins may be made on several threads.
    cache = "MEMORY:cu-proxy-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
    Name user(User, &UserNameType, "user name \"" + User + "\"");
    gss_OID_set_desc mechs{1, &Krb5Mech};
    gss_buffer_desc pw{Password.size(), const_cast<char*>(Password.data())};
    Credential cred;
    OM_uint32 minor = 0;
    OM_uint32 major = Gss().AcquireCredWithPassword(&minor, user.N, &pw, GSS_C_INDEFINITE, &mechs,
                                                    GSS_C_INITIATE, &cred.C, nullptr, nullptr);
    if (GSS_ERROR(major))
        Raise("no ticket for user \"" + User + "\"", major, minor);
    gss_key_value_element_desc element{"ccache", cache.c_str()};
    gss_key_value_set_desc store{1, &element};
    // The 1 and 0 mean overwrite what the cache holds, but do not make this the default
    // credential. The cache keeps its own copy, so cred can be released when the constructor ends.
    major = Gss().StoreCredInto(&minor, cred.C, GSS_C_INITIATE, &Krb5Mech, 1, 0, &store, nullptr,
                                nullptr);
    if (GSS_ERROR(major))
        Raise("cannot keep the ticket of user \"" + User + "\"", major, minor);
}

TfxKerberosLogin::~TfxKerberosLogin() {
    // A memory cache lives as long as the process unless destroyed.
    krb5_context ctx = nullptr;
    // A destructor must not raise, so a failure here just leaves the cache until the process ends.
    if (Gss().InitContext(&ctx) != 0)
        return;
    krb5_ccache cc = nullptr;
    if (Gss().CcResolve(ctx, F->Cache.c_str(), &cc) == 0)
        Gss().CcDestroy(ctx, cc);
    Gss().FreeContext(ctx);
}

// The selection belongs to the calling thread, so a Use must end on the thread that made it.
// Without a login nothing is changed, and the logged-on user's own tickets apply.
TfxKerberosLogin::Use::Use(const TfxKerberosLogin* Login) {
    if (Login == nullptr)
        return;
    OM_uint32 minor = 0;
    if (GSS_ERROR(Gss().Krb5CcacheName(&minor, Login->F->Cache.c_str(), nullptr)))
        throw EfxHttpError("Kerberos sign-on: cannot select the ticket cache");
    FActive = true;
}

TfxKerberosLogin::Use::~Use() {
    // Nothing else in the process picks a thread's cache: the thread goes
    // back to the default one (KRB5CCNAME or the system's).
    OM_uint32 minor = 0;
    if (FActive)
        Gss().Krb5CcacheName(&minor, nullptr, nullptr);
}

// The state of one exchange. Context is carried from one Step to the next, so an object serves a
// single exchange with one proxy.
struct TfxNegotiate::State {
    std::string Host;
    const TfxKerberosLogin* Login = nullptr;
    gss_name_t Target = GSS_C_NO_NAME;
    gss_ctx_id_t Context = GSS_C_NO_CONTEXT;

    // Runs also when TfxNegotiate's constructor raises, since F is complete by then; the checks
    // cover handles that were never filled.
    ~State() {
        OM_uint32 minor = 0;
        if (Context != GSS_C_NO_CONTEXT)
            Gss().DeleteSecContext(&minor, &Context, GSS_C_NO_BUFFER);
        if (Target != GSS_C_NO_NAME)
            Gss().ReleaseName(&minor, &Target);
    }
};

TfxNegotiate::TfxNegotiate(const std::string& Host, const TfxKerberosLogin* Login)
    : F(std::make_unique<State>()) {
    F->Host = Host;
    F->Login = Login;
    const std::string service = "HTTP@" + Host;
    gss_buffer_desc buf{service.size(), const_cast<char*>(service.data())};
    OM_uint32 minor = 0;
    const OM_uint32 major = Gss().ImportName(&minor, &buf, &ServiceNameType, &F->Target);
    if (GSS_ERROR(major))
        Raise("service name " + service, major, minor);
}

TfxNegotiate::~TfxNegotiate() = default;

std::string TfxNegotiate::Step(std::string_view ProxyToken) {
    const std::string in = Base64Decode(ProxyToken);
    gss_buffer_desc input{in.size(), const_cast<char*>(in.data())};
    gss_buffer_desc output = GSS_C_EMPTY_BUFFER;
    OM_uint32 minor = 0;
    OM_uint32 major = 0;
    {
        // No credential is passed below, so the library takes the ticket from the thread's current
        // cache. The block ends the selection straight after the call, before anything can raise.
        TfxKerberosLogin::Use use(F->Login);
        major = Gss().InitSecContext(&minor, GSS_C_NO_CREDENTIAL, &F->Context, F->Target,
                                     &SpnegoMech, 0, GSS_C_INDEFINITE, GSS_C_NO_CHANNEL_BINDINGS,
                                     in.empty() ? GSS_C_NO_BUFFER : &input, nullptr, &output,
                                     nullptr, nullptr);
    }
    std::string token(static_cast<const char*>(output.value), output.length);
    OM_uint32 m = 0;
    // Released before the check below, as Raise does not return.
    Gss().ReleaseBuffer(&m, &output);
    // GSS_ERROR is false for "continue needed" too: the token is then returned, and the proxy's
    // reply goes into the next Step.
    if (GSS_ERROR(major))
        Raise("no ticket for the service HTTP/" + F->Host, major, minor);
    return Base64Encode(token);
}

} // namespace cu
