/*
 * Declares the status window and the adapter that offers it through IStatusForm. The window takes
 * its message handling from TWin32Form and its bar state from TStatusBarState, and implements the
 * hooks of both. The adapter owns the window by value and forwards to it, adding a close when a
 * setModal state ends and when it is destroyed itself.
 */
#pragma once

#include "app/win32/Win32Form.h"
#include "uiseam/JobStatusWindow.h"

#include <windows.h>

#include <string>
#include <vector>

namespace cu::win32 {

// The small window shown while a long server job runs, native: caption
// "Статус", a caption line, the wrapped information text, a determinate or
// marquee progress bar, "Скрыть" and "Отмена" as the flags ask.
class TStatusForm : public TWin32Form, public TStatusBarState {
public:
    // These equal the interface's result codes, so the adapter passes them on unchanged. None may
    // be 0, which means that no result is set yet.
    static constexpr int mrBackground = StatusResultHide;
    static constexpr int mrCancel = StatusResultCancel;
    static constexpr int mrClose = StatusResultClosed;

    explicit TStatusForm(int32_t flags);
    ~TStatusForm() override;

    std::string Caption() const;
    void SetCaption(const std::string& value);
    std::string Info() const;
    void SetInfo(const std::string& value);

    int ShowFormModal();
    void Show();
    void Hide();
    void CloseForm();
    void setModal();
    void unsetModal();

private:
    LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam) override;
    // The cancel button is created last, so once its handle is set the other controls have been
    // created too.
    bool Built() const override { return btnCancel != nullptr; }
    void Rescale(LPARAM suggestedRect) override;
    void Layout();
    void ApplyBar() override;
    void SetModalResult(int value);
    // True in either modal way; closing then records a result instead of hiding the window
    // directly.
    bool ModalState() const { return FInLoop || FPseudoModal; }

    HWND labCaption = nullptr;
    HWND labInfo = nullptr;
    HWND ProgressBar = nullptr;
    HWND btnBackground = nullptr;
    HWND btnCancel = nullptr;
    int FModalResult = 0;
    bool FInLoop = false;
    bool FPseudoModal = false;
    // The windows setModal diverted, kept for RestoreWindows. It may be empty while the state is
    // open.
    std::vector<HWND> FWindowList;
};

// Holds one status window and frees it with the last reference.
class TStatusFormAdapter : public IStatusForm {
public:
    explicit TStatusFormAdapter(int32_t AFlags) : FForm(AFlags) {}
    // Hides the window, or only records a result if setModal is still open; the form's own
    // destructor then restores the other windows.
    ~TStatusFormAdapter() override { CloseForm(); }

    std::string GetCaption() override { return FForm.Caption(); }
    void SetCaption(const std::string& Value) override { FForm.SetCaption(Value); }
    std::string GetInfo() override { return FForm.Info(); }
    void SetInfo(const std::string& Value) override { FForm.SetInfo(Value); }
    bool GetProgressMode() override { return FForm.ProgressMode(); }
    void SetProgressMode(bool Value) override { FForm.SetProgressMode(Value); }
    int32_t GetMax() override { return FForm.Max(); }
    void SetMax(int32_t Value) override { FForm.SetMax(Value); }
    int32_t GetPosition() override { return FForm.Position(); }
    void SetPosition(int32_t Value) override { FForm.SetPosition(Value); }
    int32_t ShowFormModal() override { return FForm.ShowFormModal(); }
    void ShowForm() override { FForm.Show(); }
    void HideForm() override { FForm.Hide(); }
    void CloseForm() override { FForm.CloseForm(); }
    void setModal() override { FForm.setModal(); }
    void unsetModal() override {
        // The state must end first: while it is open, CloseForm would only record a result and
        // leave the window visible.
        FForm.unsetModal();
        FForm.CloseForm();
    }

    TStatusForm& Form() { return FForm; }

private:
    TStatusForm FForm;
};

void InstallWin32StatusForm();

} // namespace cu::win32
