#pragma once

#include "app/win32/Win32Form.h"

#include <windows.h>

#include <cstdint>

namespace cu::win32 {

// The settings window of an interactive run, native: how the client is
// updated, from which folders, and which components it has. OK stores the
// choice and runs the update; closing the window ends the program.
class TMainForm : public TWin32Form {
public:
    // Loads the settings; an unreadable resource description raises here.
    TMainForm();
    bool Closed() const { return FWindow == nullptr; }
    // Closes it now, or, while an update runs from it, once that returns.
    void Close();

    // Shows the window as the program's main window and returns when it is
    // closed.
    static void Run();

private:
    LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool Built() const override { return true; }
    void Rescale(LPARAM suggestedRect) override;
    void CreateControls();
    void Layout();
    void FormCreate();
    void aclPropertyUpdate();
    void OkActionUpdate();
    // The update kind the radio buttons choose; 0 for none.
    int Kind() const;
    void OkActionExecute();
    void CancelActionExecute();
    void lstListClickCheck();

    HWND grpType = nullptr;
    HWND cmbShare = nullptr;
    HWND lblPath = nullptr;
    HWND edtPath = nullptr;
    HWND cmbCORBA = nullptr;
    HWND cmbExPathes = nullptr;
    HWND lblExPathes = nullptr;
    HWND edtExPathes = nullptr;
    HWND grpList = nullptr;
    HWND lstList = nullptr;
    HWND btnOK = nullptr;
    HWND btnCancel = nullptr;
    HWND FHint = nullptr;
    int32_t FCountChecked = 0;
    bool FRunning = false;
    bool FCloseRequested = false;
};

// Makes the run sequence open this window in interactive runs.
void InstallWin32MainForm();

} // namespace cu::win32
