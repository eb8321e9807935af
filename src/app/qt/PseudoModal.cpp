/*
 * Refuses mouse presses on diverted top-level windows while another form is active. DivertWindows
 * puts one filter on each native window and pushes the form onto a shared stack; at every press
 * the filter asks that stack which form is active. RestoreWindows undoes both, so it needs the
 * list that DivertWindows returned for the same form.
 */
#include "app/qt/PseudoModal.h"

#include "app/qt/QtWindows.h"

#include <QApplication>
#include <QEvent>
#include <QWindow>

namespace cu {

namespace {

const char* const kWndProc = "WndProc";
const char* const kUpdateCount = "UpdateCount";

// Forms whose pseudo-modal state is open, outermost first.
TWindowList& OpenForms() {
    static TWindowList forms;
    return forms;
}

QWidget* ActiveForm() {
    const TWindowList& forms = OpenForms();
    // The search runs from the innermost form outwards. With A and B open and B hidden, A is the
    // active form.
    for (auto it = forms.rbegin(); it != forms.rend(); ++it)
        if (*it && (*it)->isVisible())
            return *it;
    return nullptr;
}

// Sits on the native window so it sees a click before any child widget does.
class TPseudoModalFilter : public QObject {
public:
    explicit TPseudoModalFilter(QWidget* window) : QObject(window), FWindow(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::NonClientAreaMouseButtonDblClick: {
            QWidget* active = ActiveForm();
            // Clears the flag too, in case the release of an earlier refused press never arrived
            // here.
            if (!active || active == FWindow) {
                FSwallowRelease = false;
                return QObject::eventFilter(watched, event);
            }
            FSwallowRelease = true;
            DrawAttention(active);
            return true;
        }
        case QEvent::MouseButtonRelease:
        case QEvent::NonClientAreaMouseButtonRelease:
            // The release after a refused press is swallowed as well, so the window sees no
            // release without its press.
            if (FSwallowRelease) {
                FSwallowRelease = false;
                return true;
            }
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* FWindow;
    bool FSwallowRelease = false;
};

void Divert(QWidget* window) {
    // A nested state only raises the count: 1 becomes 2, the inner Restore brings it back to 1,
    // and the outer one removes the filter.
    if (window->property(kWndProc).isValid()) {
        window->setProperty(kUpdateCount, window->property(kUpdateCount).toInt() + 1);
        return;
    }
    auto* created = new TPseudoModalFilter(window);
    // Needs an existing native window, which DivertWindows checks beforehand.
    window->windowHandle()->installEventFilter(created);
    window->setProperty(kWndProc, QVariant::fromValue<QObject*>(created));
    window->setProperty(kUpdateCount, 1);
}

void Restore(QWidget* window) {
    const QVariant stored = window->property(kWndProc);
    if (!stored.isValid())
        return;
    const int count = window->property(kUpdateCount).toInt();
    if (count > 1) {
        window->setProperty(kUpdateCount, count - 1);
        return;
    }
    // Destroying a filter object also uninstalls it. The invalid values below remove both
    // properties, so the next Divert starts afresh.
    delete stored.value<QObject*>();
    window->setProperty(kWndProc, QVariant());
    window->setProperty(kUpdateCount, QVariant());
}

} // namespace

TWindowList DivertWindows(QWidget* form, bool divertSelf) {
    TWindowList list;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if ((window == form && !divertSelf) || !window->isVisible() || !window->windowHandle())
            continue;
        Divert(window);
        list.insert(list.begin(), QPointer<QWidget>(window));
    }
    OpenForms().push_back(QPointer<QWidget>(form));
    return list;
}

void RestoreWindows(QWidget* form, TWindowList& list) {
    for (const QPointer<QWidget>& window : list)
        if (window)
            Restore(window);
    list.clear();
    TWindowList& forms = OpenForms();
    // Entries of destroyed forms are dropped along with this one.
    std::erase_if(forms, [form](const QPointer<QWidget>& f) { return !f || f == form; });
}

} // namespace cu
