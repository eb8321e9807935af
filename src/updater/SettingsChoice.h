#pragma once

#include <functional>
#include <string>
#include <vector>

namespace cu {

// What the settings window shows and does, whichever user interface draws
// it: the terminal's and the graphical one share these rules.

// One entry of the component list; a required one is checked and locked.
struct TSettingsComponent {
    std::string Caption;
    bool Required = false;
};

// The components of the updater parameters' resource description, less
// "UPDATER", in order. An unreadable description raises.
std::vector<TSettingsComponent> SettingsComponents();

// OK needs a checked component and a usable source: kind 1 with a path,
// kind 2, or kind 4 with a path list.
bool SettingsOkAvailable(int kind, const std::string& path, const std::string& exPathes,
                         int countChecked);

// OK: stores kind (1, 2, 4, or 0 for none chosen), path and list, connects
// when the server is chosen and not connected yet, and runs the update.
// Failures are reported here. True when the update succeeded and the window
// is to close.
bool StoreSettingsAndRun(int kind, const std::string& path, const std::string& exPathes);

// While it lives, the code-8 reaction closes the window through `close`
// (the window is the program's main window); afterwards nothing is closed.
class TMainWindowScope {
public:
    explicit TMainWindowScope(std::function<void()> close);
    ~TMainWindowScope();
    TMainWindowScope(const TMainWindowScope&) = delete;
    TMainWindowScope& operator=(const TMainWindowScope&) = delete;
};

} // namespace cu
