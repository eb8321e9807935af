/*
 * Gives the program's two message slots their native Windows implementations. The dialog view
 * turns a message type and a bit set of buttons into an icon and a row of caption and result
 * pairs, hands them to ShowMessageWindow and returns its result unchanged. The application box
 * goes straight to the system's MessageBoxW. InstallWin32Dialogs puts one object of each into its
 * slot.
 */
#include "app/win32/Win32Dialogs.h"

#include "app/win32/Win32MessageWindow.h"
#include "app/win32/Win32Text.h"
#include "lib/StringUtils.h"
#include "uiseam/AppMessageBox.h"
#include "uiseam/MessageDialog.h"
#include "uiseam/UiSlot.h"

#include <windows.h>

namespace cu {
namespace {

using win32::TMessageButton;
using win32::TMessageIcon;

TMessageIcon IconOf(TMsgDlgType type) {
    switch (type) {
    case TMsgDlgType::mtWarning:
        return TMessageIcon::Warning;
    case TMsgDlgType::mtError:
        return TMessageIcon::Error;
    case TMsgDlgType::mtInformation:
        return TMessageIcon::Information;
    case TMsgDlgType::mtConfirmation:
        return TMessageIcon::Question;
    case TMsgDlgType::mtCustom:
        break;
    }
    return TMessageIcon::None;
}

// Captions of the system's standard message dialog.
const char* StandardCaption(TMsgDlgBtn kind) {
    // Indexed by the enum value itself without a range check, so the order must follow TMsgDlgBtn
    // and a new button kind needs an entry here.
    static const char* const table[] = {"Да",           "Нет",         "ОК",         "Отмена",
                                        "Прервать",     "Повтор",      "Пропустить", "Все",
                                        "Нет для всех", "Да для всех", "Справка",    "Закрыть"};
    return table[kind];
}

class TWin32MsgDlgView : public IMsgDlgView {
public:
    int32_t ShowMsgDlg(TMsgDlgType type, const std::string& msg, const std::string& info,
                       TMsgDlgButtons buttons) override {
        std::vector<TMessageButton> row;
        int32_t cancel = 2;
        // The information layout replaces the requested set with a single OK, and Esc then gives
        // the same result as pressing it.
        if (TMsgDlg::InformationLayout(type, info, buttons)) {
            row.push_back({MsgDlgButton(mbOK).Caption, MsgDlgButton(mbOK).Result});
            cancel = MsgDlgButton(mbOK).Result;
        } else {
            // Buttons appear in enum order, however the caller combined the bits. Help is left out
            // here, while MessageDlg keeps it.
            for (uint32_t kind = mbYes; kind <= mbClose; ++kind) {
                if ((buttons & Btn(TMsgDlgBtn(kind))) == 0 || kind == mbHelp)
                    continue;
                const TMsgDlgButtonInfo b = MsgDlgButton(TMsgDlgBtn(kind));
                row.push_back({b.Caption, b.Result});
                // The "Отмена" button takes Esc with its own result.
                if (kind == mbAbort)
                    cancel = b.Result;
            }
        }
        return win32::ShowMessageWindow(AppTitle(), IconOf(type), msg, info, row, cancel,
                                        Trim(msg + "\r\n" + info));
    }

    int32_t MessageDlg(const std::string& msg, TMsgDlgType type, TMsgDlgButtons buttons) override {
        std::vector<TMessageButton> row;
        for (uint32_t kind = mbYes; kind <= mbClose; ++kind) {
            if ((buttons & Btn(TMsgDlgBtn(kind))) != 0)
                row.push_back(
                    {StandardCaption(TMsgDlgBtn(kind)), StandardButtonResult(TMsgDlgBtn(kind))});
        }
        // Esc gives mrCancel even when the row has no cancel button, so callers must expect that
        // result for any set.
        return win32::ShowMessageWindow(AppTitle(), IconOf(type), msg, "", row, mrCancel,
                                        win32::StandardCopyText(AppTitle(), msg, row));
    }
};

class TWin32AppMessageBox : public IAppMessageBox {
public:
    int Show(const std::string& caption, const std::string& text, int flags) override {
        // The mask isolates the icon part of the flags: 0x41 & 0xF0 is 0x40, the information icon.
        // Other requested bits are dropped, and the box has just OK.
        const UINT icon = (flags & 0xF0) == MB_ICONERROR         ? MB_ICONHAND
                          : (flags & 0xF0) == MB_ICONINFORMATION ? MB_ICONASTERISK
                                                                 : 0;
        // With no owner window, MB_TASKMODAL is what disables the thread's other top-level windows
        // while the box is up.
        return MessageBoxW(nullptr, win32::WideLines(text).c_str(), Widen(caption).c_str(),
                           MB_OK | icon | MB_TOPMOST | MB_SETFOREGROUND | MB_TASKMODAL);
    }
};

} // namespace

void InstallWin32Dialogs() {
    UiSlot<IMsgDlgView>::Install(std::make_shared<TWin32MsgDlgView>());
    UiSlot<IAppMessageBox>::Install(std::make_shared<TWin32AppMessageBox>());
}

} // namespace cu
