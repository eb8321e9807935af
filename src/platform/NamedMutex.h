#pragma once

#include <memory>
#include <string>

namespace cu {

// A named mutex visible to every process of the user: an exclusive flock on a
// file in the per-user runtime folder. The lock goes away with the process (or
// the object) that holds it, so a crashed holder never leaves it stuck.
class NamedMutex {
public:
    enum class CreateResult { Created, AlreadyExists, Failed };

    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Creates the mutex with initial ownership. Only on Created is `owner` set;
    // the mutex is then held until Close or destruction.
    static CreateResult Create(const std::string& name, std::unique_ptr<NamedMutex>& owner);

    // True while some process (this one included) holds the mutex.
    static bool Exists(const std::string& name);

    void Close();

    // The lock file that stands for `name`.
    static std::string FilePath(const std::string& name);

private:
    explicit NamedMutex(int fd) : FFd(fd) {}
    int FFd = -1;
};

} // namespace cu
