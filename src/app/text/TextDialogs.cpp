/*
 * Carries out the program's dialogs on a text console: messages and questions, error lists and the
 * status window. The message and error views print their text and, where there is a real choice,
 * map the option picked by TTextConsole::Ask back to a result code. The status form prints a line
 * whenever its visible state changes; shown modally, it runs the main loop until a key, a close or
 * the end of the session supplies a result. InstallTextNServerDlgs registers all three in their UI
 * slots.
 */
#include "app/text/TextDialogs.h"

#include "lib/ErrorDlgRows.h"
#include "platform/MainLoop.h"
#include "platform/SessionEnd.h"
#include "platform/TerminalKeys.h"
#include "uiseam/UiSlot.h"

#include <algorithm>

namespace cu {
namespace {

const char* TypeName(TMsgDlgType type) {
    switch (type) {
    case TMsgDlgType::mtWarning:
        return "Предупреждение";
    case TMsgDlgType::mtError:
        return "Ошибка";
    case TMsgDlgType::mtInformation:
        return "Информация";
    case TMsgDlgType::mtConfirmation:
        return "Подтверждение";
    default:
        return "Сообщение";
    }
}

// The kinds a question offers, in their order; a choice that changes nothing
// comes first among the preferred ones.
std::vector<TMsgDlgBtn> Kinds(TMsgDlgButtons buttons) {
    std::vector<TMsgDlgBtn> kinds;
    // Walks the enum by number, so the order of the options is the order of the enum values from
    // mbYes to mbClose, whatever order the caller combined them in.
    for (uint32_t k = mbYes; k <= mbClose; ++k)
        if (buttons & Btn(static_cast<TMsgDlgBtn>(k)))
            kinds.push_back(static_cast<TMsgDlgBtn>(k));
    return kinds;
}

// Finds the position of the button that SafeButton names. If that button is not among those
// offered, the first one is used, so the list must not be empty.
size_t SafeChoice(const std::vector<TMsgDlgBtn>& kinds, TMsgDlgButtons buttons) {
    const auto it = std::find(kinds.begin(), kinds.end(), SafeButton(buttons));
    return it == kinds.end() ? 0 : static_cast<size_t>(it - kinds.begin());
}

// The dialog's list as lines: one per row (the rows of an answer's
// "ERROR-LIST" too), a row that may be let pass marked as such; then the
// extra information.
std::string ErrorLines(const std::vector<TNErrorDlgError>& errors) {
    // Each entry starts with its own line break, so the result can be appended directly to a
    // title, and an empty list adds nothing. All rows come first, then the extra information of
    // all errors.
    std::string text;
    for (const auto& e : errors)
        for (const TErrorDlgRow& row : ErrorDlgRows(e.ResponseData, e.Message, e.Ignorable))
            if (!row.Msg.empty())
                text += "\n- " + row.Msg + ((row.Flags & 1) ? " (можно пропустить)" : "");
    for (const auto& e : errors)
        if (!e.ExInfo.empty())
            text += "\n" + e.ExInfo;
    return text;
}

int32_t AskIgnore(const TTextConsole& console, const std::vector<TNErrorDlgError>& errors,
                  bool canIgnore, bool canIgnoreAll) {
    const std::string title = TNErrorDlg::Title(canIgnore);
    console.Print(title + ErrorLines(errors));
    // Errors that cannot be ignored are only printed; the answer is then fixed.
    if (!canIgnore)
        return ErrorDlgNo;
    std::vector<std::string> options = {"Да"};
    // options and results run in parallel: an entry added to one needs its partner at the same
    // position in the other.
    std::vector<int32_t> results = {ErrorDlgYes};
    if (canIgnoreAll) {
        options.push_back("Да для всех");
        results.push_back(ErrorDlgYesToAll);
    }
    options.push_back("Нет");
    results.push_back(ErrorDlgNo);
    // The last index, that of "Нет", is passed as the preferred choice: 1 with two options, 2 with
    // three.
    return results[console.Ask(title, options, options.size() - 1)];
}

class TTextStatusForm : public IStatusForm, public std::enable_shared_from_this<TTextStatusForm> {
public:
    TTextStatusForm(TTextConsole console, int32_t flags) : FConsole(console), FFlags(flags) {}
    ~TTextStatusForm() override { CloseForm(); }

