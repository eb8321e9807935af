#pragma once

#include <QWidget>

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QRadioButton;

namespace cu::qt {

// The settings window of an interactive run: how the client is updated,
// from which folders, and which components it has. OK stores the choice and
// runs the update; closing the window ends the program.
class TMainForm : public QWidget {
    Q_OBJECT
public:
    // Loads the settings; an unreadable resource description raises here.
    TMainForm();

    int CountChecked() const { return FCountChecked; }

    QGroupBox* grpType;
    QRadioButton* cmbShare;
    QLabel* lblPath;
    QLineEdit* edtPath;
    QRadioButton* cmbCORBA;
    QRadioButton* cmbExPathes;
    QLabel* lblExPathes;
    QLineEdit* edtExPathes;
    QGroupBox* grpList;
    QListWidget* lstList;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QAction* OkAction;
    QAction* CancelAction;

    // Shows the window as the program's main window and returns when it is
    // closed.
    static void Run();

signals:
    void Closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FormCreate();
    void aclPropertyUpdate();
    void OkActionUpdate();
    // The update kind the radio buttons choose; 0 for none.
    int Kind() const;
    void OkActionExecute();
    void CancelActionExecute();
    void lstListClickCheck(QListWidgetItem* item);

    int32_t FCountChecked = 0;
    bool FRunning = false;
};

// Makes the run sequence open this window in interactive runs.
void InstallQtMainForm();

} // namespace cu::qt
