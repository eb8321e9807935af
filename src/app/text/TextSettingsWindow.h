#pragma once

#include "app/text/TextQuestion.h"

#include <string>
#include <vector>

namespace cu {

struct TSettingsComponent;

// The settings window on the terminal: the update type, the share path, the
// path list and the components, changed through numbered prompts, then OK
// (store and update) or "Отмена". Without a terminal it is cancelled at once
// and the log says so.
class TTextMainForm {
public:
    // Loads the settings; an unreadable resource description raises here.
    explicit TTextMainForm(TTextConsole console);
    ~TTextMainForm();

    // Asks until OK brought a successful update, "Отмена" was chosen, the
    // code-8 reaction closed the window or the session ends.
    void Run();

    int Kind() const { return FKind; }
    int CountChecked() const { return FCountChecked; }

private:
    void PrintState() const;
    bool OkAvailable() const;
    void EditText(const char* label, std::string& value, int kind, const char* kindName);
    void EditComponents();
    void Ok();

    TTextConsole FConsole;
    int FKind = 0;
    std::string FPath, FExPathes;
    std::vector<TSettingsComponent> FComponents;
    std::vector<bool> FChecked;
    int FCountChecked = 0;
    bool FClosed = false;
};

// Makes the run sequence open this window in interactive runs on the
// terminal.
void InstallTextMainForm();

} // namespace cu
