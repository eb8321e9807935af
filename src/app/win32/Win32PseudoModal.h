#pragma once

#include <windows.h>

#include <vector>

namespace cu::win32 {

// The pseudo-modal state of a window: the other visible top-level windows of
// the thread keep painting and working, but the user's mouse cannot bring
// them forward; a click on one draws the eye to the window instead. Each
// diverted window counts the states that hold it (its "UpdateCount"
// property), so nested states of several windows restore it only when the
// outermost ends.

// Diverts the thread's other visible top-level windows (`form` too when
// `divertSelf`) and makes `form` the one the eye is drawn to. Returns the
// diverted windows, for RestoreWindows.
std::vector<HWND> DivertWindows(HWND form, bool divertSelf);

// Ends the state `DivertWindows` began for `form`; windows destroyed in the
// meantime are skipped. Empties the list.
void RestoreWindows(HWND form, std::vector<HWND>& list);

// Four flashes of the caption, 75 ms each, and the default beep.
void DrawAttention(HWND window);

} // namespace cu::win32
