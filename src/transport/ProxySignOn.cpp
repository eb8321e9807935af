/*
 * Keeps the sign-on at one proxy going across requests: which scheme was agreed, how far its
 * handshake is and which credentials it uses. Configure comes first, then BeginRequest for each
 * request; Authorize adds the credentials to an outgoing request, and Challenge takes in a 407 and
 * tells whether sending again is worthwhile. Challenge either starts a scheme or continues the one
 * whose credentials were just sent, and leaves the prepared message in the shared State for the
 * next Authorize. When it returns false, RefusalText explains why.
 */
#include "transport/ProxySignOn.h"

#include "lib/Base64.h"
#include "lib/Log.h"
#include "transport/GSSNegotiate.h"
#include "transport/ProxyChallenge.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPAuthenticationParams.h>
#include <Poco/Net/HTTPDigestCredentials.h>
#include <Poco/Net/HTTPNTLMCredentials.h>
#include <Poco/Net/HTTPRequest.h>

namespace cu {

namespace {

// NTLM takes three messages; a Digest nonce may go stale once; more rounds
// than this mean a proxy that never settles.
constexpr int kMaxRounds = 5;

// Negotiate and Authenticate mean that the first or the last NTLM message is ready to send; Done
// means that the last one has gone out.
enum class TNtlmStage { None, Negotiate, Authenticate, Done };

// The proxy sets this flag when only the nonce has expired, so the same password may be used
// again. Case is ignored, and the value may be quoted or bare.
bool IsStale(const std::string& digestData) {
    std::string lower = digestData;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find("stale=true") != std::string::npos ||
           lower.find("stale=\"true\"") != std::string::npos;
}

// Some proxies' NTLM challenges name a target outside the message; the name
// is only a hint, so such a field is emptied rather than the sign-on failed.
std::string SaneNtlmChallenge(const std::string& base64) {
    std::string msg;
    try {
        msg = Base64Decode(base64);
    } catch (const Exception&) {
        // Text that can't be decoded is passed on unchanged, which leaves the verdict to the NTLM
        // code that reads it.
        return base64;
    }
    constexpr size_t kTargetField = 12, kMinSize = 32;
    // The explicit length of 8 keeps the zero byte that ends the signature. The size check makes
    // the fixed offsets below safe to read.
    if (msg.size() < kMinSize || msg.compare(0, 8, std::string("NTLMSSP\0", 8)) != 0)
        return base64;
    // Little-endian; the casts to unsigned char keep bytes of 0x80 and above from being
    // sign-extended.
    auto u16 = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<unsigned char>(msg[at])) |
               static_cast<uint32_t>(static_cast<unsigned char>(msg[at + 1])) << 8;
    };
    const uint64_t length = u16(kTargetField);
    const uint64_t offset = u16(kTargetField + 4) | static_cast<uint64_t>(u16(kTargetField + 6))
                                                        << 16;
    // The sum is taken in 64 bits and can't wrap. In a message of 40 bytes, a name of length 10 at
    // offset 48 would end at 58, so the field is emptied.
    if (offset + length <= msg.size())
        return base64;
    // Both lengths become 0 and the offset 32, which lies within the message because of the size
    // check above.
    for (size_t i = kTargetField; i < kTargetField + 4; ++i)
        msg[i] = '\0';
    msg[kTargetField + 4] = static_cast<char>(kMinSize);
    for (size_t i = kTargetField + 5; i < kTargetField + 8; ++i)
        msg[i] = '\0';
    return Base64Encode(msg);
}

} // namespace

struct TfxProxySignOn::State {
    std::string Host, Display, User, Password;
    bool Auto = false;
    // Lets the first Configure take effect even when its values equal the defaults.
    bool Configured = false;

    TfxAuthScheme Scheme = TfxAuthScheme::Other; // Other: nothing agreed yet
    bool Sent = false;                           // credentials went with this request
    int Rounds = 0;
    // Both feed RefusalText and so are left alone by Drop.
    std::string Offered, Why;

