/*
 * Lets the user choose how the client is updated and starts the update from that choice. The
 * constructor builds the widgets, loads the stored parameters through FormCreate and only then
 * connects the signals; from there each change of a radio button, path or list item recomputes
 * whether OK is available. OK hands the kind and both paths to StoreSettingsAndRun and closes the
 * window if that reports success. Run wraps the window in its own event loop, which the Closed
 * signal ends. FCountChecked and FRunning are the state shared by these steps.
 */
#include "app/qt/QtSettingsWindow.h"

#include "app/qt/QtText.h"

#include "lib/Log.h"
#include "platform/SessionEnd.h"
#include "updater/SettingsChoice.h"
#include "updater/UpdaterHooks.h"
#include "updater/UpdaterSettings.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace cu::qt {

namespace {

// The busy cursor for the length of a scope.
class TBusyCursor {
public:
    // Qt keeps override cursors on a stack, so each set needs exactly one restore. That is why
    // copying is disabled: a copy would restore twice.
    TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};

// A button that shows its action's caption, hint and availability and runs
// it when pressed.
QPushButton* ActionButton(QAction* action, QWidget* parent) {
    auto* button = new QPushButton(action->text(), parent);
    button->setToolTip(action->toolTip());
    // The button is the context object of the connection, so the lambda is dropped when the button
    // is destroyed. The action must be the one that gets enabled or disabled; a state set directly
    // on the button is overwritten at the action's next change.
    QObject::connect(action, &QAction::changed, button, [button, action] {
        button->setText(action->text());
        button->setEnabled(action->isEnabled());
        button->setToolTip(action->toolTip());
    });
    QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
    return button;
}

} // namespace

