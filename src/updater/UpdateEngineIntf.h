#pragma once

#include <string>
#include <vector>

namespace cu {

// One source of program files (a share or the application server). Held by
// std::shared_ptr; lives as long as a holder does.
// Identity {8782DE51-506C-4A0F-BD16-A5AE8F2CF70B}.
class IUpdateEngine {
public:
    virtual ~IUpdateEngine() = default;
    // Names of the required components.
    virtual std::vector<std::string> GetResourceNames() = 0;
    virtual void BeginUpdate() = 0;
    virtual void EndUpdate() = 0;
    virtual bool IsUpdateNeeded() = 0;
    virtual void UpdateFiles(const std::vector<std::string>& names) = 0;
    // The switches that tell a started updater this engine's source.
    virtual std::string GetEngineParams() = 0;
};

inline constexpr const char* IID_IUpdateEngine = "{8782DE51-506C-4A0F-BD16-A5AE8F2CF70B}";

} // namespace cu
