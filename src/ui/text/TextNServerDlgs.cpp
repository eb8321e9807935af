/*
 * Shows message, error and status dialogs on a terminal. The message and error views print their
 * text, offer the buttons as numbered options and map the index from TTextConsole::Ask back to a
 * result code. Each passes Ask a fallback for when nobody can answer, a declining one where the
 * buttons include it. The status window prints a line as its values change and holds a modal
 * caller in the main loop until it is closed.
 */
#include "ui/text/TextNServerDlgs.h"

#include "platform/MainLoop.h"
#include "ui/UiSlot.h"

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
    // Relies on mbYes and mbClose being the first and last kinds; one numbered after mbClose would
    // never be offered.
    for (uint32_t k = mbYes; k <= mbClose; ++k)
        if (buttons & Btn(static_cast<TMsgDlgBtn>(k)))
            kinds.push_back(static_cast<TMsgDlgBtn>(k));
    return kinds;
}

// Goes by the order of preference, not by position: Yes, No, Cancel gives 1 for No, and Yes,
// Cancel gives 1 for Cancel. With none of the listed kinds, as in Retry, Ignore, the first button
// is taken.
size_t SafeChoice(const std::vector<TMsgDlgBtn>& kinds) {
    for (TMsgDlgBtn safe : {mbNo, mbCancel, mbNoToAll, mbAbort, mbClose, mbOK}) {
        auto it = std::find(kinds.begin(), kinds.end(), safe);
        if (it != kinds.end())
            return static_cast<size_t>(it - kinds.begin());
    }
    return 0;
}

// Each part starts with its own line break, so the result can follow the title directly and empty
// fields leave no blank line.
std::string ErrorLines(const std::vector<TNErrorDlgError>& errors) {
    std::string text;
    for (const auto& e : errors) {
        if (!e.Message.empty())
            text += "\n" + e.Message;
        if (!e.ExInfo.empty())
            text += "\n  " + e.ExInfo;
    }
    return text;
}

int32_t AskIgnore(const TTextConsole& console, const std::vector<TNErrorDlgError>& errors,
                  bool canIgnore, bool canIgnoreAll) {
    const std::string title = TNErrorDlg::Title(canIgnore);
    console.Print(title + ErrorLines(errors));
    // Without canIgnore there is nothing to ask, and canIgnoreAll has no effect.
    if (!canIgnore)
        return ErrorDlgNo;
    // Both lists must grow together, since the index chosen in one is looked up in the other.
    std::vector<std::string> options = {"Да"};
    std::vector<int32_t> results = {ErrorDlgYes};
    if (canIgnoreAll) {
        options.push_back("Да для всех");
        results.push_back(ErrorDlgYesToAll);
    }
    options.push_back("Нет");
    results.push_back(ErrorDlgNo);
    // "Нет" is added last, so the last index is the fallback: 2 with "Да для всех", otherwise 1.
    return results[console.Ask(title, options, options.size() - 1)];
}

class TTextStatusForm : public IStatusForm {
public:
    explicit TTextStatusForm(TTextConsole console) : FConsole(console) {}
    ~TTextStatusForm() override { CloseForm(); }

