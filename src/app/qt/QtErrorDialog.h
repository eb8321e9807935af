#pragma once

#include "lib/ErrorDlgContent.h"
#include "uiseam/ErrorDialog.h"

#include <QDialog>
#include <QIcon>

#include <array>
#include <vector>

class QAction;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;

namespace cu {
struct TErrorDlgRow;
}

namespace cu::qt {

// Shows the errors the application server reported and, when every one of
// them may be ignored, asks whether to ignore them.
class TNErrorDlg : public QDialog {
    Q_OBJECT
public:
    TNErrorDlg();

    // Resets the dialog for new content.
    void Init();
    // Fills the dialog for one error.
    void Init(const std::string& AResponseData, const std::string& AMessage,
              const std::string& AExInfo, bool ACanIgnore, bool ACanIgnoreAll);
    // Adds one error to a dialog reset with Init; may be called several times.
    void ShowError(const TNErrorDlgError& E);

    static int ShowOne(const TNErrorDlgError& E);
    static int ShowList(const std::vector<TNErrorDlgError>& ErrorList);

    bool CanIgnore() const { return FContent.CanIgnore; }
    bool CanIgnoreAll() const { return FContent.CanIgnoreAll; }
    bool DetailsShown() const;
    // The messages of all rows, separated by two CRs.
    QString ErrorsText() const;
    // What Ctrl+C puts on the clipboard.
    QString CopyText() const;
    void btnDetailsClick();
    void FitTreeHeight();

    QWidget* panTitle;
    QLabel* imgIcon;
    QLabel* panTitleMsg;
    QTabWidget* pgsData;
    QWidget* tabError;
    QTreeWidget* trvData;
    QWidget* tabDetails;
    QPlainTextEdit* edtAltMsg;
    QWidget* tabResponse;
    QPlainTextEdit* edtResponse;
    QWidget* panButons;
    QPushButton* btnDetails;
    QPushButton* btnYes;
    QPushButton* btnYesToAll;
    QPushButton* btnCancel;
    QAction* actCopyInfo;
    std::array<QIcon, 2> imgIcons; // 0 error, 1 ignorable error

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

public slots:
    void reject() override;

private:
    void ShowContent();
    void UpdateTitle();
    void UpdateButtons();
    void AddErrorNode(const QString& Text, int Flags);
    void AddErrorRows(const std::vector<TErrorDlgRow>& rows);
    void HideDetails();
    void ShowDetails();
    void SetDetailsHeight(bool Expanded);
    void actCopyInfoExecute();

    // What the dialog shows, by the rules every user interface shares.
    TErrorDlgContent FContent;
    std::array<int, 2> FDetails_H{0, 0}; // [collapsed, expanded]; 0 = none remembered
};

} // namespace cu::qt
