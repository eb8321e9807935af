#pragma once

#include "uiseam/ProgressWindow.h"

#include <QDialog>

class QLabel;
class QProgressBar;

namespace cu {

// The progress window as a Qt dialog: 490 x 58 client area, a 40 x 40 picture
// at the left, the status line and the bar below it; on top, no close box.
class TQtProgForm : public TProgForm {
public:
    TQtProgForm();
    ~TQtProgForm() override;

    void Show() override;
    void Repaint() override;

    QDialog* Widget() const { return FDialog; }
    QLabel* StatusLabel() const { return FStatusLabel; }
    QProgressBar* ProgressBar() const { return FProgressBar; }

protected:
    void Changed() override;

private:
    QDialog* FDialog;
    QLabel* FImage;
    QLabel* FStatusLabel;
    QProgressBar* FProgressBar;
};

void InstallQtProgForm();

} // namespace cu
