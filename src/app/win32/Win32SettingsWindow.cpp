/*
 * Lets the user choose where updates come from and starts the update. TMainForm::Run creates the
 * form, shows it and loops until it is closed. The constructor creates the controls, fills them
 * from UpdaterParams and sets what is enabled; from then on Dispatch turns messages into calls of
 * the handlers. OK stores the choice and runs the update inside its own handler, with FRunning
 * set, and a Close() during that time is put off until the update returns. InstallWin32MainForm
 * makes Run the program's hook for its main form.
 */
#include "app/win32/Win32SettingsWindow.h"

#include "app/win32/Win32CheckList.h"
#include "app/win32/Win32Controls.h"
#include "app/win32/Win32Text.h"
#include "lib/Log.h"
#include "platform/SessionEnd.h"
#include "updater/SettingsChoice.h"
#include "updater/UpdaterHooks.h"
#include "updater/UpdaterSettings.h"

#include <commctrl.h>

#include <stdexcept>

namespace cu::win32 {
namespace {

constexpr wchar_t kClass[] = L"ClientUpdaterMainForm";
// Without WS_CLIPCHILDREN: the group boxes are drawn through by the form's own
// background, which they leave to it.
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;

// Sizes at 96 dots per inch.
constexpr int kClientWidth = 507;
constexpr int kClientHeight = 206;
constexpr int kMinWidth = 422;
constexpr int kMinHeight = 216;
constexpr int kMargin = 8;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;

// The two push buttons are not here: they use the system's IDOK and IDCANCEL, so Enter and Esc
// arrive in Dispatch under the same ids as clicks.
enum : int {
    idShare = 101,
    idPathLabel,
    idPath,
    idCORBA,
    idExPathes,
    idExPathesLabel,
    idExPathesEdit,
    idTypeGroup,
    idListGroup,
    idList,
};

// The busy cursor for the length of a scope; the window keeps it while an
// update runs (WM_SETCURSOR).
class TBusyCursor {
public:
    // SetCursor returns the cursor it replaces, which the destructor puts back.
    TBusyCursor() : FOld(SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32514)))) {}
    ~TBusyCursor() { SetCursor(FOld); }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;

private:
    HCURSOR FOld;
};

