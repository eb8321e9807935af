#pragma once

// Negotiate (SPNEGO) sign-on at a proxy with Kerberos credentials: the
// user's own ticket, or a ticket got with a given user and password.

#include <memory>
#include <string>
#include <string_view>

namespace cu {

// Kerberos credentials of a given user, got with the password into a memory
// cache of this process (never a file). While a `Use` lives, GSS-API calls on
// the calling thread, libcurl's among them, take them as the default.
class TfxKerberosLogin {
public:
    // Raises EfxHttpError with the Kerberos library's explanation (unknown
    // user, wrong password, no realm) when no ticket is granted.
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
    std::string FCache;
};

class TfxNegotiate {
public:
    // `Host` is the proxy's host name: the service is HTTP@Host. Without a
    // login, the logged-on user's ticket cache.
    explicit TfxNegotiate(const std::string& Host, const TfxKerberosLogin* Login = nullptr);
    ~TfxNegotiate();
    TfxNegotiate(const TfxNegotiate&) = delete;
    TfxNegotiate& operator=(const TfxNegotiate&) = delete;

    // The next token for the proxy (Base64), given the proxy's last token
    // (Base64, empty at the start). Raises EfxHttpError with the Kerberos
    // library's explanation when no token can be made.
    std::string Step(std::string_view ProxyToken);

private:
    struct State;
    std::unique_ptr<State> F;
};

// Why the logged-on user cannot sign on at the proxy on `Host` with
// Kerberos (no ticket, say); empty when a token can be made.
std::string KerberosProblem(const std::string& Host);

} // namespace cu
