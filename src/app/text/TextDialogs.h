#pragma once

#include "app/text/TextQuestion.h"
#include "uiseam/ErrorDialog.h"
#include "uiseam/JobStatusWindow.h"
#include "uiseam/MessageDialog.h"

namespace cu {

// The message dialogs on the terminal.
class TTextMsgDlgView : public IMsgDlgView {
public:
    explicit TTextMsgDlgView(TTextConsole console) : FConsole(console) {}
    int32_t ShowMsgDlg(TMsgDlgType type, const std::string& msg, const std::string& info,
                       TMsgDlgButtons buttons) override;
    int32_t MessageDlg(const std::string& msg, TMsgDlgType type, TMsgDlgButtons buttons) override;

private:
    int32_t Choose(const std::string& msg, TMsgDlgButtons buttons, bool ownDialog);
    TTextConsole FConsole;
};

// The error dialog on the terminal.
class TTextErrorDlgView : public INErrorDlgView {
public:
    explicit TTextErrorDlgView(TTextConsole console) : FConsole(console) {}
    int32_t ShowOne(const TNErrorDlgError& error) override;
    int32_t ShowList(const std::vector<TNErrorDlgError>& errors) override;

private:
    TTextConsole FConsole;
};

// Status windows as terminal lines; a modal one serves the main-thread loop
// until the job closes it, or, on a terminal, until a key stands for one of
// its buttons.
class TTextStatusFormFactory : public IStatusFormFactory {
public:
    explicit TTextStatusFormFactory(TTextConsole console) : FConsole(console) {}
    std::shared_ptr<IStatusForm> CreateStatusForm(int32_t flags) override;

private:
    TTextConsole FConsole;
};

void InstallTextNServerDlgs();

} // namespace cu
