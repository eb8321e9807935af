/*
 * Turns a list box into a check list by keeping each entry's checked and locked bits in its item
 * data. The subclass procedure leads clicks on the box, double clicks and the space bar to Toggle,
 * which flips the bit, repaints the entry and tells the parent. DrawCheckListEntry paints from the
 * same bits, and both drawing and hit testing take the box size from the item height, so they
 * agree after a font change.
 */
#include "app/win32/Win32CheckList.h"

#include "app/win32/Win32Controls.h"

#include <commctrl.h>

#include <algorithm>

namespace cu::win32 {
namespace {

constexpr UINT_PTR kSubclassId = 1;

LPARAM EntryData(HWND list, int index) {
    const LRESULT data = SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(index), 0);
    // LB_ERR is -1 with every bit set, so passing it on would make a bad index look checked and
    // locked.
    return data == LB_ERR ? 0 : data;
}

int BoxSize(HWND list) {
    // Leaves one pixel above and one below the box: an item height of 19 gives a box of 17.
    return static_cast<int>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0)) - 2;
}

void Toggle(HWND list) {
    const int index = static_cast<int>(SendMessageW(list, LB_GETCURSEL, 0, 0));
    // LB_GETCURSEL gives -1 when no entry is selected, as in an empty list.
    if (index < 0)
        return;
    const LPARAM data = EntryData(list, index);
    if ((data & kEntryLocked) != 0) {
        MessageBeep(MB_OK);
        return;
    }
    // The exclusive or flips the check and keeps the other bits. It is stored before the parent is
    // told, so a handler that reads the entry gets the new state.
    SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(index), data ^ kEntryChecked);
    RECT r;
    if (SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(index),
                     reinterpret_cast<LPARAM>(&r)) != LB_ERR)
        InvalidateRect(list, &r, TRUE);
    SendMessageW(GetParent(list), WM_COMMAND,
                 MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(list)), kCheckToggled),
                 reinterpret_cast<LPARAM>(list));
}

LRESULT CALLBACK ListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                          DWORD_PTR) {
    switch (message) {
    case WM_LBUTTONDOWN: {
        // The click selects the entry first; on its box it also toggles it.
        const LRESULT result = DefSubclassProc(list, message, wParam, lParam);
        const POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        const LRESULT hit = SendMessageW(list, LB_ITEMFROMPOINT, 0, lParam);
        // The limit is the left edge of the text area drawn below: with a box of 17, x from 0 to
        // 20 toggles and 21 only selects.
        if (HIWORD(hit) == 0 && at.x < BoxSize(list) + 4)
            Toggle(list);
        return result;
    }
    // The first click has already selected the entry, so this toggles it wherever on the entry the
    // pointer is.
    case WM_LBUTTONDBLCLK:
        Toggle(list);
        return 0;
    case WM_CHAR:
        // Handled here so that the list does not take the space as typed text to search for.
        if (wParam == L' ') {
            Toggle(list);
            return 0;
        }
        break;
    case WM_NCDESTROY:
        RemoveWindowSubclass(list, ListProc, kSubclassId);
        break;
    default:
        break;
    }
    return DefSubclassProc(list, message, wParam, lParam);
}

} // namespace

HWND CreateCheckList(HWND parent, int id, HFONT font, UINT dpi) {
    // LBS_HASSTRINGS keeps the captions in the list itself, which leaves the item data free for
    // the bits.
    HWND list = CreateChild(parent, L"LISTBOX", L"",
                            LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOTIFY |
                                LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_TABSTOP,
                            id, font, WS_EX_CLIENTEDGE);
    SetWindowSubclass(list, ListProc, kSubclassId, 0);
    SetCheckListFont(list, font, dpi);
    return list;
}

void SetCheckListFont(HWND list, HFONT font, UINT dpi) {
    SendMessageW(list, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    const SIZE text = TextExtent(list, font, L"Ag", 1000);
    // Text below 13 units still gets that height, plus 3 for spacing. At 192 dpi a text height of
    // 30 gives max(30, 26) + 6 = 36.
    const int height = std::max<int>(text.cy, Scaled(13, dpi)) + Scaled(3, dpi);
    SendMessageW(list, LB_SETITEMHEIGHT, 0, height);
}

void AddCheckListEntry(HWND list, const std::wstring& caption, bool checked, bool locked) {
    const LRESULT index =
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(caption.c_str()));
    // Both LB_ERR and LB_ERRSPACE are negative; no entry was added, so there is none to mark.
    if (index < 0)
        return;
    SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(index),
                 (checked ? kEntryChecked : 0) | (locked ? kEntryLocked : 0));
}

bool CheckListEntryChecked(HWND list, int index) {
    return (EntryData(list, index) & kEntryChecked) != 0;
}

void DrawCheckListEntry(const DRAWITEMSTRUCT& item) {
    // An item ID of -1 comes for an empty list that has the focus, with no entry to draw.
    if (item.itemID == static_cast<UINT>(-1))
        return;
    HWND list = item.hwndItem;
    const int index = static_cast<int>(item.itemID);
    const LPARAM data = EntryData(list, index);
    const bool selected = (item.itemState & ODS_SELECTED) != 0;
    HDC dc = item.hDC;
    RECT r = item.rcItem;

    const int box = BoxSize(list);
    RECT boxRect{r.left + 1, r.top + 1, r.left + 1 + box, r.top + 1 + box};
    FillRect(dc, &r, GetSysColorBrush(COLOR_WINDOW));
    DrawFrameControl(dc, &boxRect, DFC_BUTTON,
                     DFCS_BUTTONCHECK | DFCS_FLAT | ((data & kEntryChecked) ? DFCS_CHECKED : 0) |
                         ((data & kEntryLocked) ? DFCS_INACTIVE : 0));

    // The highlight covers the text part alone; the strip with the box keeps the window colour.
    RECT textRect{boxRect.right + 3, r.top, r.right, r.bottom};
    FillRect(dc, &textRect, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    // One character more than the length, for the null that LB_GETTEXT writes; the resize then
    // cuts it off.
    std::wstring caption(static_cast<size_t>(SendMessageW(list, LB_GETTEXTLEN, item.itemID, 0)) + 1,
                         L'\0');
    caption.resize(static_cast<size_t>(
        SendMessageW(list, LB_GETTEXT, item.itemID, reinterpret_cast<LPARAM>(caption.data()))));
    SetBkMode(dc, TRANSPARENT);
    // Locked goes before selected, so a locked entry stays grey even under the highlight.
    SetTextColor(dc, GetSysColor((data & kEntryLocked) ? COLOR_GRAYTEXT
                                 : selected            ? COLOR_HIGHLIGHTTEXT
                                                       : COLOR_WINDOWTEXT));
    RECT inner = textRect;
    inner.left += 2;
    DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &inner,
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    if ((item.itemState & ODS_FOCUS) != 0)
        DrawFocusRect(dc, &textRect);
}

} // namespace cu::win32
