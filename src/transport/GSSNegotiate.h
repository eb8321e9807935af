#pragma once

// Negotiate (SPNEGO) sign-on at a proxy: the logged-on user's own
// credentials, or those of a given user and password. On POSIX systems
// Kerberos through GSS-API; on Windows the system's "Negotiate" package,
// Kerberos falling back to NTLM.

#include <memory>
#include <string>
#include <string_view>

#include "transport/HTTPClient.h"

namespace cu {

// The system checked a given password before the proxy did and refused it:
// it is not to be tried on another scheme, as every try counts towards the
// account's lockout.
class EfxPasswordRefused : public EfxHttpError {
public:
    using EfxHttpError::EfxHttpError;
    const char* ClassName() const noexcept override { return "EfxPasswordRefused"; }
};

// Credentials of a given user. POSIX: a Kerberos ticket got with the
// password into a memory cache of this process (never a file); while a `Use`
// lives, GSS-API calls on the calling thread, libcurl's among them, take it
// as the default. Windows: the system's credentials for the user ("DOMAIN\user"
// or "user@REALM"), which the password is checked against only when the
// proxy is signed on to; `Use` does nothing there.
class TfxKerberosLogin {
public:
    // Raises EfxHttpError with the system's explanation (unknown user, no
    // realm) when no credentials are granted, EfxPasswordRefused when the
    // password was checked and is wrong.
    TfxKerberosLogin(const std::string& User, const std::string& Password);
    ~TfxKerberosLogin();
    TfxKerberosLogin(const TfxKerberosLogin&) = delete;
    TfxKerberosLogin& operator=(const TfxKerberosLogin&) = delete;

    class Use {
    public:
        explicit Use(const TfxKerberosLogin* Login);
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

    private:
        bool FActive = false;
    };

private:
    struct Credentials;
    std::unique_ptr<Credentials> F;
    friend class TfxNegotiate;
};

class TfxNegotiate {
public:
    // `Host` is the proxy's host name: the service is HTTP@Host. Without a
    // login, the logged-on user's own credentials.
    explicit TfxNegotiate(const std::string& Host, const TfxKerberosLogin* Login = nullptr);
    ~TfxNegotiate();
    TfxNegotiate(const TfxNegotiate&) = delete;
    TfxNegotiate& operator=(const TfxNegotiate&) = delete;

    // The next token for the proxy (Base64), given the proxy's last token
    // (Base64, empty at the start). Raises EfxHttpError with the system's
    // explanation when no token can be made.
    std::string Step(std::string_view ProxyToken);

private:
    struct State;
    std::unique_ptr<State> F;
};

// Why the logged-on user cannot sign on at the proxy on `Host` with
// Negotiate (no ticket, say); empty when a token can be made.
std::string KerberosProblem(const std::string& Host);

} // namespace cu
