/*
 * Puts messages and questions to the user through the installed view, in two families that number
 * their answers differently. ShowDlg prepares the text and uses the results of MsgDlgButton;
 * MsgBox passes the text as given and uses those of StandardButtonResult. Both ask whether the
 * session is ending before and after the view runs, and if so answer with a default worked out
 * from the buttons. The other dialog functions fix the type or the buttons and go through one of
 * these two.
 */
#include "uiseam/MessageDialog.h"

#include "platform/Exception.h"
#include "platform/SessionEnd.h"
#include "uiseam/UiSlot.h"

namespace cu {
namespace {

std::shared_ptr<IMsgDlgView> CurrentView() {
    return UiSlot<IMsgDlgView>::Get();
}

bool IsBlankOrControl(unsigned char c) {
    return c <= ' ' || c == 0x7F;
}

std::string TrimBlanks(const std::string& s) {
    size_t b = 0, e = s.size();
    // The cast matters where char is signed: a byte of a Cyrillic letter in UTF-8 would be
    // negative there, compare as below a space and be cut off.
    while (b < e && IsBlankOrControl(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && IsBlankOrControl(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}

void AbortIf(bool abortMode) {
    if (abortMode)
        Abort();
}

} // namespace

TMsgDlgButtonInfo MsgDlgButton(TMsgDlgBtn kind) {
    // The rows follow the order of TMsgDlgBtn, as the kind is the index; a new kind needs its row
    // at the same place here and in StandardButtonResult.
    static const TMsgDlgButtonInfo table[] = {
        {"Да", 6},           {"Нет", 2},    {"ОK", 1},
        {"Нет", 2},          {"Отмена", 3}, {"Повторить", 4},
        {"Игнорировать", 5}, {"Все", 12},   {"Нет для всех", 13},
        {"Да для всех", 14}, {"", 0},       {"Закрыть", 8}};
    return table[kind];
}

int32_t StandardButtonResult(TMsgDlgBtn kind) {
    static const int32_t table[] = {mrYes,    mrNo,  mrOk,      mrCancel,   mrAbort, mrRetry,
                                    mrIgnore, mrAll, mrNoToAll, mrYesToAll, mrHelp,  mrClose};
    return table[kind];
}

TMsgDlgBtn SafeButton(TMsgDlgButtons buttons) {
    for (TMsgDlgBtn safe : {mbNo, mbCancel, mbNoToAll, mbAbort, mbClose, mbOK})
        if (buttons & Btn(safe))
            return safe;
    // Reached for sets such as Retry and Ignore (bits 5 and 6, mask 96), where the scan upwards
    // gives Retry; an empty set falls through to OK.
    for (uint32_t k = mbYes; k <= mbClose; ++k)
        if (buttons & Btn(static_cast<TMsgDlgBtn>(k)))
            return static_cast<TMsgDlgBtn>(k);
    return mbOK;
}

std::string TMsgDlg::PrepareMessage(TMsgDlgType type, const std::string& msg) {
    std::string m = TrimBlanks(msg);
    if (m.empty()) {
        if (type != TMsgDlgType::mtError)
            return m;
        m = "Ошибка";
    }
    const char last = m.back();
    if (last != '.' && last != '!' && last != '?')
        m += '.';
    return m;
}

bool TMsgDlg::InformationLayout(TMsgDlgType type, const std::string& info, TMsgDlgButtons buttons) {
    return type == TMsgDlgType::mtError || (!info.empty() && buttons == 0);
}

int32_t TMsgDlg::ShowDlg(TMsgDlgType type, const std::string& msg, const std::string& info,
                         TMsgDlgButtons buttons) {
    // Once the session ends nothing is shown, and a dialog it closed gives
    // the answer that changes nothing, whatever its close reported.
    auto safe = [&] {
        // The layout is asked first, so an error gives mrOk even with buttons. Otherwise Yes+No
        // gives No, whose result in this family is 2, the same number as mrCancel.
        if (InformationLayout(type, info, buttons))
            return mrOk;
        return buttons == 0 ? mrCancel : MsgDlgButton(SafeButton(buttons)).Result;
    };
    if (SessionEnding())
        return safe();
    const int32_t result =
        CurrentView()->ShowMsgDlg(type, PrepareMessage(type, msg), info, buttons);
    return SessionEnding() ? safe() : result;
}

int32_t TMsgDlg::ShowConfirmation(const std::string& msg, TMsgDlgButtons buttons) {
    return ShowDlg(TMsgDlgType::mtConfirmation, msg, "", buttons);
}

int32_t TMsgDlg::ShowInformation(const std::string& msg, TMsgDlgButtons buttons) {
    return ShowDlg(TMsgDlgType::mtInformation, msg, "", buttons);
}

int32_t TMsgDlg::ShowInformation(const std::string& msg, const std::string& info) {
    return ShowDlg(TMsgDlgType::mtInformation, msg, info, 0);
}

int32_t TMsgDlg::ShowWarning(const std::string& msg, TMsgDlgButtons buttons) {
    return ShowDlg(TMsgDlgType::mtWarning, msg, "", buttons);
}

void TMsgDlg::ShowException(const std::string& msg, const std::string& info) {
    ShowDlg(TMsgDlgType::mtError, msg, info, 0);
}

int32_t TDlg::MsgBox(const std::string& msg, TMsgDlgType type, TMsgDlgButtons buttons) {
    if (buttons == 0)
        buttons = type == TMsgDlgType::mtConfirmation ? mbYesNo : mbOKOnly;
    // Worked out after the default buttons are filled in: a confirmation without buttons becomes
    // Yes+No and gives mrNo (7), not the 2 of ShowDlg.
    const int32_t safe = StandardButtonResult(SafeButton(buttons));
    if (SessionEnding())
        return safe;
    const int32_t result = CurrentView()->MessageDlg(msg, type, buttons);
    return SessionEnding() ? safe : result;
}

int32_t TDlg::YesNoCancel(const std::string& msg) {
    return MsgBox(msg, TMsgDlgType::mtConfirmation, mbYesNoCancel);
}

bool TDlg::Confirm(const std::string& msg, bool cancelBtn) {
    const int32_t r = MsgBox(msg, TMsgDlgType::mtConfirmation, cancelBtn ? mbYesNoCancel : mbYesNo);
    // At the end of the session Yes+No+Cancel gives No, as SafeButton prefers it to Cancel, so
    // Confirm then returns false and does not abort.
    if (r == mrCancel)
        Abort();
    return r == mrYes || r == mrOk;
}

void TDlg::Info(const std::string& msg, bool abortMode) {
    MsgBox(msg, TMsgDlgType::mtInformation, mbOKOnly);
    // The abort follows the message, and comes even when the end of the session kept it from being
    // shown.
    AbortIf(abortMode);
}

void TDlg::Warn(const std::string& msg, bool abortMode) {
    MsgBox(msg, TMsgDlgType::mtWarning, mbOKOnly);
    AbortIf(abortMode);
}

void TDlg::Error(const std::string& msg, bool abortMode) {
    MsgBox(msg, TMsgDlgType::mtError, mbOKOnly);
    AbortIf(abortMode);
}

} // namespace cu
