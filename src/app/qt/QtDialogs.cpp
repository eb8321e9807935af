/*
 * Connects the program's message, error and status interfaces to Qt windows by installing one
 * object in each interface's slot. The message and error views keep no state: they pass a call to
 * a dialog and hand back its result code. The toolkit's translation is loaded first, before any of
 * these views can be reached through its slot.
 */
#include "app/qt/QtDialogs.h"

#include "app/qt/QtErrorDialog.h"
#include "app/qt/QtJobStatusWindow.h"
#include "app/qt/QtMessageDialog.h"
#include "app/qt/QtText.h"
#include "app/qt/QtWindows.h"
#include "uiseam/UiSlot.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

namespace cu {

namespace {

class TQtMsgDlgView : public IMsgDlgView {
public:
    int32_t ShowMsgDlg(TMsgDlgType type, const std::string& msg, const std::string& info,
                       TMsgDlgButtons buttons) override {
        return qt::TMsgDlg::ShowDlg(type, QStr(msg), QStr(info), buttons);
    }

    // The toolkit's standard message box; its button texts are the toolkit's.
    int32_t MessageDlg(const std::string& msg, TMsgDlgType type, TMsgDlgButtons buttons) override {
        QMessageBox box(TypeIcon(type), ApplicationTitle(), QStr(msg));
        // Indexed by button kind, so the order must follow TMsgDlgBtn. NoButton marks the kind
        // that has no standard Qt button and gets its own caption below.
        static const QMessageBox::StandardButton standard[] = {
            QMessageBox::Yes,     QMessageBox::No,       QMessageBox::Ok,     QMessageBox::Cancel,
            QMessageBox::Abort,   QMessageBox::Retry,    QMessageBox::Ignore, QMessageBox::NoButton,
            QMessageBox::NoToAll, QMessageBox::YesToAll, QMessageBox::Help,   QMessageBox::Close};
        for (uint32_t kind = mbYes; kind <= mbClose; ++kind) {
            if ((buttons & Btn(TMsgDlgBtn(kind))) == 0)
                continue;
            QAbstractButton* button =
                standard[kind] != QMessageBox::NoButton
                    ? box.addButton(standard[kind])
                    : box.addButton(QStringLiteral("Все"), QMessageBox::AcceptRole);
            // The kind travels with the button, so a click can be mapped back to a result even for
            // the button that is not a standard one.
            button->setProperty("kind", kind);
        }
        box.exec();
        QAbstractButton* clicked = box.clickedButton();
        // No button is recorded when the box ended without one; that counts as cancel.
        if (!clicked)
            return mrCancel;
        return StandardButtonResult(TMsgDlgBtn(clicked->property("kind").toUInt()));
    }
};

class TQtErrorDlgView : public INErrorDlgView {
public:
    int32_t ShowOne(const TNErrorDlgError& error) override {
        return qt::TNErrorDlg::ShowOne(error);
    }
    int32_t ShowList(const std::vector<TNErrorDlgError>& errors) override {
        return qt::TNErrorDlg::ShowList(errors);
    }
};

// The toolkit's own texts (standard buttons, edit menus) in Russian.
void LoadToolkitTranslation() {
    static bool loaded = false;
    if (loaded)
        return;
    // Set before the attempt, so a failed load is not tried again.
    loaded = true;
    // An installed translator must outlive its use, hence the application as parent; one that
    // fails to load is deleted at once.
    auto* translator = new QTranslator(qApp);
    if (translator->load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

class TQtStatusFormFactory : public IStatusFormFactory {
public:
    std::shared_ptr<IStatusForm> CreateStatusForm(int32_t flags) override {
        // Every request gets an adapter of its own, kept alive by whoever holds the pointer.
        return std::make_shared<TStatusFormAdapter>(flags);
    }
};

} // namespace

void InstallQtDialogs() {
    LoadToolkitTranslation();
    UiSlot<IMsgDlgView>::Install(std::make_shared<TQtMsgDlgView>());
    UiSlot<INErrorDlgView>::Install(std::make_shared<TQtErrorDlgView>());
    UiSlot<IStatusFormFactory>::Install(std::make_shared<TQtStatusFormFactory>());
}

} // namespace cu
