#pragma once

#include <filesystem>
#include <memory>

namespace cu::test {

// Points this process's registry at a private, empty store for the life of
// the object, so a test never reads or changes the user's own registry: hive
// files in `folder` where the registry is ours, a temporary key standing in
// for both trees where the system has one.
class RegistryRedirect {
public:
    explicit RegistryRedirect(const std::filesystem::path& folder);
    ~RegistryRedirect();
    RegistryRedirect(const RegistryRedirect&) = delete;
    RegistryRedirect& operator=(const RegistryRedirect&) = delete;

private:
    struct State;
    std::unique_ptr<State> FState;
};

} // namespace cu::test
