// Before <windows.h> (through the dialog's header): its message box names
// are macros there.
#include "uiseam/AppMessageBox.h"

#include "app/win32/Win32ErrorDialog.h"

#include "app/win32/Win32Controls.h"
#include "app/win32/Win32Text.h"
#include "lib/DeveloperMode.h"
#include "uiseam/UiSlot.h"

#include <commctrl.h>

#include <algorithm>
#include <stdexcept>

namespace cu::win32 {
namespace {

constexpr wchar_t kClass[] = L"ClientUpdaterErrorDialog";
// WS_VISIBLE is absent on purpose of order: the constructor fills and sizes the window before
// ShowModal shows it.
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MAXIMIZEBOX | WS_THICKFRAME;
constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
constexpr int kIcon = 24;
// The minimum outer size at 96 dots per inch; it is scaled wherever it is used.
constexpr int kMinWidth = 400;
constexpr int kMinHeight = 240;

enum : int {
    // The remaining ids start at 201 to keep clear of these and of IDCANCEL, which the cancel
    // button uses so that Esc arrives as the same WM_COMMAND as a click.
    idYes = 6,
    idYesToAll = 14,
    idTitle = 201,
    idPages,
    idList,
    idAltMsg,
    idResponse,
    idDetails,
};

// The pages, in the order of their tabs.
enum : int { pgError, pgDetails, pgResponse };
// Indexed by the page constants above, so both must keep the same order.
const wchar_t* const kPageCaptions[] = {L"Ошибка", L"Подробно", L"Ответ сервера"};

void Place(HWND control, int x, int y, int w, int h) {
    SetWindowPos(control, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

// The outer height, caption and borders included, which is the measure SetWindowPos takes.
int Height(HWND window) {
    RECT r;
    GetWindowRect(window, &r);
    return r.bottom - r.top;
}

// A warning triangle with an exclamation mark: red for an error, yellow for
// one that may be let pass.
void DrawWarningGlyph(HDC dc, int x, int y, int size, bool ignorable) {
    const COLORREF fill = ignorable ? RGB(255, 200, 0) : RGB(220, 30, 30);
    HBRUSH brush = CreateSolidBrush(fill);
    HPEN pen = CreatePen(PS_SOLID, 1, ignorable ? RGB(150, 110, 0) : RGB(120, 10, 10));
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    // For size 24 at the origin the corners are (12, 1), (23, 22) and (0, 22). The mark's bar then
    // runs from y 8 to 16 and its dot from 18 to 20, both two pixels wide.
    const POINT triangle[] = {
        {x + size / 2, y + 1}, {x + size - 1, y + size - 2}, {x, y + size - 2}};
    Polygon(dc, triangle, 3);
    HBRUSH mark = CreateSolidBrush(ignorable ? RGB(0, 0, 0) : RGB(255, 255, 255));
    const RECT bar{x + size / 2 - 1, y + size / 3, x + size / 2 + 1, y + size * 2 / 3};
    const RECT dot{x + size / 2 - 1, y + size * 3 / 4, x + size / 2 + 1, y + size * 3 / 4 + 2};
    FillRect(dc, &bar, mark);
    FillRect(dc, &dot, mark);
    // The previous brush and pen go back first, because a GDI object must not be deleted while it
    // is selected into a device context.
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(mark);
    DeleteObject(brush);
    DeleteObject(pen);
}

std::wstring EntryText(HWND list, int index) {
    // One character more than the length, for the null that LB_GETTEXT writes; the resize then
    // cuts it off. The index must name an existing row.
    std::wstring text(static_cast<size_t>(SendMessageW(list, LB_GETTEXTLEN, index, 0)) + 1, L'\0');
    text.resize(static_cast<size_t>(
        SendMessageW(list, LB_GETTEXT, index, reinterpret_cast<LPARAM>(text.data()))));
    return text;
}

void DrawRow(const DRAWITEMSTRUCT& item, UINT dpi) {
    // An empty list asks for its focus to be drawn with item -1; there is no row text to fetch
    // then.
    if (item.itemID == static_cast<UINT>(-1))
        return;
    HDC dc = item.hDC;
    RECT r = item.rcItem;
    const bool selected = (item.itemState & ODS_SELECTED) != 0;
    FillRect(dc, &r, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    const int icon = Scaled(kIcon, dpi);
    // Bit 0 of the row's flags, stored as item data by the constructor, selects the yellow glyph
    // instead of the red one.
    DrawWarningGlyph(dc, r.left + Scaled(2, dpi), r.top + Scaled(3, dpi), icon,
                     (item.itemData & 1) != 0);
    const std::wstring text = EntryText(item.hwndItem, static_cast<int>(item.itemID));
    // The margins take icon + 8 on the left and 2 on the right. MeasureRows subtracts the same
    // icon + 10, so change both together or rows will wrap differently than they were measured.
    RECT textRect{r.left + icon + Scaled(8, dpi), r.top + Scaled(3, dpi), r.right - Scaled(2, dpi),
                  r.bottom};
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    // DT_NOPREFIX keeps an ampersand in a message from turning into an underline.
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &textRect,
              DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL);
    if ((item.itemState & ODS_FOCUS) != 0)
        DrawFocusRect(dc, &r);
}

// Ctrl+A in a memo selects its whole text.
LRESULT CALLBACK MemoProc(HWND memo, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                          DWORD_PTR) {
    if (message == WM_KEYDOWN && wParam == 'A' && (GetKeyState(VK_CONTROL) & 0x8000)) {
        SendMessageW(memo, EM_SETSEL, 0, -1);
        return 0;
    }
    // A subclass has to be taken off before its window is gone; the id 1 must match the one given
    // to SetWindowSubclass.
    if (message == WM_NCDESTROY)
        RemoveWindowSubclass(memo, MemoProc, 1);
    return DefSubclassProc(memo, message, wParam, lParam);
}

constexpr UINT kEndEdit = WM_APP + 1;

// The in-place editor of a row: the user may select and copy a part of the
// message; what is typed is thrown away with the editor, which Esc, Enter
// or the loss of the focus ends.
LRESULT CALLBACK RowEditorProc(HWND editor, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                               DWORD_PTR data) {
    // The address of the dialog's FRowEditor field, so the dialog object has to outlive the
    // editor.
    HWND* owner = reinterpret_cast<HWND*>(data);
    switch (message) {
    case WM_GETDLGCODE:
        // Esc and Enter end the editor, not the dialog.
        return DLGC_WANTALLKEYS | DefSubclassProc(editor, message, wParam, lParam);
    case WM_KEYDOWN:
        if (wParam == VK_ESCAPE || wParam == VK_RETURN) {
            DestroyWindow(editor);
            return 0;
        }
        break;
    case WM_CHAR:
        // VK_RETURN and VK_ESCAPE equal the character codes 13 and 27, so the same constants catch
        // the translated characters and Enter adds no line break.
        if (wParam == VK_ESCAPE || wParam == VK_RETURN)
            return 0;
        break;
    case WM_KILLFOCUS:
        // Posted, not done at once: destroying the window inside its own focus change would pull
        // it away while the system is still moving the focus.
        PostMessageW(editor, kEndEdit, 0, 0);
        break;
    case kEndEdit:
        DestroyWindow(editor);
        return 0;
    case WM_NCDESTROY:
        RemoveWindowSubclass(editor, RowEditorProc, 1);
        // Each way the editor can end passes through here, so the field never keeps a dead handle.
        // The comparison spares a newer editor already stored in it.
        if (*owner == editor)
            *owner = nullptr;
        break;
    default:
        break;
    }
    return DefSubclassProc(editor, message, wParam, lParam);
}

class TWin32ErrorDlgView : public INErrorDlgView {
public:
    int32_t ShowOne(const TNErrorDlgError& error) override {
        TNErrorDlg dialog(TErrorDlgContent::One(error));
        return dialog.ShowModal();
    }
    int32_t ShowList(const std::vector<TNErrorDlgError>& errors) override {
        TNErrorDlg dialog(TErrorDlgContent::List(errors));
        return dialog.ShowModal();
    }
};

} // namespace

// The steps depend on each other: the window gives the scale, the scale gives the fonts for the
// controls, and the controls must exist before texts and rows are put into them.
TNErrorDlg::TNErrorDlg(TErrorDlgContent content) : FContent(std::move(content)) {
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_TAB_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    RegisterFormClass(kClass);
    FWindow = CreateWindowExW(kExStyle, kClass, Widen(AppTitle()).c_str(), kStyle, CW_USEDEFAULT,
                              CW_USEDEFAULT, 600, 300, nullptr, nullptr, GetModuleHandleW(nullptr),
                              CreateParam());
    if (FWindow == nullptr)
        throw std::runtime_error("Cannot create the error dialog");
    FDpi = WindowDpi(FWindow);
    CreateControls();
    // A third of the screen each way, centred.
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    GetMonitorInfoW(MonitorFromWindow(FWindow, MONITOR_DEFAULTTOPRIMARY), &info);
    // On a 1920 by 1080 monitor at 96 dots per inch this gives 640 by 360; the minimum takes over
    // on small screens.
    const int screenWidth = info.rcMonitor.right - info.rcMonitor.left;
    const int screenHeight = info.rcMonitor.bottom - info.rcMonitor.top;
    CenterOnMonitor(FWindow, std::max(screenWidth / 3, Scaled(kMinWidth, FDpi)),
                    std::max(screenHeight / 3, Scaled(kMinHeight, FDpi)));
    FDetails_H = {0, screenHeight / 3};

    UpdateTitle();
    UpdateButtons();
    for (const TErrorDlgRow& row : FContent.Rows) {
        // The list is not sorted, so rows keep the order of the content. A negative index means
        // the row was not added, and there is nothing to attach flags to.
        const LRESULT index = SendMessageW(trvData, LB_ADDSTRING, 0,
                                           reinterpret_cast<LPARAM>(WideLines(row.Msg).c_str()));
        if (index >= 0)
            SendMessageW(trvData, LB_SETITEMDATA, static_cast<WPARAM>(index), row.Flags);
    }
    SetWindowTextW(edtAltMsg, WideLines(FContent.AltMsg).c_str());
    SetWindowTextW(edtResponse, WideLines(FContent.Response).c_str());
    Layout();
    HideDetails();
}

void TNErrorDlg::CreateControls() {
    const HFONT font = IconFont(FDpi);
    imgIcon = CreateChild(FWindow, L"STATIC", L"", SS_ICON | SS_CENTERIMAGE, -1, font);
    panTitleMsg =
        CreateChild(FWindow, L"STATIC", L"", SS_LEFT | SS_NOPREFIX | SS_CENTERIMAGE, idTitle, font);
    FTitleLine = CreateChild(FWindow, L"STATIC", L"", SS_ETCHEDHORZ, -1, font);
    pgsData =
        CreateChild(FWindow, WC_TABCONTROLW, L"", WS_CLIPSIBLINGS | TCS_MULTILINE, idPages, font);
    // An owner-drawn list keeps its text only with LBS_HASSTRINGS, which EntryText relies on.
    // WS_CLIPCHILDREN stops row painting from covering the editor, a child of the list.
    trvData = CreateChild(FWindow, L"LISTBOX", L"",
                          LBS_OWNERDRAWVARIABLE | LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT |
                              LBS_NOTIFY | WS_VSCROLL | WS_TABSTOP | WS_CLIPCHILDREN,
                          idList, font);
    const DWORD memo = ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | ES_AUTOHSCROLL | WS_VSCROLL |
                       WS_HSCROLL | WS_TABSTOP;
    edtAltMsg = CreateChild(FWindow, L"EDIT", L"", memo, idAltMsg, font);
    edtResponse = CreateChild(FWindow, L"EDIT", L"", memo, idResponse, font);
    SetWindowSubclass(trvData, ListProc, 2, reinterpret_cast<DWORD_PTR>(this));
    for (HWND m : {edtAltMsg, edtResponse}) {
        // Zero raises the edit control's text limit to its maximum.
        SendMessageW(m, EM_SETLIMITTEXT, 0, 0);
        SetWindowSubclass(m, MemoProc, 1, 0);
    }
    btnDetails =
        CreateChild(FWindow, L"BUTTON", L"<<", BS_PUSHBUTTON | WS_TABSTOP, idDetails, font);
    btnYes = CreateChild(FWindow, L"BUTTON", L"Да", BS_PUSHBUTTON | WS_TABSTOP, idYes, font);
    btnYesToAll = CreateChild(FWindow, L"BUTTON", L"Да для всех", BS_PUSHBUTTON | WS_TABSTOP,
                              idYesToAll, font);
    // Built() tests this handle alone, so this must stay the last control created; otherwise the
    // window would count as built while other handles are still null.
    btnCancel = CreateChild(FWindow, L"BUTTON", L"Нет", BS_PUSHBUTTON | WS_TABSTOP, IDCANCEL, font);
}

// A click on a row opens the editor over it once the list has selected it.
LRESULT CALLBACK TNErrorDlg::ListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam,
                                      UINT_PTR, DWORD_PTR data) {
    if (message == WM_NCDESTROY)
        RemoveWindowSubclass(list, ListProc, 2);
    // The list goes first because its own handling of the click takes the focus; an editor opened
    // earlier would lose it and end itself.
    const LRESULT result = DefSubclassProc(list, message, wParam, lParam);
    if (message == WM_LBUTTONDOWN) {
        // The low word is the nearest row, and a high word of 0 means the point lies in the list's
        // client area.
        const LRESULT hit = SendMessageW(list, LB_ITEMFROMPOINT, 0, lParam);
        if (HIWORD(hit) == 0)
            reinterpret_cast<TNErrorDlg*>(data)->EditRow(LOWORD(hit));
    }
    return result;
}

void TNErrorDlg::EditRow(int index) {
    // Destroying the old editor also clears FRowEditor through RowEditorProc, so the field is null
    // if the return below is taken.
    if (FRowEditor)
        DestroyWindow(FRowEditor);
    RECT r;
    if (SendMessageW(trvData, LB_GETITEMRECT, static_cast<WPARAM>(index),
                     reinterpret_cast<LPARAM>(&r)) == LB_ERR)
        return;
    // Row rectangles are in the list's client coordinates, which suit a child of the list. The
    // offset, 30 at 96 dots per inch, leaves the glyph visible beside the editor.
    const int left = r.left + Scaled(kIcon + 6, FDpi);
    FRowEditor = CreateChild(trvData, L"EDIT", EntryText(trvData, index),
                             WS_BORDER | ES_MULTILINE | ES_AUTOVSCROLL, -1, IconFont(FDpi));
    Place(FRowEditor, left, r.top, r.right - left, r.bottom - r.top);
    // Attached before the focus is set, so that the first loss of focus is already noticed.
    SetWindowSubclass(FRowEditor, RowEditorProc, 1, reinterpret_cast<DWORD_PTR>(&FRowEditor));
    SetFocus(FRowEditor);
}

void TNErrorDlg::UpdateTitle() {
    // The qualification matters: the bare name would mean this window class, while the title comes
    // from the class of the same name in the outer namespace.
    SetWindowTextW(panTitleMsg, Widen(cu::TNErrorDlg::Title(FContent.CanIgnore)).c_str());
    // Icons loaded from the system this way are shared and must not be destroyed.
    const HICON icon = LoadIconW(nullptr, FContent.CanIgnore ? IDI_QUESTION : IDI_ERROR);
    SendMessageW(imgIcon, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
}

void TNErrorDlg::UpdateButtons() {
    ShowWindow(btnYes, FContent.CanIgnore ? SW_SHOW : SW_HIDE);
    // Needs both flags. The visibility set here is read again by Layout, to place the buttons, and
    // by Dispatch, to accept their commands.
    ShowWindow(btnYesToAll, FContent.CanIgnore && FContent.CanIgnoreAll ? SW_SHOW : SW_HIDE);
    SetWindowTextW(btnCancel, FContent.CanIgnore ? L"Нет" : L"OK");
    // The default button must agree with the answer to DM_GETDEFID in Dispatch, or Enter would
    // press another button than the one drawn as default.
    const HWND byDefault = FContent.CanIgnore ? btnYes : btnCancel;
    for (HWND b : {btnYes, btnYesToAll, btnCancel})
        SendMessageW(b, BM_SETSTYLE, b == byDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
}

void TNErrorDlg::Layout() {
    // An editor would stand over another row once the rows move.
    if (FRowEditor)
        DestroyWindow(FRowEditor);
    RECT client;
    GetClientRect(FWindow, &client);
    const auto s = [this](int length) { return Scaled(length, FDpi); };
    Place(imgIcon, 0, s(4), s(40), s(36));
    Place(panTitleMsg, s(52), 0, client.right - s(56), s(44));
    Place(FTitleLine, 0, s(44), client.right, s(2));

    const int buttonsTop = client.bottom - s(35) + s(6);
    Place(btnDetails, s(6), buttonsTop, s(59), s(23));
    int right = client.right;
    // Placed from the right edge inwards, hidden buttons leaving no gap. In a client 640 wide at
    // 96 dots per inch the cancel button starts at 544 and the next visible one at 448.
    // IsWindowVisible also asks the parent, so no button is placed while the dialog itself is
    // hidden.
    for (HWND b : {btnCancel, btnYesToAll, btnYes}) {
        if (!IsWindowVisible(b))
            continue;
        right -= s(6) + s(90);
        Place(b, right, buttonsTop, s(90), s(23));
    }

    // What remains between the title strip and the button strip: a 640 by 360 client at 96 dots
    // per inch gives (4, 48) to (636, 325).
    RECT middle{s(4), s(44) + s(4), client.right - s(4), client.bottom - s(35)};
    RECT page = middle;
    if (FExpanded) {
        Place(pgsData, middle.left, middle.top, middle.right - middle.left,
              middle.bottom - middle.top);
        RECT inner{0, 0, middle.right - middle.left, middle.bottom - middle.top};
        // Turns the tab control's area into the part below its tabs, so the tabs must have been
        // inserted already. The result is relative to the control, hence the added offsets.
        TabCtrl_AdjustRect(pgsData, FALSE, &inner);
        page = {middle.left + inner.left, middle.top + inner.top, middle.left + inner.right,
                middle.top + inner.bottom};
    }
    // The three pages share one rectangle; ShowPage decides which of them is seen.
    for (HWND control : {trvData, edtAltMsg, edtResponse})
        Place(control, page.left, page.top, page.right - page.left, page.bottom - page.top);
    // Wrapping depends on the list's width, so rows are measured only after the list has its new
    // size.
    MeasureRows();
    // Moved buttons leave parts of their old places unpainted otherwise.
    RedrawWindow(FWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void TNErrorDlg::MeasureRows() {
    RECT r;
    GetClientRect(trvData, &r);
    const int icon = Scaled(kIcon, FDpi);
    // The floor of 10 keeps the wrap width positive when the window is very narrow.
    const int textWidth = std::max<int>(r.right - icon - Scaled(10, FDpi), 10);
    const HFONT font = IconFont(FDpi);
    const int count = static_cast<int>(SendMessageW(trvData, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        const int text = TextExtent(trvData, font, EntryText(trvData, i), textWidth).cy;
        const int height = std::max(icon, text) + Scaled(6, FDpi);
        // A list box row cannot be higher than 255 pixels. At 96 dots per inch a text 40 high
        // gives a row of 46, while one of 300 is cut to 255.
        SendMessageW(trvData, LB_SETITEMHEIGHT, static_cast<WPARAM>(i), std::min(height, 255));
    }
    InvalidateRect(trvData, nullptr, TRUE);
}

// Takes the empty space below the rows off the window's height, leaving room for at least three
// lines of text. With a list 270 high, 106 needed and a window of 360, the result would be 196,
// which the minimum raises to 240 at 96 dots per inch. The resize brings WM_SIZE and a new layout.
void TNErrorDlg::FitTreeHeight() {
    int sum = 0;
    const int count = static_cast<int>(SendMessageW(trvData, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i)
        sum += static_cast<int>(SendMessageW(trvData, LB_GETITEMHEIGHT, static_cast<WPARAM>(i), 0));
    const int needed =
        std::max<int>(sum + 6, 3 * TextExtent(trvData, IconFont(FDpi), L"W", 1000).cy);
    RECT r;
    GetClientRect(trvData, &r);
    // The window is only shrunk here; rows that do not fit are reached by scrolling.
    if (r.bottom <= needed)
        return;
    RECT frame;
    GetWindowRect(FWindow, &frame);
    const int height =
        std::max<int>(frame.bottom - frame.top - (r.bottom - needed), Scaled(kMinHeight, FDpi));
    SetWindowPos(FWindow, nullptr, 0, 0, frame.right - frame.left, height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TNErrorDlg::ShowPage(int page) {
    FPage = page;
    ShowWindow(trvData, page == pgError ? SW_SHOW : SW_HIDE);
    ShowWindow(edtAltMsg, page == pgDetails ? SW_SHOW : SW_HIDE);
    ShowWindow(edtResponse, page == pgResponse ? SW_SHOW : SW_HIDE);
}

void TNErrorDlg::HideDetails() {
    // Collapsed: the error page alone, shown without tabs.
    FExpanded = false;
    ShowWindow(pgsData, SW_HIDE);
    ShowPage(pgError);
    SetWindowTextW(btnDetails, L"<<");
    Layout();
    SetDetailsHeight(false);
}

void TNErrorDlg::ShowDetails() {
    FExpanded = true;
    // The tabs are built anew at each expansion, so the choice of pages follows the developer mode
    // at that moment.
    TabCtrl_DeleteAllItems(pgsData);
    const bool details = !FContent.AltMsg.empty();
    const bool response = IsDeveloperMode() && !FContent.Response.empty();
    int active = 0;
    for (int page : {pgError, pgDetails, pgResponse}) {
        if ((page == pgDetails && !details) || (page == pgResponse && !response))
            continue;
        TCITEMW tab{};
        tab.mask = TCIF_TEXT | TCIF_PARAM;
        // The structure also serves for reading captions and so wants a writable pointer;
        // inserting only reads the text.
        tab.pszText = const_cast<wchar_t*>(kPageCaptions[page]);
        // A tab's position is not its page number: without details, the response page is tab 1 but
        // page 2. The WM_NOTIFY handler reads the page from here.
        tab.lParam = page;
        const int index = TabCtrl_InsertItem(pgsData, TabCtrl_GetItemCount(pgsData), &tab);
        if (page == pgDetails)
            active = index;
    }
    // Selecting a tab by code sends no TCN_SELCHANGE, so ShowPage has to be called explicitly
    // below.
    TabCtrl_SetCurSel(pgsData, active);
    ShowWindow(pgsData, SW_SHOW);
    ShowPage(details ? pgDetails : pgError);
    SetWindowTextW(btnDetails, L">>");
    Layout();
    SetDetailsHeight(true);
    SetFocus(details ? edtAltMsg : trvData);
}

void TNErrorDlg::btnDetailsClick() {
    if (FExpanded)
        HideDetails();
    else
        ShowDetails();
}

void TNErrorDlg::SetDetailsHeight(bool expanded) {
    // Saves the height of the state being left, then applies that of the state being entered. The
    // constructor's call saves, say, 360 as the expanded height and changes nothing, as the
    // collapsed one is still 0. If FitTreeHeight later shrinks the window to 260, expanding saves
    // 260 and restores 360, and collapsing goes back to 260.
    FDetails_H[expanded ? 0 : 1] = Height(FWindow);
    RECT frame;
    GetWindowRect(FWindow, &frame);
    if (const int h = FDetails_H[expanded ? 1 : 0]; h > 0)
        frame.bottom = frame.top + h;
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    GetMonitorInfoW(MonitorFromWindow(FWindow, MONITOR_DEFAULTTOPRIMARY), &info);
    const int height = frame.bottom - frame.top;
    // Centred anew vertically on the whole monitor, while the left edge and width stay: a height
    // of 360 on a screen of 1080 puts the top at 360.
    const int top = info.rcMonitor.top + (info.rcMonitor.bottom - info.rcMonitor.top - height) / 2;
    SetWindowPos(FWindow, nullptr, frame.left, top, frame.right - frame.left, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void TNErrorDlg::actCopyInfoExecute() {
    // As the text stands: the messages are separated by bare CRs.
    CopyToClipboard(FWindow, Widen(FContent.CopyText()));
}

bool TNErrorDlg::KeyShortcut(const MSG& msg) {
    // Keys meant for the thread's other windows are left alone.
    if (msg.hwnd != FWindow && !IsChild(FWindow, msg.hwnd))
        return false;
    if (CtrlKey(msg, 'C')) {
        actCopyInfoExecute();
        return true;
    }
    return false;
}

int32_t TNErrorDlg::ShowModal() {
    // Zero means no answer yet; the loop runs until Dispatch stores a nonzero result.
    FResult = 0;
    {
        // The inner scope ends before the dialog is hidden, so the other windows are enabled again
        // by then. Otherwise the system could find none of them to activate and would bring
        // another program to the front.
        TOthersDisabled others(FWindow);
        ShowWindow(FWindow, SW_SHOW);
        FitTreeHeight();
        SetForegroundWindow(FWindow);
        SetFocus(FContent.CanIgnore ? btnYes : btnCancel);
        // When the program is quitting, the errors count as not let pass.
        if (!DialogLoop(
                FWindow, [this] { return FResult != 0; },
                [this](const MSG& msg) { return KeyShortcut(msg); }))
            FResult = ErrorDlgNo;
    }
    ShowWindow(FWindow, SW_HIDE);
    return FResult;
}

void TNErrorDlg::Rescale(LPARAM suggestedRect) {
    // The font is taken at FDpi, which this method does not set, so it must already hold the new
    // scale. The icon and the title line show no text and need no font.
    ApplyScale(FWindow, suggestedRect,
               {panTitleMsg, pgsData, trvData, edtAltMsg, edtResponse, btnDetails, btnYes,
                btnYesToAll, btnCancel},
               IconFont(FDpi));
    Layout();
}

LRESULT TNErrorDlg::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case idYes:
            // A command for a hidden button is ignored, so errors that may not be let pass cannot
            // be answered with yes.
            if (IsWindowVisible(btnYes))
                FResult = ErrorDlgYes;
            break;
        case idYesToAll:
            if (IsWindowVisible(btnYesToAll))
                FResult = ErrorDlgYesToAll;
            break;
        case IDCANCEL:
            FResult = ErrorDlgNo;
            break;
        case idDetails:
            btnDetailsClick();
            break;
        default:
            break;
        }
        return 0;
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        // The user chose another tab; its stored parameter says which page to show.
        if (header->hwndFrom == pgsData && header->code == TCN_SELCHANGE) {
            TCITEMW tab{};
            tab.mask = TCIF_PARAM;
            if (TabCtrl_GetItem(pgsData, TabCtrl_GetCurSel(pgsData), &tab))
                ShowPage(static_cast<int>(tab.lParam));
        }
        return 0;
    }
    case WM_MEASUREITEM: {
        auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        // A provisional height, asked for as a row is added; MeasureRows later sets the real one
        // from the wrapped text.
        item->itemHeight = static_cast<UINT>(Scaled(kIcon + 6, FDpi));
        return TRUE;
    }
    case WM_DRAWITEM: {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (item->hwndItem == trvData) {
            DrawRow(*item, FDpi);
            return TRUE;
        }
        break;
    }
    // This is not a system dialog class, so the window itself must tell the dialog keys which
    // button Enter presses.
    case DM_GETDEFID:
        return MAKELRESULT(FContent.CanIgnore ? idYes : IDCANCEL, DC_HASDEFID);
    case WM_GETMINMAXINFO:
        return MinimumSize(lParam, kMinWidth, kMinHeight, FDpi);
    case WM_SIZE:
        Layout();
        return 0;
    case WM_CLOSE:
        // Only the result is set. Passing the message on would destroy the window, which ShowModal
        // still has to hide.
        FResult = ErrorDlgNo;
        return 0;
    default:
        break;
    }
    return DefWindowProcW(FWindow, message, wParam, lParam);
}

void InstallWin32ErrorDialog() {
    UiSlot<INErrorDlgView>::Install(std::make_shared<TWin32ErrorDlgView>());
}

} // namespace cu::win32