bool Checked(HWND button) {
    return SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

std::string TextOf(HWND control) {
    return Narrow(WindowText(control));
}

void Place(HWND control, int x, int y, int w, int h) {
    SetWindowPos(control, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

} // namespace

TMainForm::TMainForm() {
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    RegisterFormClass(kClass);
    FWindow = CreateWindowExW(kExStyle, kClass, L"Обновление клиентской части", kStyle,
                              CW_USEDEFAULT, CW_USEDEFAULT, kClientWidth, kClientHeight, nullptr,
                              nullptr, GetModuleHandleW(nullptr), CreateParam());
    if (FWindow == nullptr)
        throw std::runtime_error("Cannot create the settings window");
    // Should either raise, the form's end destroys the window.
    FDpi = WindowDpi(FWindow);
    // These four steps depend on their order: FormCreate fills the controls made here,
    // aclPropertyUpdate reads the radio button it checked, and OkActionUpdate reads the texts and
    // the count.
    CreateControls();
    FormCreate();
    aclPropertyUpdate();
    OkActionUpdate();

    // The window was created in unscaled sizes, as its monitor's scale was not known before it
    // existed. At 144 dots per inch the client height of 206 becomes 309.
    RECT frame{0, 0, Scaled(kClientWidth, FDpi), Scaled(kClientHeight, FDpi)};
    AdjustWindowRectEx(&frame, kStyle, FALSE, kExStyle);
    CenterOnMonitor(FWindow, frame.right - frame.left, frame.bottom - frame.top);
    // Called outright, because a window that already has the right size gets no WM_SIZE.
    Layout();
}

void TMainForm::CreateControls() {
    const HFONT font = DialogFont(FDpi);
    // Creation order is the Tab order.
    grpType = CreateChild(FWindow, L"BUTTON", L"Тип обновления", BS_GROUPBOX, idTypeGroup, font);
    // WS_GROUP here opens the radio group, and the one on grpList ends it. The three automatic
    // radio buttons in between clear one another, so a control with WS_GROUP put among them would
    // split the choice.
    cmbShare = CreateChild(FWindow, L"BUTTON", L"Общая папка",
                           BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, idShare, font);
    lblPath =
        CreateChild(FWindow, L"STATIC", L"Полный путь", SS_LEFT | SS_NOPREFIX, idPathLabel, font);
    edtPath = CreateChild(FWindow, L"EDIT", L"", ES_AUTOHSCROLL | WS_TABSTOP, idPath, font,
                          WS_EX_CLIENTEDGE);
    cmbCORBA =
        CreateChild(FWindow, L"BUTTON", L"Удаленное соединение", BS_AUTORADIOBUTTON, idCORBA, font);
    cmbExPathes = CreateChild(FWindow, L"BUTTON", L"Расширенный список", BS_AUTORADIOBUTTON,
                              idExPathes, font);
    lblExPathes = CreateChild(FWindow, L"STATIC", L"Список путей", SS_LEFT | SS_NOPREFIX,
                              idExPathesLabel, font);
    edtExPathes = CreateChild(FWindow, L"EDIT", L"", ES_AUTOHSCROLL | WS_TABSTOP, idExPathesEdit,
                              font, WS_EX_CLIENTEDGE);
    grpList =
        CreateChild(FWindow, L"BUTTON", L"Компоненты", BS_GROUPBOX | WS_GROUP, idListGroup, font);
    lstList = CreateCheckList(FWindow, idList, font, FDpi);
    btnOK = CreateChild(FWindow, L"BUTTON", L"OK", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, IDOK,
                        font);
    btnCancel =
        CreateChild(FWindow, L"BUTTON", L"Отмена", BS_PUSHBUTTON | WS_TABSTOP, IDCANCEL, font);

    FHint = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0,
                            0, 0, FWindow, nullptr, GetModuleHandleW(nullptr), nullptr);
    // The hint is an extra: without it the window works as before.
    if (FHint != nullptr) {
        static wchar_t hint[] = L"Принять изменения";
        TOOLINFOW tool{};
        tool.cbSize = sizeof(tool);
        // The tool is named by the button's handle, and the tooltip watches the button's mouse
        // messages by itself, so Dispatch has nothing to relay.
        tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        tool.hwnd = FWindow;
        tool.uId = reinterpret_cast<UINT_PTR>(btnOK);
        tool.lpszText = hint;
        SendMessageW(FHint, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
}

// Computes every place from the client size and FDpi, so it serves the first layout, a resize and
// a change of scale alike. It needs all the controls to exist.
void TMainForm::Layout() {
    RECT client;
    GetClientRect(FWindow, &client);
    const auto s = [this](int length) { return Scaled(length, FDpi); };
    const int width = client.right;
    const int margin = s(kMargin);
    const int buttonsTop = client.bottom - margin - s(kButtonHeight);
    Place(btnCancel, width - margin - s(kButtonWidth), buttonsTop, s(kButtonWidth),
          s(kButtonHeight));
    // In a client area of 507 by 206 at 96 dots per inch, OK starts at 507 - 16 - 150 = 341 and
    // ends at 416, one margin before Cancel at 424. Both stand at 206 - 8 - 25 = 173.
    Place(btnOK, width - 2 * margin - 2 * s(kButtonWidth), buttonsTop, s(kButtonWidth),
          s(kButtonHeight));

    // Two groups side by side over the height above the buttons.
    const int groupHeight = buttonsTop - 2 * margin;
    const int groupWidth = (width - 3 * margin) / 2;
    Place(grpType, margin, margin, groupWidth, groupHeight);
    // Takes what the left group leaves, so a pixel lost in the halving ends up here: of 507 - 24 =
    // 483 the left group gets 241 and this one 242.
    Place(grpList, 2 * margin + groupWidth, margin, width - 3 * margin - groupWidth, groupHeight);

    const int x = margin + s(10);
    const int w = groupWidth - s(20);
    int y = margin + s(17);
    // Places a control at y and moves y past it and its gap, so the order of the calls below is
    // the order on screen. At 96 dots per inch the rows run from 25 to 158, in a group box that
    // ends at 165 at the first window size.
    const auto row = [&](HWND control, int height, int gapAfter) {
        Place(control, x, y, w, s(height));
        y += s(height) + s(gapAfter);
    };
    row(cmbShare, 17, 1);
    row(lblPath, 13, 1);
    row(edtPath, 21, 5);
    row(cmbCORBA, 17, 5);
    row(cmbExPathes, 17, 1);
    row(lblExPathes, 13, 1);
    row(edtExPathes, 21, 0);

    const int listLeft = 2 * margin + groupWidth + s(10);
    Place(lstList, listLeft, margin + s(18), width - margin - s(10) - listLeft,
          groupHeight - s(18) - s(8));
}

void TMainForm::FormCreate() {
    // Starts over together with the list, which is emptied below: the count has to match the
    // checked entries.
    FCountChecked = 0;
    // The same numbers that Kind() returns. Another value leaves all three radio buttons clear,
    // and Kind() then gives 0.
    switch (UpdaterParams->UpdateKind()) {
    case 1:
        SendMessageW(cmbShare, BM_SETCHECK, BST_CHECKED, 0);
        break;
    case 2:
        SendMessageW(cmbCORBA, BM_SETCHECK, BST_CHECKED, 0);
        break;
    case 4:
        SendMessageW(cmbExPathes, BM_SETCHECK, BST_CHECKED, 0);
        break;
    default:
        break;
    }
    SetWindowTextW(edtPath, Widen(UpdaterParams->Path()).c_str());
    SetWindowTextW(edtExPathes, Widen(UpdaterParams->ExPathes()).c_str());

    SendMessageW(lstList, LB_RESETCONTENT, 0, 0);
    for (const TSettingsComponent& component : SettingsComponents()) {
        // A required component is always updated: checked, and locked.
        AddCheckListEntry(lstList, Widen(component.Caption), component.Required,
                          component.Required);
        if (component.Required)
            ++FCountChecked;
    }
}

// Each path can be edited only while its own radio button is checked, and its label is greyed
// along with it. The texts stay, so switching back and forth loses nothing.
void TMainForm::aclPropertyUpdate() {
    EnableWindow(edtPath, Checked(cmbShare));
    EnableWindow(lblPath, IsWindowEnabled(edtPath));
    EnableWindow(edtExPathes, Checked(cmbExPathes));
    EnableWindow(lblExPathes, IsWindowEnabled(edtExPathes));
}

// Must agree with the switch in FormCreate, which checks the button for the stored number. 0 means
// that none is checked.
int TMainForm::Kind() const {
    return Checked(cmbShare) ? 1 : Checked(cmbCORBA) ? 2 : Checked(cmbExPathes) ? 4 : 0;
}

// To be called after any change to the kind, the paths, the count or FRunning, as the button does
// not follow them by itself.
void TMainForm::OkActionUpdate() {
    EnableWindow(btnOK, !FRunning && SettingsOkAvailable(Kind(), TextOf(edtPath),
                                                         TextOf(edtExPathes), FCountChecked));
}

void TMainForm::lstListClickCheck() {
    const int index = static_cast<int>(SendMessageW(lstList, LB_GETCURSEL, 0, 0));
    // Counts by steps instead of going through the list: with two required components the count
    // starts at 2, and checking another makes it 3. This relies on one notification per toggle,
    // with the toggled entry selected.
    FCountChecked += CheckListEntryChecked(lstList, index) ? 1 : -1;
    OkActionUpdate();
}

void TMainForm::OkActionExecute() {
    // IDOK also comes from Enter, so the button's state is checked here and not left to the click.
    // FRunning keeps a second update from starting inside the first.
    if (FRunning || !IsWindowEnabled(btnOK))
        return;
    FRunning = true;
    OkActionUpdate();
    bool done = false;
    {
        // The scope ends before anything else happens, so the old cursor is back by the time the
        // window may close.
        TBusyCursor busy;
        done = StoreSettingsAndRun(Kind(), TextOf(edtPath), TextOf(edtExPathes));
    }
    // Cleared before Close() below, which would otherwise just note the request again.
    FRunning = false;
    // The window may have been destroyed during the update, and its controls with it; WM_DESTROY
    // has then cleared FWindow.
    if (FWindow == nullptr)
        return;
    OkActionUpdate();
    // A failed update leaves the window open for another try, unless closing was asked for in the
    // meantime.
    if (done || FCloseRequested)
        Close();
}

void TMainForm::CancelActionExecute() {
    Close();
}

// Closing a window that is already gone does nothing: WM_DESTROY has cleared the handle by then.
void TMainForm::Close() {
    if (FRunning) {
        // The update under way returns first; the window closes then.
        FCloseRequested = true;
        return;
    }
    if (FWindow != nullptr)
        DestroyWindow(FWindow);
}

void TMainForm::Rescale(LPARAM suggestedRect) {
    ApplyScale(FWindow, suggestedRect,
               {grpType, cmbShare, lblPath, edtPath, cmbCORBA, cmbExPathes, lblExPathes,
                edtExPathes, grpList, btnOK, btnCancel},
               DialogFont(FDpi));
    // The list is not among the controls above because it needs the scale as well as the font.
    SetCheckListFont(lstList, DialogFont(FDpi), FDpi);
    Layout();
}

LRESULT TMainForm::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        const int code = HIWORD(wParam);
        if (id == IDOK) {
            OkActionExecute();
        } else if (id == IDCANCEL) {
            CancelActionExecute();
        } else if ((id == idShare || id == idCORBA || id == idExPathes) && code == BN_CLICKED) {
            aclPropertyUpdate();
            OkActionUpdate();
        } else if ((id == idPath || id == idExPathesEdit) && code == EN_CHANGE) {
            // Comes with each edit of a path, so OK follows the typing.
            OkActionUpdate();
        } else if (id == idList && code == kCheckToggled) {
            lstListClickCheck();
        }
        return 0;
    }
    case WM_DRAWITEM: {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (item->hwndItem == lstList) {
            DrawCheckListEntry(*item);
            return TRUE;
        }
        break;
    }
    case DM_GETDEFID:
        // Enter presses OK, wherever the focus is.
        return MAKELRESULT(IDOK, DC_HASDEFID);
    case WM_GETMINMAXINFO:
        return MinimumSize(lParam, kMinWidth, kMinHeight, FDpi);
    case WM_SIZE:
        Layout();
        return 0;
    case WM_SETCURSOR:
        if (FRunning) {
            // Without this the default handling would set the ordinary cursor again at the next
            // mouse move. TRUE ends the processing.
            SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32514)));
            return TRUE;
        }
        break;
    case WM_CLOSE:
        // Does not go on to DefWindowProcW, which would destroy the window even while an update
        // runs.
        CancelActionExecute();
        return 0;
    default:
        break;
    }
    return DefWindowProcW(FWindow, message, wParam, lParam);
}

