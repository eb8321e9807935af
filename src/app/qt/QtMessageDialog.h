#pragma once

#include "uiseam/MessageDialog.h"

#include <QDialog>

#include <cstdint>
#include <vector>

class QAction;
class QLabel;
class QPushButton;
class QTextEdit;

namespace cu::qt {

// The system's own message dialog: an icon, a message that sizes the window
// to itself, optional details behind ">>", Russian button captions.
class TMsgDlg : public QDialog {
    Q_OBJECT
public:
    TMsgDlg(TMsgDlgType dlgType, const QString& msg, const QString& info, TMsgDlgButtons buttons);

    // Prepares the dialog; always true.
    bool Init();
    // Init, then the modal display; returns the modal result.
    static int ShowDlg(TMsgDlgType dlgType, const QString& msg, const QString& info,
                       TMsgDlgButtons buttons);

    QString DlgMessage() const { return FMsg; }
    QString Info() const { return FInfo; }
    bool InformationLayout() const;

    QWidget* pnlTop;
    QWidget* pnlIcon;
    QLabel* imgIcon;
    QWidget* pnlMsg;
    QTextEdit* memMsg;
    QWidget* pnlInfoBtns;
    QPushButton* btnOk;
    QPushButton* btnInfo;
    QWidget* pnlButtons;
    QWidget* pnlInfo;
    QTextEdit* memInfo;
    QAction* actShowInfo;
    QAction* actHideInfo;
    QAction* actCopyInfo;
    std::vector<QPushButton*> Buttons; // made from the button set, in kind order

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

public slots:
    void reject() override;

private:
    void actShowInfoExecute();
    void actHideInfoExecute();
    void actCopyInfoExecute();
    void BindInfoButton(QAction* action);
    void LayoutMessage();
    void LayoutDetails();
    void MakeButtons();
    void UpdateHeight();
    void SetSizeLimits();
    void ClearSizeLimits();
    void AfterShown();
    int Scale(int n) const;

    QString FMsg;
    QString FInfo;
    TMsgDlgType FDlgType;
    TMsgDlgButtons FBtns;
    int FInitWidth = 0;
    int FInfoHeight = 102;
    bool FShownOnce = false;
};

} // namespace cu::qt
