#pragma once
// The proxy the system's own settings name, for a transport whose settings
// ask for a proxy but name none.

#include <string>
#include <string_view>

namespace cu {

// What the system's settings name for requests to `url`: a proxy setting as
// the system writes it ("host:port", a URL, or a list such as
// "http=host:port;https=host:port"), empty when they name none or `url` is
// to go direct.
std::string SystemProxySetting(const std::string& url);

// The entry of `setting` that serves `scheme`: from a list of
// "scheme=value" entries the one for `scheme`, else the first entry that
// names no scheme; empty when none serves it.
std::string ProxyForScheme(std::string_view setting, std::string_view scheme);

// True when `host` goes direct by the bypass list `list`: entries between
// ";", each a host name with "*" wildcards, compared without
// regard to case, or "<local>" for names without a dot.
bool ProxyBypassed(std::string_view list, std::string_view host);

// The scheme and the host of `url`, lower-cased ("" when it has none).
std::string UrlScheme(std::string_view url);
std::string UrlHost(std::string_view url);

} // namespace cu