    std::string GetCaption() override { return FCaption; }
    void SetCaption(const std::string& value) override { FCaption = value; }
    std::string GetInfo() override { return FInfo; }
    void SetInfo(const std::string& value) override {
        // Setting the same text again prints nothing, so a job that reports often does not fill
        // the terminal with equal lines.
        const bool changed = value != FInfo;
        FInfo = value;
        if (changed)
            Show();
    }
    bool GetProgressMode() override { return FProgressMode; }
    void SetProgressMode(bool value) override { FProgressMode = value; }
    int32_t GetMax() override { return FMax; }
    void SetMax(int32_t value) override { FMax = value; }
    int32_t GetPosition() override { return FPosition; }
    void SetPosition(int32_t value) override {
        const bool changed = value != FPosition;
        FPosition = value;
        // The position appears in the line only in progress mode, so otherwise a change is stored
        // without printing.
        if (changed && FProgressMode)
            Show();
    }
    int32_t ShowFormModal() override {
        // Closed by the end of the session: the job is cancelled.
        if (SessionEnding())
            return StatusResultCancel;
        FVisible = true;
        // Must be set before the loop runs, because Finish ignores results while the form is not
        // modal.
        FModal = true;
        // 0 means that no answer has come yet, so a real result has to be nonzero to end the wait.
        FResult = 0;
        Show();
        {
            // The inner scope stops the key watcher as soon as the wait is over, before the form
            // leaves its modal state.
            std::unique_ptr<TTerminalKeys> keys = WatchKeys();
            // run() may also return because something else stopped the loop, so the condition is
            // checked again and the loop re-entered if there is still no result.
            while (FResult == 0 && !SessionEnding())
                MainLoop().run();
        }
        FModal = false;
        FVisible = false;
        // The end of the session wins over a result that was already chosen.
        return SessionEnding() ? StatusResultCancel : FResult;
    }
    void ShowForm() override {
        FVisible = true;
        Show();
    }
    void HideForm() override { FVisible = false; }
    void CloseForm() override {
        FVisible = false;
        // Has an effect only during ShowFormModal, whose wait it ends; otherwise the form is just
        // hidden.
        Finish(StatusResultClosed);
    }
    void setModal() override {
        // Unlike ShowFormModal this returns at once and watches no keys. The flag lets unsetModal
        // close only what setModal opened.
        FPseudoModal = true;
        ShowForm();
    }
    void unsetModal() override {
        if (!FPseudoModal)
            return;
        FPseudoModal = false;
        CloseForm();
    }

private:
    // The modal result, once: the loop that waits for it stops.
    void Finish(int32_t result) {
        // The first result stays: if "1" was pressed and CloseForm follows before the loop has
        // returned, the caller still gets StatusResultHide.
        if (FModal && FResult == 0) {
            FResult = result;
            MainLoop().quit();
        }
    }

    // The buttons as keys while the window is modal: "1" for "Скрыть",
    // "2" or Esc for "Отмена". Only a terminal has keys to press.
    std::unique_ptr<TTerminalKeys> WatchKeys() {
        const bool hide = (FFlags & StatusFlagHide) != 0;
        const bool cancel = (FFlags & StatusFlagCancel) != 0;
        if (!FConsole.Interactive || !(hide || cancel))
            return nullptr;
        std::string help = "Клавиши:";
        if (hide)
            help += " 1 — Скрыть";
        // With both flags the line reads "Клавиши: 1 — Скрыть, 2 или Esc — Отмена"; the comma is
        // added only when the first key is listed.
        if (cancel)
            help += std::string(hide ? "," : "") + " 2 или Esc — Отмена";
        FConsole.Print(help);
        // A weak pointer keeps the key handler from prolonging the form's life. weak_from_this
        // needs a form owned by a shared_ptr, which is how the factory creates it.
        std::weak_ptr<TTextStatusForm> self = weak_from_this();
        return std::make_unique<TTerminalKeys>(fileno(FConsole.In), [self, hide, cancel](char key) {
            // Stays 0 for a key without a meaning here, including "1" or "2" when its button was
            // not requested, and such a key is dropped.
            int32_t result = 0;
            if (key == '1' && hide)
                result = StatusResultHide;
            else if ((key == '2' || key == '\033') && cancel)
                result = StatusResultCancel;
            if (result != 0)
                MainLoop().post([self, result] {
                    // The result is delivered from the main loop and not from the key handler. By
                    // then the form may be gone, and the key is ignored.
                    if (auto form = self.lock())
                        form->Finish(result);
                });
        });
    }

