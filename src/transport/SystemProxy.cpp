/*
 * Reads proxy settings and bypass lists as text and takes URLs apart for them. Both kinds of list
 * are cut at ";" by one splitter; one is then searched for a scheme, the other matched against a
 * host with wildcards. Names are lower-cased before they are compared. The functions keep no state
 * and can be called in any order.
 */
#include "transport/SystemProxy.h"

#include "platform/TextCase.h"

#include <algorithm>
#include <vector>

namespace cu {
namespace {

// The entries between ";", blanks around them dropped.
std::vector<std::string_view> Entries(std::string_view list) {
    // The views point into `list`, which must outlive them. "a; ;b" gives "a" and "b", as empty
    // entries are dropped.
    std::vector<std::string_view> out;
    for (size_t at = 0; at <= list.size();) {
        const size_t end = std::min(list.find(';', at), list.size());
        std::string_view entry = list.substr(at, end - at);
        const size_t first = entry.find_first_not_of(" \t\r\n");
        entry = first == std::string_view::npos
                    ? std::string_view()
                    : entry.substr(first, entry.find_last_not_of(" \t\r\n") - first + 1);
        if (!entry.empty())
            out.push_back(entry);
        at = end + 1;
    }
    return out;
}

// "*" stands for any run of characters; both sides are folded already. One
// pass with a step back to the last star: time bounded by the lengths'
// product however many stars there are.
bool Matches(std::string_view pattern, std::string_view text) {
    size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            // On a mismatch the last star takes one more character and the rest of the pattern is
            // tried again. For "*.lan" and "a.b.lan" the try at the first dot fails at "b", and
            // the one at the second dot succeeds.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

} // namespace

std::string ProxyForScheme(std::string_view setting, std::string_view scheme) {
    std::string_view any;
    for (const std::string_view entry : Entries(setting)) {
        const size_t eq = entry.find('=');
        if (eq == std::string_view::npos) {
            // Only remembered, since a later entry for the scheme still wins: "p1:80;https=p2:81"
            // gives "p2:81" for https and "p1:80" for http.
            if (any.empty())
                any = entry;
        } else if (LowerCaseText(std::string(entry.substr(0, eq))) ==
                   LowerCaseText(std::string(scheme))) {
            return std::string(entry.substr(eq + 1));
        }
    }
    return std::string(any);
}

bool ProxyBypassed(std::string_view list, std::string_view host) {
    // Patterns are bounded: a hostile list costs no more than its length
    // times the host's.
    if (host.empty() || host.size() > 255)
        return false;
    for (std::string_view entry : Entries(list)) {
        if (entry == "<local>") {
            if (host.find('.') == std::string_view::npos)
                return true;
            continue;
        }
        if (const size_t scheme = entry.find("://"); scheme != std::string_view::npos)
            entry.remove_prefix(scheme + 3);
        if (entry.size() <= 255 &&
            Matches(LowerCaseText(std::string(entry)), LowerCaseText(std::string(host))))
            return true;
    }
    return false;
}

std::string UrlScheme(std::string_view url) {
    const size_t at = url.find("://");
    return at == std::string_view::npos ? std::string()
                                        : LowerCaseText(std::string(url.substr(0, at)));
}

std::string UrlHost(std::string_view url) {
    if (const size_t at = url.find("://"); at != std::string_view::npos)
        url.remove_prefix(at + 3);
    url = url.substr(0, url.find_first_of("/?#"));
    if (const size_t at = url.rfind('@'); at != std::string_view::npos)
        url.remove_prefix(at + 1);
    // An IPv6 address holds colons itself, so it is taken from between its brackets before the
    // port is cut: "[::1]:80" gives "::1".
    if (url.starts_with('['))
        return LowerCaseText(std::string(url.substr(1, url.find(']') - 1)));
    return LowerCaseText(std::string(url.substr(0, url.find(':'))));
}

} // namespace cu
