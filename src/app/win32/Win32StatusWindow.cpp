/*
 * Builds and runs a small job window with a caption, wrapped information text, a progress bar and
 * two buttons that flags show or hide. It serves in two ways: ShowFormModal runs its own message
 * loop until a result is set, while setModal returns at once and leaves the state open until
 * unsetModal. Both ways share FModalResult, which Dispatch writes from the buttons and the close
 * box. Text and bar changes go straight to the child controls, and a change of scale places them
 * all again.
 */
#include "app/win32/Win32StatusWindow.h"

#include "app/win32/Win32Controls.h"
#include "app/win32/Win32PseudoModal.h"
#include "app/win32/Win32Text.h"
#include "platform/SessionEnd.h"
#include "uiseam/UiSlot.h"

#include <commctrl.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace cu::win32 {
namespace {

constexpr wchar_t kClass[] = L"ClientUpdaterStatusForm";
// There is no sizing border, so the layout changes only at creation and on a new scale. WS_VISIBLE
// is absent too: the window stays hidden until a method shows it.
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU;
constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
// Not IDOK: Enter must not press "Скрыть".
constexpr int idBackground = 101;
constexpr int idInfo = 102;

// Keeps the stacking order, which is also the Tab order of the controls.
void Place(HWND control, int x, int y, int w, int h) {
    SetWindowPos(control, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Wrapped, centred vertically, an ellipsis where it does not fit.
void DrawInfo(const DRAWITEMSTRUCT& item) {
    const std::wstring text = WindowText(item.hwndItem);
    HDC dc = item.hDC;
    RECT area = item.rcItem;
    FillRect(dc, &area, GetSysColorBrush(COLOR_BTNFACE));
    HGDIOBJ old =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(item.hwndItem, WM_GETFONT, 0, 0)));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    const UINT format = DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL | DT_END_ELLIPSIS;
    // DT_CALCRECT overwrites the rectangle it is given, so the measuring works on a copy and
    // `area` keeps the full drawing space.
    RECT measured = area;
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &measured, format | DT_CALCRECT);
    const int height = measured.bottom - measured.top;
    // Text 26 high in an area 60 high moves down by 17. Text that fills the area or exceeds it
    // starts at the top, so its beginning stays visible and the end is cut.
    if (height < area.bottom - area.top)
        area.top += (area.bottom - area.top - height) / 2;
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &area, format);
    // The font belongs to the control and must not stay selected in a device context that is
    // handed back.
    SelectObject(dc, old);
}

class TStatusFormFactory : public IStatusFormFactory {
public:
    std::shared_ptr<IStatusForm> CreateStatusForm(int32_t flags) override {
        return std::make_shared<TStatusFormAdapter>(flags);
    }
};

} // namespace

TStatusForm::TStatusForm(int32_t flags) {
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    RegisterFormClass(kClass);
    FWindow = CreateWindowExW(kExStyle, kClass, L"Статус", kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                              471, 141, nullptr, nullptr, GetModuleHandleW(nullptr), CreateParam());
    if (FWindow == nullptr)
        throw std::runtime_error("Cannot create the status window");
    // The scale is known only once the window exists, so the size given at creation is provisional
    // and the real one is set below.
    FDpi = WindowDpi(FWindow);
    const HFONT font = DialogFont(FDpi);
    labCaption = CreateChild(FWindow, L"STATIC", L"Выполнение...", SS_LEFT | SS_NOPREFIX, -1, font);
    labInfo = CreateChild(FWindow, L"STATIC", L"", SS_OWNERDRAW, idInfo, font);
    ProgressBar = CreateChild(FWindow, PROGRESS_CLASSW, L"", 0, -1, font);
    btnBackground =
        CreateChild(FWindow, L"BUTTON", L"Скрыть", BS_PUSHBUTTON | WS_TABSTOP, idBackground, font);
    btnCancel =
        CreateChild(FWindow, L"BUTTON", L"Отмена", BS_PUSHBUTTON | WS_TABSTOP, IDCANCEL, font);
    // Both buttons exist whatever the flags say; only their visibility differs. Layout and
    // Dispatch can therefore use the handles without null checks.
    ShowWindow(btnCancel, (flags & StatusFlagCancel) != 0 ? SW_SHOW : SW_HIDE);
    ShowWindow(btnBackground, (flags & StatusFlagHide) != 0 ? SW_SHOW : SW_HIDE);
    ApplyBar();

    // 471 by 141 is the client area before scaling. AdjustWindowRectEx adds the frame around it
    // and makes left and top negative, hence the subtractions.
    RECT frame{0, 0, Scaled(471, FDpi), Scaled(141, FDpi)};
    AdjustWindowRectEx(&frame, kStyle, FALSE, kExStyle);
    CenterOnMonitor(FWindow, frame.right - frame.left, frame.bottom - frame.top);
    Layout();
}

