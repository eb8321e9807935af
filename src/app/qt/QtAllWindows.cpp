#include "app/qt/QtAllWindows.h"

#include "uiseam/AllWindows.h"
#include "uiseam/UiSlot.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QWidget>

namespace cu {
namespace {

class TQtAllWindows : public IAllWindows {
public:
    void CloseAll() override {
        // Guarded: closing one window may delete another.
        QList<QPointer<QWidget>> windows;
        for (QWidget* w : QApplication::topLevelWidgets())
            windows.append(w);
        for (const QPointer<QWidget>& w : windows) {
            if (!w || !w->isVisible())
                continue;
            // A dialog's rejection ends its modal loop even where its close
            // box only records an answer; other windows close.
            if (auto* dialog = qobject_cast<QDialog*>(w.data()))
                dialog->reject();
            else
                w->close();
        }
    }
};

} // namespace

void InstallQtAllWindows() {
    UiSlot<IAllWindows>::Install(std::make_shared<TQtAllWindows>());
}

} // namespace cu
