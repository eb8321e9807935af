#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace cu {

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Button kinds; a set of them is a bit mask of 1 << kind.
enum TMsgDlgBtn : uint32_t {
    mbYes,
    mbNo,
    mbOK,
    mbCancel,
    mbAbort,
    mbRetry,
    mbIgnore,
    mbAll,
    mbNoToAll,
    mbYesToAll,
    mbHelp,
    mbClose
};
using TMsgDlgButtons = uint32_t;
constexpr TMsgDlgButtons Btn(TMsgDlgBtn b) {
    return 1u << b;
}
inline constexpr TMsgDlgButtons mbYesNo = Btn(mbYes) | Btn(mbNo);
inline constexpr TMsgDlgButtons mbYesNoCancel = mbYesNo | Btn(mbCancel);
inline constexpr TMsgDlgButtons mbOKOnly = Btn(mbOK);

// Modal results.
inline constexpr int32_t mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5,
                         mrYes = 6, mrNo = 7, mrClose = 8, mrHelp = 9, mrAll = 12, mrNoToAll = 13,
                         mrYesToAll = 14;

// The caption and modal result of a button of the system's own message
// dialog (there "Нет" answers 2, like cancel).
struct TMsgDlgButtonInfo {
    const char* Caption;
    int32_t Result;
};
TMsgDlgButtonInfo MsgDlgButton(TMsgDlgBtn kind);
// The result the platform's standard message dialog gives for a button.
int32_t StandardButtonResult(TMsgDlgBtn kind);
// The button among `buttons` (not empty) whose answer changes nothing: No,
// Cancel, No to all, Abort, Close or OK in this order of preference, else
// the first. Taken without a terminal and once the session ends.
TMsgDlgBtn SafeButton(TMsgDlgButtons buttons);

// What an implementation of the two dialog kinds provides; installed through
// UiSlot<IMsgDlgView>.
class IMsgDlgView {
public:
    virtual ~IMsgDlgView() = default;
    // The system's own message dialog; `msg` is already prepared
    // (PrepareMessage). Returns its modal result.
    virtual int32_t ShowMsgDlg(TMsgDlgType type, const std::string& msg, const std::string& info,
                               TMsgDlgButtons buttons) = 0;
    // The platform's standard message dialog; `buttons` is never empty.
    virtual int32_t MessageDlg(const std::string& msg, TMsgDlgType type,
                               TMsgDlgButtons buttons) = 0;
};

class TMsgDlg {
public:
    static int32_t ShowDlg(TMsgDlgType type, const std::string& msg, const std::string& info,
                           TMsgDlgButtons buttons);
    static int32_t ShowConfirmation(const std::string& msg, TMsgDlgButtons buttons);
    static int32_t ShowInformation(const std::string& msg, TMsgDlgButtons buttons);
    static int32_t ShowInformation(const std::string& msg, const std::string& info);
    static int32_t ShowWarning(const std::string& msg, TMsgDlgButtons buttons);
    // An exception's message and details, as an error without buttons.
    static void ShowException(const std::string& msg, const std::string& info);

    // The message as the dialog shows it: trimmed, "Ошибка" for an empty
    // error, a full stop added unless it ends in ".", "!" or "?".
    static std::string PrepareMessage(TMsgDlgType type, const std::string& msg);
    // Error dialogs, and details without buttons, use the OK/">>" layout.
    static bool InformationLayout(TMsgDlgType type, const std::string& info,
                                  TMsgDlgButtons buttons);
};

// One-line shortcuts over the standard message dialog.
class TDlg {
public:
    // Empty `buttons`: Yes+No for a confirmation, OK otherwise.
    static int32_t MsgBox(const std::string& msg, TMsgDlgType type, TMsgDlgButtons buttons = 0);
    static int32_t YesNoCancel(const std::string& msg);
    // True for Yes (or OK), false for No; Cancel ends the operation silently.
    static bool Confirm(const std::string& msg, bool cancelBtn);
    static void Info(const std::string& msg, bool abortMode = false);
    static void Warn(const std::string& msg, bool abortMode = false);
    static void Error(const std::string& msg, bool abortMode = false);
};

} // namespace cu
