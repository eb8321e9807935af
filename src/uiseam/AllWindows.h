#pragma once

namespace cu {

// What a user interface does when the user's session ends: it closes every
// window it shows, modal ones included, so that every wait on a window
// returns. Installed through UiSlot<IAllWindows>.
class IAllWindows {
public:
    virtual ~IAllWindows() = default;
    virtual void CloseAll() = 0;
};

// Closes every window through the installed interface; nothing when none is
// installed (the terminal's windows end with their questions). Main thread.
void CloseAllWindows();

} // namespace cu
