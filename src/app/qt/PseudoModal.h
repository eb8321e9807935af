#pragma once

#include <QPointer>
#include <QWidget>

#include <vector>

namespace cu {

// A pseudo-modal state keeps the program's other top-level windows enabled
// (they repaint and update) but refuses to let the mouse bring them forward.
// Each diverted window counts the states that hold it in its property
// "UpdateCount"; its property "WndProc" holds the diverting filter. A window is
// given back only when the outermost state ends.
using TWindowList = std::vector<QPointer<QWidget>>;

// Begins the state of `form`: diverts every visible top-level window (`form`
// itself only when `divertSelf`) and returns them, newest first. A refused
// click draws attention to the innermost visible form of the open states.
TWindowList DivertWindows(QWidget* form, bool divertSelf);

// Ends the state of `form`: gives back its windows; windows destroyed
// meanwhile are skipped.
void RestoreWindows(QWidget* form, TWindowList& list);

} // namespace cu