// A form destroyed while setModal is still in effect gives back the windows it diverted.
TStatusForm::~TStatusForm() {
    RestoreWindows(FWindow, FWindowList);
}

// Works down from the top and up from the bottom, and the information text gets what is left. With
// a client area of 471 by 141 and unscaled lengths, infoBottom is 111, the bar spans 87 to 103 and
// the text 27 to 87, which is 60 high.
void TStatusForm::Layout() {
    RECT client;
    GetClientRect(FWindow, &client);
    const auto s = [this](int length) { return Scaled(length, FDpi); };
    const int border = s(8);
    const int infoBottom = client.bottom - s(30);
    const int width = client.right - 2 * border;
    Place(labCaption, border, border, width, s(19));
    Place(ProgressBar, border, infoBottom - border - s(16), width, s(16));
    const int infoTop = border + s(19);
    Place(labInfo, border, infoTop, width, infoBottom - border - s(16) - infoTop);
    // Anchored to the top-right corner, each at its own place: hiding one
    // does not move the other.
    Place(btnBackground, client.right - s(95) - s(80), infoBottom + s(2), s(80), s(22));
    Place(btnCancel, client.right - s(8) - s(80), infoBottom + s(2), s(80), s(22));
}

std::string TStatusForm::Caption() const {
    return Narrow(WindowText(labCaption));
}

// Changes the label inside the window; the title bar keeps its own text.
void TStatusForm::SetCaption(const std::string& value) {
    SetWindowTextW(labCaption, Widen(value).c_str());
}

std::string TStatusForm::Info() const {
    return Narrow(WindowText(labInfo));
}

void TStatusForm::SetInfo(const std::string& value) {
    SetWindowTextW(labInfo, WideLines(value).c_str());
    InvalidateRect(labInfo, nullptr, TRUE);
}

// Brings the bar in line with the stored mode, range and position. The marquee style must be
// present before the animation starts, and the animation is stopped before the style is taken
// away.
void TStatusForm::ApplyBar() {
    const LONG_PTR style = GetWindowLongPtrW(ProgressBar, GWL_STYLE);
    if (!FProgressMode) {
        SetWindowLongPtrW(ProgressBar, GWL_STYLE, style | PBS_MARQUEE);
        SendMessageW(ProgressBar, PBM_SETMARQUEE, TRUE, 30);
        return;
    }
    SendMessageW(ProgressBar, PBM_SETMARQUEE, FALSE, 0);
    SetWindowLongPtrW(ProgressBar, GWL_STYLE, style & ~static_cast<LONG_PTR>(PBS_MARQUEE));
    // A negative maximum counts as 0, which also keeps the upper bound of the clamp from falling
    // below the lower one. With a maximum of 200, position 250 is shown as 200.
    SendMessageW(ProgressBar, PBM_SETRANGE32, 0, std::max(0, FMax));
    SendMessageW(ProgressBar, PBM_SETPOS,
                 static_cast<WPARAM>(std::clamp(FPosition, 0, std::max(0, FMax))), 0);
}

