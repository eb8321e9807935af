#include "support/ScopedSystemProxy.h"

#include "platform/Environment.h"

namespace cu::test {
namespace {

void Clear() {
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY"})
        RemoveEnvironmentValue(name);
}

} // namespace

ScopedSystemProxy::ScopedSystemProxy(const std::string& value) {
    Clear();
    if (!value.empty())
        SetEnvironmentValue("http_proxy", value);
}

ScopedSystemProxy::~ScopedSystemProxy() {
    Clear();
}

} // namespace cu::test