void TMainForm::Run() {
    // A run whose client environment was not prepared still has parameters.
    if (!UpdaterParams)
        TUpdaterParams::Init();
    // Declared before mainWindow, whose callback refers to it, and so destroyed after it. On an
    // early return the form's destructor ends the window.
    TMainForm form;
    // The code-8 reaction ends the program by closing this window.
    TMainWindowScope mainWindow([&form] { form.Close(); });
    ShowWindow(form.Handle(), SW_SHOWNORMAL);
    SetForegroundWindow(form.Handle());
    // The focus starts on the chosen update kind, as Tab would put it.
    HWND first = GetNextDlgTabItem(form.Handle(), nullptr, FALSE);
    for (HWND radio : {form.cmbShare, form.cmbCORBA, form.cmbExPathes})
        if (Checked(radio))
            first = radio;
    SetFocus(first);
    WriteLog("Settings window shown");
    // The session may have ended before the window could be closed with the
    // others.
    if (SessionEnding())
        return;
    // Returns once the window is destroyed, whether by Cancel, the close box, a finished update or
    // the callback above.
    DialogLoop(form.Handle(), [&form] { return form.Closed(); });
    WriteLog("Settings window closed");
}

void InstallWin32MainForm() {
    UpdaterHooks().RunMainForm = [] { TMainForm::Run(); };
}

} // namespace cu::win32
