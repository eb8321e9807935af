#pragma once

#include "app/qt/PseudoModal.h"
#include "uiseam/JobStatusWindow.h"

#include <QDialog>

#include <memory>

class QEventLoop;
class QLabel;
class QProgressBar;
class QPushButton;

namespace cu {

class TWrapLabel;

// The small window shown while a long server job runs.
class TStatusForm : public QDialog, public TStatusBarState {
    Q_OBJECT
public:
    // Modal results of the window.
    static constexpr int mrBackground = 1; // "Скрыть": the job runs on
    static constexpr int mrCancel = 2;     // "Отмена", Esc or the close box
    static constexpr int mrClose = 8;      // the job finished while modal

    explicit TStatusForm(QWidget* owner = nullptr);
    ~TStatusForm() override;

    QWidget* pabInfo;
    QLabel* labCaption;
    TWrapLabel* labInfo;
    QProgressBar* ProgressBar;
    QWidget* panButtons;
    QPushButton* btnBackground;
    QPushButton* btnCancel;

    int ShowFormModal();
    void CloseForm();
    // Pseudo-modal display: visible, the caller goes on, the other windows of
    // the program refuse mouse activation.
    void setModal();
    void unsetModal();

    bool IsModalState() const { return FLoop || FPseudoModal; }
    int ModalResult() const { return result(); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

public slots:
    void reject() override;

private:
    void SetModalResult(int value);
    void ApplyBar() override;

    TWindowList FWindowList;
    bool FPseudoModal = false;
    // The loop of ShowFormModal; hiding the window does not end it.
    QEventLoop* FLoop = nullptr;
};

// Holds one status window and frees it with the last reference.
class TStatusFormAdapter : public IStatusForm {
public:
    explicit TStatusFormAdapter(int32_t AFlags);
    ~TStatusFormAdapter() override;
    TStatusFormAdapter(const TStatusFormAdapter&) = delete;
    TStatusFormAdapter& operator=(const TStatusFormAdapter&) = delete;

    std::string GetCaption() override;
    void SetCaption(const std::string& Value) override;
    std::string GetInfo() override;
    void SetInfo(const std::string& Value) override;
    bool GetProgressMode() override;
    void SetProgressMode(bool Value) override;
    int32_t GetMax() override;
    void SetMax(int32_t Value) override;
    int32_t GetPosition() override;
    void SetPosition(int32_t Value) override;
    int32_t ShowFormModal() override;
    void ShowForm() override;
    void HideForm() override;
    void CloseForm() override;
    void setModal() override;
    void unsetModal() override;

    TStatusForm* Form() const { return FForm; }

private:
    TStatusForm* FForm;
};

} // namespace cu
