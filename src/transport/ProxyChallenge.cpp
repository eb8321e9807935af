/*
 * Turns the "Proxy-Authenticate" lines of a proxy's answer into a list of challenges and words the
 * messages for a sign-on that fails. Each header value is cut at its unquoted commas, and the
 * pieces are joined again into challenges, since a comma separates both challenges and the
 * parameters of one. The other functions search that list or make text from it; none of them keeps
 * state between calls.
 */
#include "transport/ProxyChallenge.h"

#include "platform/TextCase.h"

#include <array>

namespace cu {

namespace {

constexpr size_t kMaxValue = 16 * 1024;
constexpr size_t kMaxChallenges = 16;

// In the order of TfxAuthScheme, as SchemeOf and SchemeName convert between index and enum value
// by a plain cast.
constexpr std::array<std::string_view, 4> kNames = {"Negotiate", "NTLM", "Digest", "Basic"};

bool IsTokenChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u < 0x7F &&
           std::string_view("()<>@,;:\\\"/[]?={}").find(c) == std::string_view::npos;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Splits at commas outside quoted strings.
std::vector<std::string_view> Elements(std::string_view value) {
    std::vector<std::string_view> out;
    bool quoted = false;
    size_t start = 0;
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // A backslash inside quotes takes the next character with it, so an escaped quote does not
        // end the string.
        if (quoted && c == '\\') {
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            out.push_back(Trim(value.substr(start, i - start)));
            start = i + 1;
        }
    }
    out.push_back(Trim(value.substr(start)));
    return out;
}

TfxAuthScheme SchemeOf(std::string_view name) {
    for (size_t i = 0; i < kNames.size(); ++i)
        if (SameTextAscii(name, kNames[i]))
            return static_cast<TfxAuthScheme>(i);
    return TfxAuthScheme::Other;
}

} // namespace

std::vector<TfxProxyChallenge> ParseProxyChallenges(const TfxStrings& Headers) {
    std::vector<TfxProxyChallenge> out;
    constexpr std::string_view kHeader = "Proxy-Authenticate";
    for (const std::string& line : Headers) {
        const auto colon = line.find(':');
        // The trimmed view points into a temporary that lives only until this condition ends, so
        // it must not be kept.
        if (colon == std::string::npos || !SameTextAscii(Trim(line.substr(0, colon)), kHeader))
            continue;
        const std::string_view value = Trim(std::string_view(line).substr(colon + 1));
        if (value.size() > kMaxValue)
            continue;
        // For example, `Digest realm="a,b", nonce="x", Basic realm="p"` gives three elements and
        // two challenges: Digest with the data `realm="a,b", nonce="x"`, and Basic with
        // `realm="p"`.
        for (std::string_view element : Elements(value)) {
            if (element.empty())
                continue;
            size_t n = 0;
            while (n < element.size() && IsTokenChar(element[n]))
                ++n;
            // A token standing alone or followed by a blank starts a
            // challenge; "name=value" continues the current one.
            const bool starts = n > 0 && (n == element.size() || element[n] == ' ');
            if (starts) {
                // The sixteenth challenge still collects its parameters; parsing ends when a
                // seventeenth begins.
                if (out.size() == kMaxChallenges)
                    return out;
                const std::string_view name = element.substr(0, n);
                out.push_back(
                    {SchemeOf(name), std::string(name), std::string(Trim(element.substr(n)))});
            } else if (!out.empty()) {
                // Parameters are joined with a comma again, so that Data reads as one parameter
                // list. A parameter before any challenge is dropped.
                std::string& data = out.back().Data;
                data += data.empty() ? "" : ", ";
                data += element;
            }
        }
    }
    return out;
}

const TfxProxyChallenge* FindChallenge(const std::vector<TfxProxyChallenge>& Challenges,
                                       TfxAuthScheme Scheme) {
    // The result points into the caller's vector and is valid only while that vector lives
    // unchanged.
    for (const auto& c : Challenges)
        if (c.Scheme == Scheme)
            return &c;
    return nullptr;
}

std::string_view SchemeName(TfxAuthScheme Scheme) {
    // Other lies just past the end of kNames and so gets the fallback text.
    const auto i = static_cast<size_t>(Scheme);
    return i < kNames.size() ? kNames[i] : std::string_view("other");
}

std::string OfferedSchemes(const std::vector<TfxProxyChallenge>& Challenges) {
    std::string out;
    for (const auto& c : Challenges) {
        // A scheme unknown here is shown as the proxy spelled it.
        const std::string name =
            c.Scheme == TfxAuthScheme::Other ? c.Name : std::string(SchemeName(c.Scheme));
        if (out.find(name) != std::string::npos)
            continue;
        out += out.empty() ? "" : ", ";
        out += name;
    }
    return out.empty() ? "no scheme" : out;
}

std::string NeedCredentialsText(const std::string& Schemes) {
    return Schemes + " need a user name and password (ProxyAuthentication=MANUAL with ProxyUser "
                     "and ProxyPassword).";
}

std::string ProxyRefusalText(const std::string& Proxy, const std::string& Offered,
                             const std::string& Why) {
    return "Proxy server " + Proxy + " requires sign-on (407 Proxy Authentication Required). " +
           "It offers: " + Offered + ". " + Why;
}

} // namespace cu
