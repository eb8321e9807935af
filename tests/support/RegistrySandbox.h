#pragma once

#include "TestEnv.h"
#include "platform/RegistryStore.h"
#include "support/RegistryRedirect.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace cu::test {

// A temporary HOME with its own registry, data and runtime folders; removed, and the previous
// environment and registry restored, when the test ends.
class RegistrySandbox {
public:
    RegistrySandbox()
        : Dir(MakeTempFolder("cu-reg-")), FHome("HOME", Dir.string()),
          FConfig("XDG_CONFIG_HOME", (Dir / ".config").string()),
          FData("XDG_DATA_HOME", (Dir / ".local/share").string()),
          // Mutexes and instance sockets stay inside the test as well.
          FRuntime("XDG_RUNTIME_DIR", PrivateFolder(Dir / "run")), FRegistry(Dir / "registry") {}
    ~RegistrySandbox() {
        std::error_code ec;
        std::filesystem::remove_all(Dir, ec);
    }
    RegistrySandbox(const RegistrySandbox&) = delete;
    RegistrySandbox& operator=(const RegistrySandbox&) = delete;

    std::filesystem::path Hive(TRegRoot root = TRegRoot::CurrentUser) const {
        return RegistryHivePath(root);
    }

    static std::string ReadBytes(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void WriteBytes(const std::filesystem::path& file, const std::string& bytes) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
    }

    const std::filesystem::path Dir;

private:
    static std::string PrivateFolder(const std::filesystem::path& p) {
        std::filesystem::create_directories(p);
        std::filesystem::permissions(p, std::filesystem::perms::owner_all);
        return p.string();
    }

    ScopedEnv FHome, FConfig, FData, FRuntime;
    RegistryRedirect FRegistry;
};

} // namespace cu::test
