#pragma once

#include <windows.h>

#include <string>

namespace cu::win32 {

// A list box whose entries carry a check box: an owner-drawn list box with
// strings, so other programs (tests, accessibility tools) read its entries
// with LB_GETTEXT and their state with LB_GETITEMDATA.

// The bits of an entry's item data.
constexpr LPARAM kEntryChecked = 1;
// Shown grey; the user cannot change its check.
constexpr LPARAM kEntryLocked = 2;

// The notification code (WM_COMMAND, high word) the list sends its parent
// after the user toggled the entry at its current index.
constexpr WORD kCheckToggled = 0x7F00;

HWND CreateCheckList(HWND parent, int id, HFONT font, UINT dpi);

// After a change of the monitor's scale: the font and the entry height.
void SetCheckListFont(HWND list, HFONT font, UINT dpi);

void AddCheckListEntry(HWND list, const std::wstring& caption, bool checked, bool locked);

bool CheckListEntryChecked(HWND list, int index);

// Draws an entry; the parent hands its WM_DRAWITEM for the list here.
void DrawCheckListEntry(const DRAWITEMSTRUCT& item);

} // namespace cu::win32