    // Prints a new line for each state, for example "Выполнение...: Копирование (40/100)". The
    // count is left out when the maximum is 0 or less, and a hidden form prints nothing.
    void Show() {
        if (!FVisible)
            return;
        std::string line = FCaption + (FInfo.empty() ? "" : ": " + FInfo);
        if (FProgressMode && FMax > 0)
            line += " (" + std::to_string(FPosition) + "/" + std::to_string(FMax) + ")";
        FConsole.Print(line);
    }

    TTextConsole FConsole;
    int32_t FFlags;
    std::string FCaption = "Выполнение...";
    std::string FInfo;
    bool FProgressMode = true;
    int32_t FMax = 100;
    int32_t FPosition = 0;
    bool FVisible = false;
    bool FModal = false;
    bool FPseudoModal = false;
    int32_t FResult = 0;
};

} // namespace

int32_t TTextMsgDlgView::Choose(const std::string& msg, TMsgDlgButtons buttons, bool ownDialog) {
    const auto kinds = Kinds(buttons);
    // The same button can have a different result code in the program's own dialog than in a
    // standard one, so the caller says which table applies.
    auto result = [&](size_t i) {
        return ownDialog ? MsgDlgButton(kinds[i]).Result : StandardButtonResult(kinds[i]);
    };
    if (kinds.empty())
        return mrCancel; // a dialog without buttons can only be closed
    // With a single button there is nothing to choose, so its result is returned without waiting
    // for input.
    if (kinds.size() == 1)
        return result(0);
    std::vector<std::string> options;
    for (TMsgDlgBtn k : kinds) {
        std::string caption = MsgDlgButton(k).Caption;
        options.push_back(caption.empty() ? "?" : caption);
    }
    // Ask must return a position within options, since it is used directly as an index into kinds.
    return result(FConsole.Ask(msg, options, SafeChoice(kinds, buttons)));
}

int32_t TTextMsgDlgView::ShowMsgDlg(TMsgDlgType type, const std::string& msg,
                                    const std::string& info, TMsgDlgButtons buttons) {
    FConsole.Print(std::string("[") + TypeName(type) + "] " + msg +
                   (info.empty() ? "" : "\n" + info));
    // A purely informative message is answered with mrOk as soon as it is printed.
    if (TMsgDlg::InformationLayout(type, info, buttons))
        return mrOk;
    return Choose(msg, buttons, true);
}

int32_t TTextMsgDlgView::MessageDlg(const std::string& msg, TMsgDlgType type,
                                    TMsgDlgButtons buttons) {
    FConsole.Print(std::string("[") + TypeName(type) + "] " + msg);
    return Choose(msg, buttons, false);
}

int32_t TTextErrorDlgView::ShowOne(const TNErrorDlgError& error) {
    return AskIgnore(FConsole, {error}, error.Ignorable, error.HasIgnoreParams);
}

// One question covers the whole list, so ignoring needs every error to allow it, while "Да для
// всех" needs just one error with ignore parameters. Of two errors, one ignorable with parameters
// and one not ignorable, canIgnore is false and no question is asked at all.
int32_t TTextErrorDlgView::ShowList(const std::vector<TNErrorDlgError>& errors) {
    bool canIgnore = true, canIgnoreAll = false;
    for (const auto& e : errors) {
        canIgnore = canIgnore && e.Ignorable;
        canIgnoreAll = canIgnoreAll || e.HasIgnoreParams;
    }
    return AskIgnore(FConsole, errors, canIgnore, canIgnoreAll);
}

std::shared_ptr<IStatusForm> TTextStatusFormFactory::CreateStatusForm(int32_t flags) {
    return std::make_shared<TTextStatusForm>(FConsole, flags);
}

void InstallTextNServerDlgs() {
    // All three views are built from the same console settings, so questions, errors and status
    // lines use the same streams.
    const TTextConsole console = TTextConsole::Standard();
    UiSlot<IMsgDlgView>::Install(std::make_shared<TTextMsgDlgView>(console));
    UiSlot<INErrorDlgView>::Install(std::make_shared<TTextErrorDlgView>(console));
    UiSlot<IStatusFormFactory>::Install(std::make_shared<TTextStatusFormFactory>(console));
}

} // namespace cu