    std::string GetCaption() override { return FCaption; }
    void SetCaption(const std::string& value) override { FCaption = value; }
    std::string GetInfo() override { return FInfo; }
    void SetInfo(const std::string& value) override {
        // Setting the same text again prints nothing, which keeps repeated updates from filling
        // the terminal.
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
        // A new caption or maximum prints nothing by itself; it appears with the next line shown.
        if (changed && FProgressMode)
            Show();
    }
    int32_t ShowFormModal() override {
        FVisible = true;
        FModal = true;
        // Zero means still open. The loop below enters the main loop again if something else ends
        // it, until CloseForm stores a result.
        FResult = 0;
        Show();
        // The terminal offers no buttons: the job's end closes the window.
        while (FResult == 0)
            MainLoop().run();
        FModal = false;
        FVisible = false;
        return FResult;
    }
    void ShowForm() override {
        FVisible = true;
        Show();
    }
    void HideForm() override { FVisible = false; }
    void CloseForm() override {
        FVisible = false;
        // Only an unanswered modal wait may stop the main loop; closing a plain window, or closing
        // twice, must not end a loop run for something else.
        if (FModal && FResult == 0) {
            FResult = StatusResultClosed;
            MainLoop().quit();
        }
    }
    void setModal() override {
        // Unlike ShowFormModal this returns at once, and the caller goes on working until
        // unsetModal.
        FPseudoModal = true;
        ShowForm();
    }
    void unsetModal() override {
        // Without an earlier setModal the window stays as it is, so one opened by ShowForm is not
        // closed here.
        if (!FPseudoModal)
            return;
        FPseudoModal = false;
        CloseForm();
    }

private:
    void Show() {
        if (!FVisible)
            return;
        std::string line = FCaption + (FInfo.empty() ? "" : ": " + FInfo);
        // With info "Files", position 30 and maximum 100 the line reads "Выполнение...: Files
        // (30/100)". A maximum of 0 leaves the counter out.
        if (FProgressMode && FMax > 0)
            line += " (" + std::to_string(FPosition) + "/" + std::to_string(FMax) + ")";
        FConsole.Print(line);
    }

    TTextConsole FConsole;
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
    // The same button can have different result codes in the two dialogs, so `ownDialog` selects
    // which table answers.
    auto result = [&](size_t i) {
        return ownDialog ? MsgDlgButton(kinds[i]).Result : StandardButtonResult(kinds[i]);
    };
    if (kinds.empty())
        return mrCancel; // a dialog without buttons can only be closed
    // A single button leaves no choice, so its result is returned without waiting for input.
    if (kinds.size() == 1)
        return result(0);
    std::vector<std::string> options;
    for (TMsgDlgBtn k : kinds) {
        // A button without a caption can still be chosen by its number.
        std::string caption = MsgDlgButton(k).Caption;
        options.push_back(caption.empty() ? "?" : caption);
    }
    return result(FConsole.Ask(msg, options, SafeChoice(kinds)));
}

int32_t TTextMsgDlgView::ShowMsgDlg(TMsgDlgType type, const std::string& msg,
                                    const std::string& info, TMsgDlgButtons buttons) {
    FConsole.Print(std::string("[") + TypeName(type) + "] " + msg +
                   (info.empty() ? "" : "\n" + info));
    // A purely informative message is done once printed.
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

int32_t TTextErrorDlgView::ShowList(const std::vector<TNErrorDlgError>& errors) {
    // The list can be ignored only if every error can, while one error with HasIgnoreParams is
    // enough for "Да для всех". A single error that cannot be ignored removes both, as AskIgnore
    // then asks nothing.
    bool canIgnore = true, canIgnoreAll = false;
    for (const auto& e : errors) {
        canIgnore = canIgnore && e.Ignorable;
        canIgnoreAll = canIgnoreAll || e.HasIgnoreParams;
    }
    return AskIgnore(FConsole, errors, canIgnore, canIgnoreAll);
}

std::shared_ptr<IStatusForm> TTextStatusFormFactory::CreateStatusForm(int32_t flags) {
    (void)flags; // the terminal offers no buttons
    return std::make_shared<TTextStatusForm>(FConsole);
}

void InstallTextNServerDlgs() {
    const TTextConsole console = TTextConsole::Standard();
    UiSlot<IMsgDlgView>::Install(std::make_shared<TTextMsgDlgView>(console));
    UiSlot<INErrorDlgView>::Install(std::make_shared<TTextErrorDlgView>(console));
    UiSlot<IStatusFormFactory>::Install(std::make_shared<TTextStatusFormFactory>(console));
}

} // namespace cu
