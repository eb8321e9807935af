#pragma once

#include "platform/RegistryStore.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace cu::test {

// A temporary HOME with its own registry hives, data and runtime folders; removed, and the previous
// environment restored, when the test ends.
class RegistrySandbox {
public:
    RegistrySandbox() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "cu-reg-XXXXXX").string();
        Dir = ::mkdtemp(tmpl.data());
        Save("HOME");
        Save("XDG_CONFIG_HOME");
        Save(kRegistryDirVariable);
        Save("XDG_DATA_HOME");
        Save("XDG_RUNTIME_DIR");
        ::setenv("HOME", Dir.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (Dir / ".config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (Dir / ".local/share").c_str(), 1);
        // Mutexes and instance sockets stay inside the test as well.
        std::filesystem::create_directories(Dir / "run");
        std::filesystem::permissions(Dir / "run", std::filesystem::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", (Dir / "run").c_str(), 1);
        ::setenv(kRegistryDirVariable, (Dir / "registry").c_str(), 1);
    }
    ~RegistrySandbox() {
        for (auto& [name, value] : FSaved) {
            if (value.second)
                ::setenv(name.c_str(), value.first.c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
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

    std::filesystem::path Dir;

private:
    void Save(const std::string& name) {
        const char* v = std::getenv(name.c_str());
        FSaved.emplace_back(name, std::make_pair(std::string(v ? v : ""), v != nullptr));
    }
    std::vector<std::pair<std::string, std::pair<std::string, bool>>> FSaved;
};

} // namespace cu::test
