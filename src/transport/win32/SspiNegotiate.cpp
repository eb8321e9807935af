// Negotiate sign-on at a proxy through the system's security packages
// (SSPI): Kerberos where the domain grants a ticket for the proxy's
// service, NTLM otherwise, as the workstation's own programs sign on.
#include "transport/GSSNegotiate.h"

#include "lib/Base64.h"
#include "platform/win32/SecretWideText.h"
#include "platform/win32/WideText.h"
#include "platform/win32/WinApi.h"
#include "transport/HTTPClient.h"

#include <windows.h>
#define SECURITY_WIN32
#include <security.h>

#include <cstdio>
#include <vector>

namespace cu {

namespace {

// "Negotiate" picks Kerberos and falls back to NTLM by itself.
constexpr wchar_t kPackage[] = L"Negotiate";
// A token longer than this is no proxy's: the package's own maximum is
// some 48 KiB.
constexpr unsigned long kTokenCap = 256 * 1024;

std::string StatusText(SECURITY_STATUS status) {
    char code[16];
    std::snprintf(code, sizeof(code), "0x%08lX", static_cast<unsigned long>(status));
    return win::ErrorText(static_cast<DWORD>(status)) + " (" + code + ")";
}

// `given`: the credentials are a given user's, whose password a denied
// logon refuses.
[[noreturn]] void Raise(const std::string& what, SECURITY_STATUS status, bool given) {
    const std::string text = "Negotiate sign-on: " + what + ": " + StatusText(status);
    if (given && status == SEC_E_LOGON_DENIED)
        throw EfxPasswordRefused(text);
    throw EfxHttpError(text);
}

// A credentials handle released on every path.
struct TCredentials {
    CredHandle Handle{};
    bool Valid = false;

    TCredentials() = default;
    TCredentials(const TCredentials&) = delete;
    TCredentials& operator=(const TCredentials&) = delete;
    ~TCredentials() {
        if (Valid)
            ::FreeCredentialsHandle(&Handle);
    }

    // Null identity: the logged-on user's own credentials.
    void Acquire(SEC_WINNT_AUTH_IDENTITY_W* Identity, const std::string& Whom) {
        TimeStamp expiry{};
        const SECURITY_STATUS status = ::AcquireCredentialsHandleW(
            nullptr, const_cast<wchar_t*>(kPackage), SECPKG_CRED_OUTBOUND, nullptr, Identity,
            nullptr, nullptr, &Handle, &expiry);
        if (status != SEC_E_OK)
            Raise("no credentials of " + Whom, status, Identity != nullptr);
        Valid = true;
    }
};

unsigned long MaxTokenSize() {
    PSecPkgInfoW info = nullptr;
    unsigned long size = 64 * 1024;
    if (::QuerySecurityPackageInfoW(const_cast<wchar_t*>(kPackage), &info) == SEC_E_OK &&
        info != nullptr) {
        if (info->cbMaxToken > 0 && info->cbMaxToken <= kTokenCap)
            size = info->cbMaxToken;
        ::FreeContextBuffer(info);
    }
    return size;
}

} // namespace

struct TfxKerberosLogin::Credentials {
    TCredentials Cred;
};

TfxKerberosLogin::TfxKerberosLogin(const std::string& User, const std::string& Password)
    : F(std::make_unique<Credentials>()) {
    if (User.empty())
        throw EfxHttpError("Negotiate sign-on: no user name is given");
    // "DOMAIN\user" and "user@REALM" name the domain apart, as some
    // packages want it so; a bare name goes alone, the system finding the
    // domain.
    std::wstring user = Widen(User);
    std::wstring domain;
    if (const auto slash = user.find(L'\\'); slash != std::wstring::npos) {
        domain = user.substr(0, slash);
        user.erase(0, slash + 1);
    } else if (const auto at = user.rfind(L'@'); at != std::wstring::npos) {
        domain = user.substr(at + 1);
        user.erase(at);
    }
    TSecretWideText password(Password);
    SEC_WINNT_AUTH_IDENTITY_W identity{};
    identity.User = reinterpret_cast<unsigned short*>(user.data());
    identity.UserLength = static_cast<unsigned long>(user.size());
    identity.Domain = domain.empty() ? nullptr : reinterpret_cast<unsigned short*>(domain.data());
    identity.DomainLength = static_cast<unsigned long>(domain.size());
    identity.Password = reinterpret_cast<unsigned short*>(password.Data());
    identity.PasswordLength = static_cast<unsigned long>(password.Size());
    identity.Flags = SEC_WINNT_AUTH_IDENTITY_UNICODE;
    F->Cred.Acquire(&identity, "user \"" + User + "\"");
}

TfxKerberosLogin::~TfxKerberosLogin() = default;

// The system's packages take the credentials by handle: there is no
// per-thread default to select.
TfxKerberosLogin::Use::Use(const TfxKerberosLogin*) {}
TfxKerberosLogin::Use::~Use() = default;

struct TfxNegotiate::State {
    std::string Host;
    std::wstring Target;
    TCredentials Own; // the logged-on user's, when no login is given
    CredHandle* Cred = nullptr;
    CtxtHandle Context{};
    bool HaveContext = false;
    unsigned long MaxToken = 0;

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() {
        if (HaveContext)
            ::DeleteSecurityContext(&Context);
    }
};

TfxNegotiate::TfxNegotiate(const std::string& Host, const TfxKerberosLogin* Login)
    : F(std::make_unique<State>()) {
    F->Host = Host;
    F->Target = Widen("HTTP/" + Host);
    if (Login != nullptr) {
        F->Cred = &Login->F->Cred.Handle;
    } else {
        F->Own.Acquire(nullptr, "the logged-on user");
        F->Cred = &F->Own.Handle;
    }
    F->MaxToken = MaxTokenSize();
}

TfxNegotiate::~TfxNegotiate() = default;

std::string TfxNegotiate::Step(std::string_view ProxyToken) {
    std::string in = Base64Decode(ProxyToken);
    if (!in.empty() && !F->HaveContext)
        throw EfxHttpError("Negotiate sign-on: the proxy " + F->Host +
                           " sent a token before the sign-on began");
    SecBuffer inBuffer{static_cast<unsigned long>(in.size()), SECBUFFER_TOKEN, in.data()};
    SecBufferDesc inDesc{SECBUFFER_VERSION, 1, &inBuffer};
    std::vector<char> out(F->MaxToken);
    SecBuffer outBuffer{F->MaxToken, SECBUFFER_TOKEN, out.data()};
    SecBufferDesc outDesc{SECBUFFER_VERSION, 1, &outBuffer};
    unsigned long attributes = 0;
    TimeStamp expiry{};
    SECURITY_STATUS status = ::InitializeSecurityContextW(
        F->Cred, F->HaveContext ? &F->Context : nullptr, F->Target.data(), 0, 0,
        SECURITY_NATIVE_DREP, in.empty() ? nullptr : &inDesc, 0, &F->Context, &outDesc, &attributes,
        &expiry);
    if (!FAILED(status))
        F->HaveContext = true;
    if (status == SEC_I_COMPLETE_NEEDED || status == SEC_I_COMPLETE_AND_CONTINUE)
        status = ::CompleteAuthToken(&F->Context, &outDesc);
    if (FAILED(status))
        Raise("no token for the service HTTP/" + F->Host, status, F->Cred != &F->Own.Handle);
    if (outBuffer.cbBuffer > F->MaxToken)
        throw EfxHttpError("Negotiate sign-on: the system made a token larger than its own limit");
    return Base64Encode(std::string_view(out.data(), outBuffer.cbBuffer));
}

} // namespace cu
