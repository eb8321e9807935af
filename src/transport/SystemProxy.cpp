#include "transport/SystemProxy.h"

#include "platform/TextCase.h"

#include <algorithm>
#include <vector>

namespace cu {
namespace {

// The entries between ";", blanks around them dropped.
std::vector<std::string_view> Entries(std::string_view list) {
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

// "*" stands for any run of characters; the rest compares without case.
bool Matches(std::string_view pattern, std::string_view text) {
    if (pattern.empty())
        return text.empty();
    if (pattern.front() == '*') {
        for (size_t skip = 0; skip <= text.size(); ++skip)
            if (Matches(pattern.substr(1), text.substr(skip)))
                return true;
        return false;
    }
    return !text.empty() &&
           LowerCaseText(std::string(1, pattern.front())) ==
               LowerCaseText(std::string(1, text.front())) &&
           Matches(pattern.substr(1), text.substr(1));
}

} // namespace

std::string ProxyForScheme(std::string_view setting, std::string_view scheme) {
    std::string_view any;
    for (const std::string_view entry : Entries(setting)) {
        const size_t eq = entry.find('=');
        if (eq == std::string_view::npos) {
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
        if (entry.size() <= 255 && Matches(entry, host))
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
    if (url.starts_with('['))
        return LowerCaseText(std::string(url.substr(1, url.find(']') - 1)));
    return LowerCaseText(std::string(url.substr(0, url.find(':'))));
}

} // namespace cu
