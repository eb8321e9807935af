#pragma once

#include "app/win32/Win32Form.h"

#include "lib/ErrorDlgContent.h"

#include <windows.h>

#include <array>

namespace cu::win32 {

// Shows the errors the application server reported and, when every one of
// them may be let pass, asks whether to; native. Collapsed it shows the title
// and the list of errors; ">>" adds the pages of extra information and, in
// developer mode, of the server's answer, each state keeping its own height.
class TNErrorDlg : public TWin32Form {
public:
    explicit TNErrorDlg(TErrorDlgContent content);
    // Shows it modally; 6 "Да", 14 "Да для всех", 2 "Нет"/"OK", Esc or the
    // close box.
    int32_t ShowModal();

    bool DetailsShown() const { return FExpanded; }
    // The editor a click on a row opened; null when none is open.
    HWND RowEditor() const { return FRowEditor; }
    void btnDetailsClick();
    void actCopyInfoExecute();

private:
    LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool Built() const override { return btnCancel != nullptr; }
    void Rescale(LPARAM suggestedRect) override;
    void CreateControls();
    void UpdateTitle();
    void UpdateButtons();
    void Layout();
    void MeasureRows();
    void FitTreeHeight();
    void ShowPage(int page);
    void HideDetails();
    void ShowDetails();
    void SetDetailsHeight(bool expanded);
    bool KeyShortcut(const MSG& msg);
    static LRESULT CALLBACK ListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam,
                                     UINT_PTR, DWORD_PTR data);
    void EditRow(int index);

    TErrorDlgContent FContent;
    HWND imgIcon = nullptr;
    HWND panTitleMsg = nullptr;
    HWND FTitleLine = nullptr;
    HWND pgsData = nullptr;
    HWND trvData = nullptr;
    HWND edtAltMsg = nullptr;
    HWND edtResponse = nullptr;
    HWND btnDetails = nullptr;
    HWND btnYes = nullptr;
    HWND btnYesToAll = nullptr;
    HWND btnCancel = nullptr;
    HWND FRowEditor = nullptr; // over a row while the user reads it there
    bool FExpanded = false;
    int FPage = 0;
    int32_t FResult = 0;
    // The height each state last had: [collapsed, expanded]; 0: none yet.
    std::array<int, 2> FDetails_H{0, 0};
};

void InstallWin32ErrorDialog();

} // namespace cu::win32
