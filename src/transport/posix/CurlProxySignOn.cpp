/*
 * Decides which schemes and credentials a request may show a proxy, and words the message when the
 * proxy still refuses. A request takes the remembered offer from Known into Choose, and hands what
 * the transfer saw to Learn; an offer that is news goes through Choose a second time. Offers and
 * Kerberos logins are shared by concurrent requests under one lock, which is not recursive, so
 * Choose and RefusalText call LoginFor without holding it.
 */
#include "transport/posix/CurlProxySignOn.h"

#include "transport/ProxyChallenge.h"

#include <curl/curl.h>

namespace cu {

namespace {

// An empty port and an explicit 80 give the same key, so "proxy.local" and "proxy.local:80" share
// one remembered offer.
std::string ProxyKey(const TfxHttpRequestParams& p) {
    return p.ProxyServer + ":" + (p.ProxyPort.empty() ? "80" : p.ProxyPort);
}

} // namespace

unsigned long TfxCurlProxySignOn::Known(const TfxHttpRequestParams& p) {
    std::lock_guard lock(FLock);
    const auto it = FOffers.find(ProxyKey(p));
    return it == FOffers.end() ? 0 : it->second;
}

void TfxCurlProxySignOn::Learn(const TfxHttpRequestParams& p, unsigned long Offered) {
    // A transfer that saw no offer must not wipe out what an earlier one learnt.
    if (Offered == 0)
        return;
    std::lock_guard lock(FLock);
    FOffers[ProxyKey(p)] = Offered;
}

// The reference stays valid after the lock is released: map entries do not move, and none is
// erased. The lock is held while the KDC is asked, so a second request for the same user waits and
// finds the finished entry.
const TfxCurlProxySignOn::TLogin& TfxCurlProxySignOn::LoginFor(const TfxHttpRequestParams& p) {
    std::lock_guard lock(FLock);
    TLogin& entry = FLogins[{p.ProxyUserName, p.ProxyPassword}];
    if (!entry.Login && entry.Problem.empty()) {
        try {
            entry.Login = std::make_unique<TfxKerberosLogin>(p.ProxyUserName, p.ProxyPassword);
        } catch (const EfxPasswordRefused& e) {
            entry.Problem = e.Message + ". It is not tried with another scheme.";
            // Set for a refused password alone; after another Kerberos failure Choose still goes
            // on to the other schemes.
            entry.Refused = true;
        } catch (const EfxHttpError& e) {
            entry.Problem = e.Message + ".";
        }
    }
    return entry;
}

TfxCurlProxyChoice TfxCurlProxySignOn::Choose(const TfxHttpRequestParams& p,
                                              unsigned long Offered) {
    if (p.ProxyAutoAuth)
        return {CURLAUTH_NEGOTIATE, nullptr};
    constexpr unsigned long kGiven = CURLAUTH_NTLM | CURLAUTH_DIGEST | CURLAUTH_BASIC;
    // libcurl would answer the first challenge with the strongest scheme it
    // knows of those allowed, so a given password could reach NTLM before
    // Negotiate is tried: the first request to a proxy only learns its offer.
    if (Offered == 0 && !p.ProxyUserName.empty())
        return {0, nullptr, true};
    // With Negotiate and Basic offered, a ticket gives Negotiate, a refused password gives no
    // credentials, and another Kerberos failure falls through to Basic.
    if ((Offered & CURLAUTH_NEGOTIATE) != 0 && !p.ProxyUserName.empty()) {
        const TLogin& login = LoginFor(p);
        if (login.Login)
            return {CURLAUTH_NEGOTIATE, login.Login.get()};
        if (login.Refused)
            return {0, nullptr, true};
    }
    // A single scheme is returned, the first match: Digest and Basic offered gives Digest alone.
    for (unsigned long scheme : {CURLAUTH_NTLM, CURLAUTH_DIGEST, CURLAUTH_BASIC})
        if ((Offered & scheme) != 0)
            return {scheme, nullptr};
    return {kGiven, nullptr};
}

std::string TfxCurlProxySignOn::RefusalText(const TfxHttpRequestParams& p,
                                            const TfxStrings& Headers) {
    const auto offered = ParseProxyChallenges(Headers);
    const bool negotiate = FindChallenge(offered, TfxAuthScheme::Negotiate) != nullptr;
    const bool passwordSchemes = FindChallenge(offered, TfxAuthScheme::NTLM) != nullptr ||
                                 FindChallenge(offered, TfxAuthScheme::Digest) != nullptr ||
                                 FindChallenge(offered, TfxAuthScheme::Basic) != nullptr;
    std::string why;
    if (p.ProxyAutoAuth) {
        if (negotiate)
            why = KerberosProblem(p.ProxyServer);
        if (why.empty())
            why = negotiate ? "The proxy did not accept the logged-on user's Kerberos ticket."
                            : NeedCredentialsText(OfferedSchemes(offered));
    } else if (p.ProxyUserName.empty()) {
        why = "No proxy user name is set (ProxyUser).";
    } else {
        // Kerberos is the reason only if no password scheme was offered or the KDC refused the
        // password; otherwise the password went out by another scheme and the general text below
        // applies.
        if (negotiate && (!passwordSchemes || LoginFor(p).Refused))
            why = LoginFor(p).Problem;
        if (why.empty())
            why = "The proxy did not accept user \"" + p.ProxyUserName + "\".";
    }
    return ProxyRefusalText(ProxyKey(p), OfferedSchemes(offered), why);
}

} // namespace cu
