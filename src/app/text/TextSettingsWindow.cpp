/*
 * Runs the settings window as a loop of numbered menus. The constructor copies the stored settings
 * into the form, each pass of Run prints that copy and lets one choice act on it, and OK passes
 * the type and paths on to be stored and run. FClosed ends the loop after a successful OK, a
 * cancel or the main-window callback, while the end of the session is tested separately.
 */
#include "app/text/TextSettingsWindow.h"

#include "lib/Log.h"
#include "platform/SessionEnd.h"
#include "updater/SettingsChoice.h"
#include "updater/UpdaterHooks.h"
#include "updater/UpdaterSettings.h"

namespace cu {
namespace {

const char* const Title = "Обновление клиентской части";
const char* const ShareName = "Общая папка";
const char* const ServerName = "Удаленное соединение";
const char* const ExPathesName = "Расширенный список";

// The main menu, in the order of its numbers.
enum TChoice { chShare, chServer, chExPathes, chPath, chPathList, chComponents, chOk, chCancel };
// Run switches on the index Ask returns from this list as a TChoice, so both must keep the same
// order.
const std::vector<std::string> Choices = {ShareName,      ServerName,   ExPathesName, "Полный путь",
                                          "Список путей", "Компоненты", "OK",         "Отмена"};

const char* KindName(int kind) {
    switch (kind) {
    case 1:
        return ShareName;
    case 2:
        return ServerName;
    case 4:
        return ExPathesName;
    default:
        return "не выбран";
    }
}

} // namespace

TTextMainForm::TTextMainForm(TTextConsole console) : FConsole(console) {
    const int kind = UpdaterParams->UpdateKind();
    // A stored kind other than 1, 2 or 4 becomes 0, which KindName shows as not chosen; 3, for
    // example, is dropped this way.
    FKind = kind == 1 || kind == 2 || kind == 4 ? kind : 0;
    FPath = UpdaterParams->Path();
    FExPathes = UpdaterParams->ExPathes();
    FComponents = SettingsComponents();
    // FChecked runs parallel to FComponents, and FCountChecked equals the number of its true
    // flags. Three components with one required start with a count of 1.
    for (const TSettingsComponent& c : FComponents) {
        FChecked.push_back(c.Required);
        FCountChecked += c.Required ? 1 : 0;
    }
}

TTextMainForm::~TTextMainForm() = default;

bool TTextMainForm::OkAvailable() const {
    return SettingsOkAvailable(FKind, FPath, FExPathes, FCountChecked);
}

void TTextMainForm::PrintState() const {
    std::string text = std::string(Title) + "\nТип обновления: " + KindName(FKind) +
                       "\nПолный путь: " + FPath + "\nСписок путей: " + FExPathes + "\nКомпоненты:";
    for (size_t i = 0; i < FComponents.size(); ++i)
        text += std::string("\n  [") + (FChecked[i] ? "x" : " ") + "] " + FComponents[i].Caption +
                (FComponents[i].Required ? " (обязательный)" : "");
    if (!OkAvailable())
        text += "\nOK недоступно: выберите тип обновления, укажите для него путь и отметьте "
                "компонент.";
    FConsole.Print(text);
}

// Writes straight into `value`, so the caller passes the form's own field. No answer and an empty
// line both keep the old text, which means a path can be replaced here but not cleared.
void TTextMainForm::EditText(const char* label, std::string& value, int kind,
                             const char* kindName) {
    // The field is editable only with its update type, as in the window.
    if (FKind != kind) {
        FConsole.Print(std::string("Поле «") + label + "» доступно только для типа «" + kindName +
                       "».");
        return;
    }
    FConsole.Print(std::string(label) + " сейчас: " + value + "\nПустая строка оставляет его.");
    const std::optional<std::string> line = FConsole.AskLine(label);
    if (line && !line->empty())
        value = *line;
}

void TTextMainForm::EditComponents() {
    for (;;) {
        // Built anew on each pass, because the check marks are part of the option texts.
        std::vector<std::string> options;
        for (size_t i = 0; i < FComponents.size(); ++i)
            options.push_back(std::string(FChecked[i] ? "[x] " : "[ ] ") + FComponents[i].Caption);
        options.push_back("Готово");
        // The closing entry follows the components, so its index equals their count: with three
        // components it is index 3, typed as 4. As the fallback it also ends the loop when no
        // answer comes.
        const size_t done = options.size() - 1;
        const size_t i = FConsole.Ask("Компоненты", options, done);
        if (i == done || SessionEnding())
            return;
        if (FComponents[i].Required) {
            FConsole.Print("Обязательный компонент обновляется всегда.");
            continue;
        }
        FChecked[i] = !FChecked[i];
        // Read after the flip: a flag that is now set adds one, a cleared one takes one away.
        FCountChecked += FChecked[i] ? 1 : -1;
    }
}

void TTextMainForm::Ok() {
    if (!OkAvailable()) {
        FConsole.Print("OK недоступно.");
        return;
    }
    // On false the form stays open with the entered values, so the user can change them and try
    // again.
    if (StoreSettingsAndRun(FKind, FPath, FExPathes))
        FClosed = true;
}

// The callback captures `this`, so the scope object is a local that ends before the form does.
void TTextMainForm::Run() {
    // The code-8 reaction ends the program by closing this window.
    TMainWindowScope mainWindow([this] { FClosed = true; });
    WriteLog("Settings window shown");
    while (!FClosed && !SessionEnding()) {
        PrintState();
        // Cancel is the fallback, so a missing terminal or ended input reaches the default branch
        // and closes the form instead of asking forever.
        switch (FConsole.Ask(Title, Choices, chCancel)) {
        case chShare:
            FKind = 1;
            break;
        case chServer:
            FKind = 2;
            break;
        case chExPathes:
            FKind = 4;
            break;
        case chPath:
            EditText("Полный путь", FPath, 1, ShareName);
            break;
        case chPathList:
            EditText("Список путей", FExPathes, 4, ExPathesName);
            break;
        case chComponents:
            EditComponents();
            break;
        case chOk:
            Ok();
            break;
        default:
            FClosed = true;
            break;
        }
    }
}

void InstallTextMainForm() {
    UpdaterHooks().RunMainForm = [] {
        // A run whose client environment was not prepared still has parameters.
        if (!UpdaterParams)
            TUpdaterParams::Init();
        // Built only now, because the constructor reads the parameters.
        TTextMainForm(TTextConsole::Standard()).Run();
    };
}

} // namespace cu