TMainForm::TMainForm() : QWidget(nullptr) {
    setWindowTitle(QStringLiteral("Обновление клиентской части"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    auto* formLayout = new QVBoxLayout(this);
    formLayout->setContentsMargins(8, 8, 8, 8);
    auto* groups = new QHBoxLayout;
    formLayout->addLayout(groups, 1);

    grpType = new QGroupBox(QStringLiteral("Тип обновления"), this);
    grpType->setObjectName(QStringLiteral("grpType"));
    auto* typeLayout = new QVBoxLayout(grpType);
    typeLayout->setSpacing(2);
    cmbShare = new QRadioButton(QStringLiteral("Общая папка"), grpType);
    cmbShare->setObjectName(QStringLiteral("cmbShare"));
    lblPath = new QLabel(QStringLiteral("Полный путь"), grpType);
    lblPath->setObjectName(QStringLiteral("lblPath"));
    edtPath = new QLineEdit(grpType);
    edtPath->setObjectName(QStringLiteral("edtPath"));
    lblPath->setBuddy(edtPath);
    cmbCORBA = new QRadioButton(QStringLiteral("Удаленное соединение"), grpType);
    cmbCORBA->setObjectName(QStringLiteral("cmbCORBA"));
    cmbExPathes = new QRadioButton(QStringLiteral("Расширенный список"), grpType);
    cmbExPathes->setObjectName(QStringLiteral("cmbExPathes"));
    lblExPathes = new QLabel(QStringLiteral("Список путей"), grpType);
    lblExPathes->setObjectName(QStringLiteral("lblExPathes"));
    edtExPathes = new QLineEdit(grpType);
    edtExPathes->setObjectName(QStringLiteral("edtExPathes"));
    lblExPathes->setBuddy(edtExPathes);
    typeLayout->addWidget(cmbShare);
    typeLayout->addWidget(lblPath);
    typeLayout->addWidget(edtPath);
    typeLayout->addSpacing(6);
    typeLayout->addWidget(cmbCORBA);
    typeLayout->addSpacing(6);
    typeLayout->addWidget(cmbExPathes);
    typeLayout->addWidget(lblExPathes);
    typeLayout->addWidget(edtExPathes);
    typeLayout->addStretch(1);
    groups->addWidget(grpType, 1);

    grpList = new QGroupBox(QStringLiteral("Компоненты"), this);
    grpList->setObjectName(QStringLiteral("grpList"));
    auto* listLayout = new QVBoxLayout(grpList);
    lstList = new QListWidget(grpList);
    lstList->setObjectName(QStringLiteral("lstList"));
    listLayout->addWidget(lstList);
    groups->addWidget(grpList, 1);

    OkAction = new QAction(QStringLiteral("OK"), this);
    OkAction->setToolTip(QStringLiteral("Принять изменения"));
    CancelAction = new QAction(QStringLiteral("Отмена"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnOK = ActionButton(OkAction, this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = ActionButton(CancelAction, this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    formLayout->addLayout(buttons);

    connect(OkAction, &QAction::triggered, this, &TMainForm::OkActionExecute);
    connect(CancelAction, &QAction::triggered, this, &TMainForm::CancelActionExecute);

    // This must run before the connections below. The check marks set while the list is filled
    // would otherwise reach lstListClickCheck, and each required component would be counted twice.
    FormCreate();

    // What the idle update of the actions did: every change that can move an
    // enabling rule re-evaluates them.
    for (QRadioButton* radio : {cmbShare, cmbCORBA, cmbExPathes})
        connect(radio, &QRadioButton::toggled, this, [this] {
            // Moving from one radio button to another emits toggled for both, so this runs twice
            // per switch. Both calls derive everything from the current state, so the repetition
            // changes nothing.
            aclPropertyUpdate();
            OkActionUpdate();
        });
    for (QLineEdit* edit : {edtPath, edtExPathes})
        connect(edit, &QLineEdit::textChanged, this, &TMainForm::OkActionUpdate);
    connect(lstList, &QListWidget::itemChanged, this, &TMainForm::lstListClickCheck);
    aclPropertyUpdate();
    OkActionUpdate();

    setMinimumSize(422, 216);
    // The window takes the larger of the base size and what the layout asks for, so longer
    // captions or bigger fonts still fit: a width hint of 530 gives 530, a hint of 480 gives 507.
    // The next line then freezes that size.
    resize(std::max(507, sizeHint().width()), std::max(206, sizeHint().height()));
    setFixedSize(size());
}

// Fills the widgets from UpdaterParams, which must exist by now; Run sees to that.
// SettingsComponents() may throw, and the exception then leaves the constructor.
void TMainForm::FormCreate() {
    FCountChecked = 0;
    // The values 1, 2 and 4 must match those Kind() returns. With another value no radio button is
    // checked, and Kind() gives 0 until the user picks one.
    switch (UpdaterParams->UpdateKind()) {
    case 1:
        cmbShare->setChecked(true);
        break;
    case 2:
        cmbCORBA->setChecked(true);
        break;
    case 4:
        cmbExPathes->setChecked(true);
        break;
    default:
        break;
    }
    edtPath->setText(QStr(UpdaterParams->Path()));
    edtExPathes->setText(QStr(UpdaterParams->ExPathes()));
    // Long paths show their beginning, where the host name is.
    edtPath->setCursorPosition(0);
    edtExPathes->setCursorPosition(0);

    lstList->clear();
    for (const TSettingsComponent& component : SettingsComponents()) {
        auto* entry = new QListWidgetItem(QStr(component.Caption), lstList);
        entry->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        entry->setCheckState(Qt::Unchecked);
        if (component.Required) {
            // Always updated: shown checked, and the user cannot uncheck it.
            entry->setCheckState(Qt::Checked);
            entry->setFlags(entry->flags() & ~Qt::ItemIsEnabled);
            // Counted by hand, because the list's signal is not connected yet.
            ++FCountChecked;
        }
    }
}

// Only the field of the chosen kind can be edited, and each label copies the state of its field.
// With cmbShare checked, edtPath is enabled and edtExPathes is not; with cmbCORBA checked, both
// are disabled. A disabled field keeps its text, which is still passed on when OK is pressed.
void TMainForm::aclPropertyUpdate() {
    edtPath->setEnabled(cmbShare->isChecked());
    lblPath->setEnabled(edtPath->isEnabled());
    edtExPathes->setEnabled(cmbExPathes->isChecked());
    lblExPathes->setEnabled(edtExPathes->isEnabled());
}

int TMainForm::Kind() const {
    return cmbShare->isChecked() ? 1 : cmbCORBA->isChecked() ? 2 : cmbExPathes->isChecked() ? 4 : 0;
}

// OK needs both an idle form and a choice that SettingsOkAvailable accepts. Whatever changes one
// of these inputs has to call this method, since nothing polls it.
void TMainForm::OkActionUpdate() {
    OkAction->setEnabled(!FRunning &&
                         SettingsOkAvailable(Kind(), StdStr(edtPath->text()),
                                             StdStr(edtExPathes->text()), FCountChecked));
}

// The count is kept by steps and not recounted, so each itemChanged signal is taken as one flip of
// a check mark: with 3 checked, unchecking one gives 2. Code that changes an item's text or flags
// after construction would emit the same signal and shift the count.
void TMainForm::lstListClickCheck(QListWidgetItem* item) {
    FCountChecked += item->checkState() == Qt::Checked ? 1 : -1;
    OkActionUpdate();
}

// FRunning keeps a second run from starting while StoreSettingsAndRun is still at work, for
// example if events are processed meanwhile. The action is disabled as well, so the button shows
// it.
void TMainForm::OkActionExecute() {
    if (FRunning)
        return;
    FRunning = true;
    OkActionUpdate();
    struct TReenable {
        TMainForm* Form;
        // A destructor does this so that OK comes back even when the run throws.
        ~TReenable() {
            Form->FRunning = false;
            Form->OkActionUpdate();
        }
    };
    bool done = false;
    {
        // Destruction goes in reverse order: the cursor is restored first, then the form becomes
        // ready again. Both happen before close() below.
        TReenable reenable{this};
        TBusyCursor busy;
        done = StoreSettingsAndRun(Kind(), StdStr(edtPath->text()), StdStr(edtExPathes->text()));
    }
    if (done)
        close();
}

void TMainForm::CancelActionExecute() {
    close();
}

void TMainForm::keyPressEvent(QKeyEvent* event) {
    // "Отмена" is the cancel button: Esc presses it.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        CancelAction->trigger();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        OkAction->isEnabled()) {
        // Triggered through the action, as a click would be. When OK is disabled, Enter falls
        // through to the default handling instead.
        OkAction->trigger();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The window can always be closed, even during a run. Closed is what ends the loop in Run, so it
// has to be emitted here, whichever way the close was requested.
void TMainForm::closeEvent(QCloseEvent* event) {
    event->accept();
    emit Closed();
}

void TMainForm::Run() {
    // A run whose client environment was not prepared still has parameters.
    if (!UpdaterParams)
        TUpdaterParams::Init();
    TMainForm form;
    QEventLoop loop;
    // Connected before the window is shown. A quit() sent before exec() has no lasting effect, so
    // a close that early would not stop the loop; hence the session check just before exec().
    connect(&form, &TMainForm::Closed, &loop, &QEventLoop::quit);
    // The code-8 reaction ends the program by closing this window.
    TMainWindowScope mainWindow([&form] { form.close(); });
    form.show();
    WriteLog("Settings window shown");
    // The session may have ended before the window could be closed with the
    // others.
    if (SessionEnding())
        return;
    loop.exec();
}

void InstallQtMainForm() {
    UpdaterHooks().RunMainForm = [] { TMainForm::Run(); };
}

} // namespace cu::qt
