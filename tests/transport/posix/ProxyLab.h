#pragma once

// An authenticating proxy on loopback for the sign-on tests: a Kerberos realm
// of its own (MIT KDC) and a squid that checks Negotiate, NTLM, Digest and
// Basic, both in a temporary folder. Started on first use, once per test
// program, and stopped by pid at its end.

#include <memory>
#include <string>

namespace cutest {

class ProxyLab {
public:
    // The running lab, started on first call; null when a package it needs is
    // missing (then `Missing` names it). Start failures raise.
    static ProxyLab* Get();
    static std::string Missing();

    ~ProxyLab();
    ProxyLab(const ProxyLab&) = delete;
    ProxyLab& operator=(const ProxyLab&) = delete;

    // The proxy's host name: it resolves to 127.0.0.1 and names the service
    // principal HTTP/localhost.
    static constexpr const char* Host = "localhost";
    static constexpr const char* Realm = "CU.TEST";

    // One proxy port per offer: every scheme (strongest first), or one alone.
    enum class Offer { All, Negotiate, NTLM, Digest, Basic };
    int Port(Offer offer) const;

    // Users: the Kerberos user has a ticket in the process's default cache;
    // the Digest and Basic users live in the proxy's password files; NTLM
    // takes any user.
    static constexpr const char* KerberosUser = "alice";
    static constexpr const char* DigestUser = "bob";
    static constexpr const char* BasicUser = "carol";
    const std::string& Password() const { return FPassword; } // the same for every user

    // A ticket cache that holds no ticket, for KRB5CCNAME.
    std::string EmptyTicketCache() const;

    // The proxy's access log so far.
    std::string AccessLog() const;

private:
    ProxyLab();
    struct Impl;
    std::unique_ptr<Impl> F;
    std::string FPassword;
    friend struct ProxyLabOwner;
};

} // namespace cutest
