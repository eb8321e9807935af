/*
 * Builds a small status window and drives it in three ways: plainly shown, in a nested event loop
 * that returns a modal result, or pseudo-modally, with other windows diverted while the caller
 * goes on. The buttons set a result, which ends a nested loop but is merely recorded in the other
 * two cases. The adapter owns one window and forwards its interface's calls to it.
 */
#include "app/qt/QtJobStatusWindow.h"

#include "platform/SessionEnd.h"

#include "app/qt/QtText.h"
#include "app/qt/QtWindows.h"
#include "app/qt/WrapLabel.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace cu {

namespace {

// Keeps its buttons anchored to the top-right corner, each at its own place,
// so hiding one does not move the other.
class TButtonPanel : public QWidget {
public:
    explicit TButtonPanel(QWidget* parent) : QWidget(parent) {}
    // Only records the button; it takes its place at the panel's next resize, so anchoring comes
    // before the layout sizes the panel.
    void Anchor(QWidget* button, int rightGap) { FAnchors.push_back({button, rightGap}); }

protected:
    void resizeEvent(QResizeEvent*) override {
        // In a panel 500 wide, a button 80 wide with a gap of 95 lands at x = 325.
        for (const auto& [button, gap] : FAnchors)
            button->move(width() - gap - button->width(), 2);
    }

private:
    std::vector<std::pair<QWidget*, int>> FAnchors;
};

} // namespace

