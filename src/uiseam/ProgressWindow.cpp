#include "uiseam/ProgressWindow.h"

#include "platform/Exception.h"
#include "platform/MainLoop.h"
#include "platform/SessionEnd.h"
#include "uiseam/UiSlot.h"

#include <algorithm>

namespace cu {

std::unique_ptr<TProgForm> TProgForm::Create() {
    return UiSlot<IProgFormFactory>::Get()->CreateProgForm();
}

void TProgForm::SetCaption(const std::string& caption) {
    FCaption = caption;
    Changed();
}

void TProgForm::SetStatusText(const std::string& text) {
    FStatusText = text;
    Changed();
}

void TProgForm::SetMax(int max) {
    FMax = std::max(0, max);
    FPosition = std::min(FPosition, FMax);
    Changed();
}

void TProgForm::SetStep(int step) {
    FStep = step;
}

void TProgForm::SetPosition(int position) {
    FPosition = std::clamp(position, 0, FMax);
    Changed();
}

void TProgForm::SetStatus(const std::string& value) {
    FPosition = std::clamp(FPosition + FStep, 0, FMax);
    FStatusText = value;
    Changed();
    MainLoop().pump();
    // Each step is where a long operation learns that the session ends: it
    // stops there, and its closing steps (a rollback, say) run as it unwinds.
    if (SessionEnding())
        Abort();
}

} // namespace cu