    // The given user's Kerberos ticket, got once per setting; a failure is
    // kept too, so a wrong password does not go to the KDC every request.
    std::unique_ptr<TfxKerberosLogin> Login;
    std::string LoginProblem;
    bool LoginRefused = false;
    std::unique_ptr<TfxNegotiate> Negotiate;
    // The token waiting for the next Authorize, which empties it once used.
    std::string NegotiateToken;
    std::unique_ptr<Poco::Net::HTTPNTLMCredentials> Ntlm;
    TNtlmStage NtlmStage = TNtlmStage::None;
    std::string NtlmMessage;
    std::unique_ptr<Poco::Net::HTTPDigestCredentials> Digest;
    std::unique_ptr<Poco::Net::HTTPAuthenticationParams> DigestParams;
    // DigestParams come straight from a challenge and have not been answered yet.
    bool DigestFresh = false;

    // Forgets the agreed scheme and its handshake but keeps the Kerberos login and its failure,
    // which depend on the settings alone.
    void Drop() {
        Scheme = TfxAuthScheme::Other;
        Negotiate.reset();
        NegotiateToken.clear();
        Ntlm.reset();
        NtlmStage = TNtlmStage::None;
        NtlmMessage.clear();
        Digest.reset();
        DigestParams.reset();
        DigestFresh = false;
    }

    // Null for the logged-on user's own ticket.
    const TfxKerberosLogin* KerberosLogin() {
        if (Auto || User.empty())
            return nullptr;
        if (!Login && LoginProblem.empty()) {
            try {
                Login = std::make_unique<TfxKerberosLogin>(User, Password);
            } catch (const EfxPasswordRefused& e) {
                LoginProblem = e.Message;
                LoginRefused = true;
            } catch (const EfxHttpError& e) {
                // LoginRefused stays false here: the password itself was not turned down, so Start
                // may go on to other schemes.
                LoginProblem = e.Message;
            }
        }
        // A kept failure is raised again with its original type, because Start treats a refused
        // password differently from other errors.
        if (!Login && LoginRefused)
            throw EfxPasswordRefused(LoginProblem);
        if (!Login)
            throw EfxHttpError(LoginProblem);
        return Login.get();
    }

    std::string NtlmAnswer(const std::string& challenge) {
        // The library writes its answer into a request's header, so a throwaway request serves to
        // get the text. An empty challenge yields the opening message.
        Poco::Net::HTTPRequest scratch;
        Ntlm->proxyAuthenticate(scratch,
                                challenge.empty() ? challenge : SaneNtlmChallenge(challenge));
        return scratch.get(Poco::Net::HTTPRequest::PROXY_AUTHORIZATION);
    }

    std::string Whom() const {
        return Auto || User.empty() ? "the logged-on user's Kerberos ticket"
                                    : "user \"" + User + "\"";
    }

