#pragma once

#include "uiseam/ProgressWindow.h"

#include <windows.h>

namespace cu {

// The progress window as a native window: on top, a caption without close
// box, a picture, the status line and a common-controls progress bar.
class TWin32ProgForm : public TProgForm {
public:
    TWin32ProgForm();
    ~TWin32ProgForm() override;
    void Show() override;
    void Repaint() override;

    HWND Handle() const { return FWindow; }
    HWND StatusLabel() const { return FStatusLabel; }
    HWND ProgressBar() const { return FProgressBar; }

protected:
    void Changed() override;

private:
    HWND FWindow = nullptr;
    HWND FImage = nullptr;
    HWND FStatusLabel = nullptr;
    HWND FProgressBar = nullptr;
};

void InstallWin32ProgForm();

} // namespace cu
