/*
 * Gives each listed widget its own event filter that turns Ctrl+C into the action. The key comes
 * twice: first as a shortcut override, which the filter accepts so that Qt sends it on as an
 * ordinary key press, then as that press, which triggers the action.
 */
#include "app/qt/CopyShortcut.h"

#include <QAction>
#include <QKeyEvent>
#include <QWidget>

namespace cu {

namespace {

class TCopyPreview : public QObject {
public:
    TCopyPreview(QAction* action, QObject* parent) : QObject(parent), FAction(action) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_C && key->modifiers() == Qt::ControlModifier) {
                if (event->type() == QEvent::KeyPress)
                    FAction->trigger();
                // Accepting the override would hand the key to the field's copy.
                event->accept();
                // Only the press is consumed, so the widget never copies by itself.
                return event->type() == QEvent::KeyPress;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QAction* FAction;
};

} // namespace

void PreviewCopyKey(QAction* action, std::initializer_list<QWidget*> fields) {
    for (QWidget* field : fields)
        field->installEventFilter(new TCopyPreview(action, field));
}

} // namespace cu