    // Starts the strongest offered scheme that we can answer.
    bool Start(const std::vector<TfxProxyChallenge>& offered) {
        Drop();
        std::string problems, needCredentials;
        for (auto scheme : {TfxAuthScheme::Negotiate, TfxAuthScheme::NTLM, TfxAuthScheme::Digest,
                            TfxAuthScheme::Basic}) {
            const TfxProxyChallenge* c = FindChallenge(offered, scheme);
            if (c == nullptr)
                continue;
            if (scheme == TfxAuthScheme::Negotiate) {
                try {
                    Negotiate = std::make_unique<TfxNegotiate>(Host, KerberosLogin());
                    // The first token is made here, before anything is sent, so that a failure can
                    // still lead to the next scheme.
                    NegotiateToken = Negotiate->Step("");
                    Scheme = scheme;
                    return true;
                } catch (const EfxPasswordRefused& e) {
                    // Refused before the proxy saw it: no weaker scheme
                    // gets it.
                    Negotiate.reset();
                    Why = e.Message + ". It is not tried with another scheme.";
                    return false;
                } catch (const EfxHttpError& e) {
                    Negotiate.reset();
                    problems += e.Message + ". ";
                }
                continue;
            }
            // The remaining schemes need a password in hand. Those passed over are collected, so
            // that an offer of NTLM and Basic is reported as "NTLM, Basic".
            if (Auto || User.empty()) {
                needCredentials += needCredentials.empty() ? "" : ", ";
                needCredentials += SchemeName(scheme);
                continue;
            }
            // Basic needs no more than this, as Authorize builds its value from the user and
            // password.
            Scheme = scheme;
            try {
                if (scheme == TfxAuthScheme::NTLM) {
                    Ntlm = std::make_unique<Poco::Net::HTTPNTLMCredentials>(User, Password);
                    NtlmMessage = NtlmAnswer("");
                    NtlmStage = TNtlmStage::Negotiate;
                } else if (scheme == TfxAuthScheme::Digest) {
                    Digest = std::make_unique<Poco::Net::HTTPDigestCredentials>(User, Password);
                    DigestParams = std::make_unique<Poco::Net::HTTPAuthenticationParams>(c->Data);
                    DigestFresh = true;
                }
                return true;
            } catch (const Poco::Exception& e) {
                // Clears the half-made scheme, so the next one starts from an empty state.
                Drop();
                problems += std::string(SchemeName(scheme)) + ": " + e.displayText() + ". ";
            }
        }
        Why = problems;
        if (!needCredentials.empty())
            Why += NeedCredentialsText(needCredentials);
        if (Why.empty())
            Why = "None of these schemes is supported.";
        return false;
    }

    // A 407 after credentials went out: the next step of a handshake, or a
    // refusal. A refused password is not tried on weaker schemes: every try
    // counts towards the account's lockout.
    bool Continue(const std::vector<TfxProxyChallenge>& offered) {
        const TfxProxyChallenge* c = FindChallenge(offered, Scheme);
        if (c != nullptr) {
            try {
                // Only the challenge that follows the first message is answered. A 407 after the
                // last message finds another stage and ends as a refusal below.
                if (Scheme == TfxAuthScheme::NTLM && NtlmStage == TNtlmStage::Negotiate &&
                    !c->Data.empty()) {
                    NtlmMessage = NtlmAnswer(c->Data);
                    NtlmStage = TNtlmStage::Authenticate;
                    return true;
                }
                // The credentials object stays and only the parameters with the new nonce are
                // replaced.
                if (Scheme == TfxAuthScheme::Digest && IsStale(c->Data)) {
                    DigestParams = std::make_unique<Poco::Net::HTTPAuthenticationParams>(c->Data);
                    DigestFresh = true;
                    return true;
                }
                // Data means that the handshake goes on in the same context; a bare "Negotiate" at
                // this point counts as a refusal.
                if (Scheme == TfxAuthScheme::Negotiate && !c->Data.empty()) {
                    NegotiateToken = Negotiate->Step(c->Data);
                    return true;
                }
            } catch (const Poco::Exception& e) {
                Why = std::string(SchemeName(Scheme)) + ": " + e.displayText() + ".";
                Drop();
                return false;
            } catch (const Exception& e) {
                Why = e.Message + ".";
                Drop();
                return false;
            }
        }
        // The text must be built before Drop, which resets Scheme to Other.
        Why =
            "The proxy did not accept " + Whom() + " with " + std::string(SchemeName(Scheme)) + ".";
        Drop();
        return false;
    }
};

TfxProxySignOn::TfxProxySignOn() : F(std::make_unique<State>()) {}
TfxProxySignOn::~TfxProxySignOn() = default;