TStatusForm::TStatusForm(QWidget* owner) : QDialog(owner) {
    setWindowTitle(QStringLiteral("Статус"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    auto* formLayout = new QVBoxLayout(this);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->setSpacing(0);

    pabInfo = new QWidget(this);
    pabInfo->setObjectName(QStringLiteral("pabInfo"));
    auto* infoLayout = new QVBoxLayout(pabInfo);
    infoLayout->setContentsMargins(8, 8, 8, 8);
    infoLayout->setSpacing(0);

    labCaption = new QLabel(QStringLiteral("Выполнение..."), pabInfo);
    labCaption->setObjectName(QStringLiteral("labCaption"));
    labCaption->setFixedHeight(19);
    labCaption->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    infoLayout->addWidget(labCaption);

    labInfo = new TWrapLabel(pabInfo);
    labInfo->setObjectName(QStringLiteral("labInfo"));
    infoLayout->addWidget(labInfo, 1);

    ProgressBar = new QProgressBar(pabInfo);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setFixedHeight(16);
    ProgressBar->setTextVisible(false);
    infoLayout->addWidget(ProgressBar);
    formLayout->addWidget(pabInfo, 1);

    auto* buttons = new TButtonPanel(this);
    panButtons = buttons;
    panButtons->setObjectName(QStringLiteral("panButtons"));
    panButtons->setFixedHeight(30);
    btnBackground = new QPushButton(QStringLiteral("Скрыть"), panButtons);
    btnBackground->setObjectName(QStringLiteral("btnBackground"));
    btnCancel = new QPushButton(QStringLiteral("Отмена"), panButtons);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    for (QPushButton* button : {btnBackground, btnCancel}) {
        button->setFixedSize(80, 24);
        // Push buttons in a dialog are auto-default, so without this Enter could press one and
        // hide or cancel by accident.
        button->setAutoDefault(false);
    }
    // Right gaps from the design: 471 - (296 + 80) and 471 - (383 + 80).
    buttons->Anchor(btnBackground, 95);
    buttons->Anchor(btnCancel, 8);
    formLayout->addWidget(panButtons);

    connect(btnBackground, &QPushButton::clicked, this, [this] { SetModalResult(mrBackground); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });

    ApplyBar();
    resize(471, 141);
    CenterOnScreen(this);
}

TStatusForm::~TStatusForm() {
    // Ends a pseudo-modal state still open; otherwise the other windows would stay diverted after
    // this one is gone.
    RestoreWindows(this, FWindowList);
}

void TStatusForm::ApplyBar() {
    if (!FProgressMode) {
        // A zero range is how the bar runs as a marquee.
        ProgressBar->setRange(0, 0);
        return;
    }
    ProgressBar->setRange(0, FMax);
    // With FMax 10 a position of 15 shows as 10 and -3 as 0. The inner max keeps the upper bound
    // from falling below 0, which std::clamp does not allow. FMax 0 gives a zero range, so the
    // marquee runs in this mode too.
    ProgressBar->setValue(std::clamp(FPosition, 0, std::max(0, FMax)));
}

int TStatusForm::ShowFormModal() {
    // Closed by the end of the session: the job is cancelled.
    if (SessionEnding())
        return mrCancel;
    setResult(0);
    hide();
    // Qt applies a changed modality only when the window is shown anew, hence the hide() before
    // and the show() after.
    setWindowModality(Qt::ApplicationModal);
    show();
    raise();
    activateWindow();
    QEventLoop loop;
    // The outer loop's pointer is kept and put back, so a nested call ends its own loop and not
    // the one around it.
    QEventLoop* outer = std::exchange(FLoop, &loop);
    loop.exec(QEventLoop::DialogExec);
    FLoop = outer;
    hide();
    setWindowModality(Qt::NonModal);
    return result();
}

void TStatusForm::SetModalResult(int value) {
    // Outside a modal loop a result is only recorded; the window stays.
    setResult(value);
    if (FLoop && !FPseudoModal)
        FLoop->exit();
}

// In the nested loop mrClose makes ShowFormModal hide the window and return 8. In the pseudo-modal
// state the result is only recorded and the window stays visible.
void TStatusForm::CloseForm() {
    if (IsModalState())
        SetModalResult(mrClose);
    else
        hide();
}

void TStatusForm::setModal() {
    if (FPseudoModal)
        return;
    // Runs before show(), so isVisible() still tells whether the window was on screen beforehand.
    FWindowList = DivertWindows(this, isVisible());
    FPseudoModal = true;
    setResult(0);
    show();
    raise();
    activateWindow();
}

void TStatusForm::unsetModal() {
    // The state flag, not the list, tells whether a state is open: with no
    // other window visible the list is empty, yet the state must still end.
    if (!FPseudoModal)
        return;
    RestoreWindows(this, FWindowList);
    FPseudoModal = false;
}

void TStatusForm::closeEvent(QCloseEvent* event) {
    if (FPseudoModal) {
        // The close box only leaves mrCancel for the caller to find through ModalResult(); the
        // window stays until the pseudo-modal state ends.
        setResult(mrCancel);
        event->ignore();
        return;
    }
    if (FLoop) {
        // The loop's end hides the window.
        SetModalResult(mrCancel);
        event->ignore();
        return;
    }
    setResult(mrCancel);
    event->accept();
}

void TStatusForm::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Esc presses "Отмена" only when that button is there to press.
        if (btnCancel->isVisible() && btnCancel->isEnabled())
            btnCancel->click();
        // Accepted even when no button was pressed; QDialog would otherwise answer Esc with
        // reject() and so cancel.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Replaces QDialog's version, which would hide the window at once; here the result alone decides
// what happens.
void TStatusForm::reject() {
    SetModalResult(mrCancel);
}

TStatusFormAdapter::TStatusFormAdapter(int32_t AFlags) : FForm(new TStatusForm(nullptr)) {
    // Flags 3 show both buttons, 1 only "Отмена", 2 only "Скрыть", 0 neither.
    FForm->btnCancel->setVisible((AFlags & 1) != 0);
    FForm->btnBackground->setVisible((AFlags & 2) != 0);
}

TStatusFormAdapter::~TStatusFormAdapter() {
    CloseForm();
    delete FForm;
}

std::string TStatusFormAdapter::GetCaption() {
    return StdStr(FForm->labCaption->text());
}

void TStatusFormAdapter::SetCaption(const std::string& Value) {
    FForm->labCaption->setText(QStr(Value));
}

std::string TStatusFormAdapter::GetInfo() {
    return StdStr(FForm->labInfo->text());
}

void TStatusFormAdapter::SetInfo(const std::string& Value) {
    FForm->labInfo->setText(QStr(Value));
}

bool TStatusFormAdapter::GetProgressMode() {
    return FForm->ProgressMode();
}

void TStatusFormAdapter::SetProgressMode(bool Value) {
    FForm->SetProgressMode(Value);
}

int32_t TStatusFormAdapter::GetMax() {
    return FForm->Max();
}

void TStatusFormAdapter::SetMax(int32_t Value) {
    FForm->SetMax(Value);
}

int32_t TStatusFormAdapter::GetPosition() {
    return FForm->Position();
}

void TStatusFormAdapter::SetPosition(int32_t Value) {
    FForm->SetPosition(Value);
}

int32_t TStatusFormAdapter::ShowFormModal() {
    return FForm->ShowFormModal();
}

void TStatusFormAdapter::ShowForm() {
    FForm->show();
}

void TStatusFormAdapter::HideForm() {
    FForm->hide();
}

void TStatusFormAdapter::CloseForm() {
    FForm->CloseForm();
}

void TStatusFormAdapter::setModal() {
    FForm->setModal();
}

void TStatusFormAdapter::unsetModal() {
    // The state must end first: CloseForm on a pseudo-modal window would record mrClose and leave
    // it on screen.
    FForm->unsetModal();
    FForm->CloseForm();
}

} // namespace cu
