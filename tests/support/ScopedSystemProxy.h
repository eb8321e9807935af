#pragma once

#include <string>

namespace cu::test {

// The system's proxy setting, where this system keeps it (the environment's
// http_proxy, or the "ProxyServer" of the user's Internet settings), set to
// `value` for the life of the object; empty means none. What was there is
// not restored: tests run with no proxy of their own.
class ScopedSystemProxy {
public:
    explicit ScopedSystemProxy(const std::string& value);
    ~ScopedSystemProxy();
    ScopedSystemProxy(const ScopedSystemProxy&) = delete;
    ScopedSystemProxy& operator=(const ScopedSystemProxy&) = delete;
};

} // namespace cu::test