int TStatusForm::ShowFormModal() {
    // Closed by the end of the session: the job is cancelled.
    if (SessionEnding())
        return mrCancel;
    // Drops a result recorded earlier, which would otherwise end the loop at once.
    FModalResult = 0;
    {
        // The block ends before the window is hidden, so the other windows are usable again by
        // then. Otherwise Windows could find none of ours to activate and bring another program
        // forward.
        TOthersDisabled others(FWindow);
        ShowWindow(FWindow, SW_SHOW);
        SetForegroundWindow(FWindow);
        if (IsWindowVisible(btnCancel))
            SetFocus(btnCancel);
        // The previous value is kept so that a nested call, on return, leaves the outer loop still
        // marked as running.
        const bool outer = std::exchange(FInLoop, true);
        // The end of the program cancels, as the close box would.
        if (!DialogLoop(FWindow, [this] { return FModalResult != 0; }))
            FModalResult = mrCancel;
        FInLoop = outer;
    }
    ShowWindow(FWindow, SW_HIDE);
    return FModalResult;
}

// Shows the window without activating it, so the user's current window keeps the keyboard.
void TStatusForm::Show() {
    ShowWindow(FWindow, SW_SHOWNA);
}

void TStatusForm::Hide() {
    ShowWindow(FWindow, SW_HIDE);
}

void TStatusForm::SetModalResult(int value) {
    // Outside a modal loop a result is only recorded; the window stays.
    FModalResult = value;
}

// In a modal loop the recorded result ends the loop, and ShowFormModal then hides the window.
// Under setModal the window stays visible until the state is ended and it is closed again.
void TStatusForm::CloseForm() {
    if (ModalState())
        SetModalResult(mrClose);
    else
        Hide();
}

// A second call changes nothing, so the list from the first is not overwritten and one unsetModal
// ends the state.
void TStatusForm::setModal() {
    if (FPseudoModal)
        return;
    // Visibility is read before ShowWindow below, after which the answer would no longer tell the
    // earlier state.
    FWindowList = DivertWindows(FWindow, IsWindowVisible(FWindow) != FALSE);
    FPseudoModal = true;
    FModalResult = 0;
    ShowWindow(FWindow, SW_SHOW);
    SetForegroundWindow(FWindow);
}

// Leaves the window on screen and the result as it was; hiding takes a separate call.
void TStatusForm::unsetModal() {
    // The state flag, not the list, tells whether a state is open: with no
    // other window visible the list is empty, yet the state must still end.
    if (!FPseudoModal)
        return;
    RestoreWindows(FWindow, FWindowList);
    FPseudoModal = false;
}

// FDpi must already hold the new scale here. The progress bar shows no text and needs no font, so
// it is only placed by Layout.
void TStatusForm::Rescale(LPARAM suggestedRect) {
    ApplyScale(FWindow, suggestedRect, {labCaption, labInfo, btnBackground, btnCancel},
               DialogFont(FDpi));
    Layout();
}

LRESULT TStatusForm::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        if (LOWORD(wParam) == idBackground) {
            SetModalResult(mrBackground);
        } else if (LOWORD(wParam) == IDCANCEL) {
            // Esc presses "Отмена" only when that button is there to press.
            if (IsWindowVisible(btnCancel) && IsWindowEnabled(btnCancel))
                SetModalResult(mrCancel);
        }
        return 0;
    case WM_DRAWITEM: {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (item->hwndItem == labInfo) {
            DrawInfo(*item);
            return TRUE;
        }
        break;
    }
    // Reports no default button. The dialog keyboard handling then falls back on IDOK, which the
    // WM_COMMAND branch ignores.
    case DM_GETDEFID:
        return 0;
    case WM_CLOSE:
        // The close box cancels; outside a modal state the window also goes.
        SetModalResult(mrCancel);
        if (!ModalState())
            Hide();
        return 0;
    default:
        break;
    }
    return DefWindowProcW(FWindow, message, wParam, lParam);
}

void InstallWin32StatusForm() {
    UiSlot<IStatusFormFactory>::Install(std::make_shared<TStatusFormFactory>());
}

} // namespace cu::win32
