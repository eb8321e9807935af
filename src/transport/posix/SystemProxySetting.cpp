#include "transport/SystemProxy.h"

#include <cstdlib>

namespace cu {

// The system setting on this platform is the environment's proxy.
std::string SystemProxySetting(const std::string&) {
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY"})
        if (const char* value = std::getenv(name); value != nullptr && *value != '\0')
            return value;
    return {};
}

} // namespace cu
