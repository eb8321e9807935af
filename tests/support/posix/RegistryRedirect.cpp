#include "support/RegistryRedirect.h"

#include "TestEnv.h"
#include "platform/RegistryStore.h"

namespace cu::test {

struct RegistryRedirect::State {
    ScopedEnv Folder;
};

RegistryRedirect::RegistryRedirect(const std::filesystem::path& folder)
    : FState(new State{ScopedEnv(kRegistryDirVariable, folder.string())}) {}

RegistryRedirect::~RegistryRedirect() = default;

} // namespace cu::test