void TfxProxySignOn::Configure(const std::string& Host, const std::string& Display, bool Auto,
                               const std::string& User, const std::string& Password) {
    // Unchanged settings keep the agreed scheme and the ticket, so calling this before every
    // request costs no new sign-on.
    if (F->Configured && F->Host == Host && F->Display == Display && F->Auto == Auto &&
        F->User == User && F->Password == Password)
        return;
    // Everything gained with the old settings goes, including a remembered login failure, so a
    // corrected password gets its own try.
    F->Drop();
    F->Login.reset();
    F->LoginProblem.clear();
    F->LoginRefused = false;
    F->Host = Host;
    F->Display = Display;
    F->Auto = Auto;
    F->User = User;
    F->Password = Password;
    F->Configured = true;
}

// The agreed scheme is kept, so later requests can carry credentials without waiting for a 407.
void TfxProxySignOn::BeginRequest() {
    F->Rounds = 0;
    F->Sent = false;
}

void TfxProxySignOn::Authorize(Poco::Net::HTTPRequest& Request) {
    // Stays false when no credentials are added, so that Challenge does not take the next 407 for
    // a refusal of them.
    F->Sent = false;
    std::string value;
    switch (F->Scheme) {
    case TfxAuthScheme::Negotiate:
        // A fresh token for every request, as the proxy may ask for one each
        // time; the ticket for the proxy stays cached.
        if (F->NegotiateToken.empty()) {
            // Reached when the last token has been used; a login or Kerberos failure here is
            // thrown to the caller.
            F->Negotiate = std::make_unique<TfxNegotiate>(F->Host, F->KerberosLogin());
            F->NegotiateToken = F->Negotiate->Step("");
        }
        value = "Negotiate " + F->NegotiateToken;
        F->NegotiateToken.clear();
        break;
    case TfxAuthScheme::NTLM:
        // Bound to the connection: once signed on, nothing more is sent.
        if (F->NtlmStage == TNtlmStage::Negotiate || F->NtlmStage == TNtlmStage::Authenticate) {
            value = F->NtlmMessage;
            if (F->NtlmStage == TNtlmStage::Authenticate)
                F->NtlmStage = TNtlmStage::Done;
        }
        break;
    case TfxAuthScheme::Digest:
        // New parameters call for a full answer; later requests update the one already made. Both
        // write the header themselves, hence the early return.
        if (F->DigestFresh) {
            F->Digest->proxyAuthenticate(Request, *F->DigestParams);
            F->DigestFresh = false;
        } else {
            F->Digest->updateProxyAuthInfo(Request);
        }
        F->Sent = true;
        return;
    case TfxAuthScheme::Basic:
        value = "Basic " + Base64Encode(F->User + ":" + F->Password);
        break;
    // Nothing is agreed yet: the request goes out bare, and the proxy's 407 will show what it
    // offers.
    case TfxAuthScheme::Other:
        break;
    }
    if (!value.empty()) {
        Request.set(Poco::Net::HTTPRequest::PROXY_AUTHORIZATION, value);
        F->Sent = true;
    }
}

bool TfxProxySignOn::Challenge(const TfxStrings& Headers) {
    const auto offered = ParseProxyChallenges(Headers);
    // Recorded before any early return, so RefusalText can name the offer in each case.
    F->Offered = OfferedSchemes(offered);
    // The count covers one request: the sixth 407 since BeginRequest gives up.
    if (++F->Rounds > kMaxRounds) {
        F->Why = "The sign-on did not end after " + std::to_string(kMaxRounds) + " rounds.";
        F->Drop();
        return false;
    }
    // A 407 without credentials sent means a new start. This also covers NTLM on a new connection:
    // at Done nothing was sent, so the handshake begins again.
    const bool again =
        F->Sent && F->Scheme != TfxAuthScheme::Other ? F->Continue(offered) : F->Start(offered);
    // Later rounds of the same handshake are not logged.
    if (again && F->Rounds == 1)
        WriteLog("HTTP (INDY): signing on at proxy " + F->Display + " with " +
                 std::string(SchemeName(F->Scheme)) + " as " + F->Whom());
    return again;
}

std::string TfxProxySignOn::RefusalText() const {
    return ProxyRefusalText(F->Display, F->Offered, F->Why);
}

} // namespace cu
