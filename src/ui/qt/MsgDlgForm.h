#pragma once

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
// Types are 0 warning, 1 error, 2 information, 3 confirmation, 4 custom;
// buttons are a set of kinds, bit (1 << kind), kinds in the order Yes, No, OK,
// Cancel, Abort, Retry, Ignore, All, NoToAll, YesToAll, Help, Close.
class TMsgDlg : public QDialog {
    Q_OBJECT
public:
    enum { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

    TMsgDlg(int dlgType, const QString& msg, const QString& info, uint32_t buttons);

    // Prepares the dialog; always true.
    bool Init();
    // Init, then the modal display; returns the modal result.
    static int ShowDlg(int dlgType, const QString& msg, const QString& info, uint32_t buttons);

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
    int FDlgType;
    uint32_t FBtns;
    int FInitWidth = 0;
    int FInfoHeight = 102;
    bool FShownOnce = false;
};

} // namespace cu::qt
