/*
 * Shows update progress as text on standard error. Both Show and Changed end in Repaint, which
 * stays silent until Show has run, and the destructor ends the open terminal line so that later
 * output starts on a fresh one.
 */
#include "app/text/TextProgressWindow.h"

#include "platform/Process.h"
#include "uiseam/UiSlot.h"

namespace cu {
namespace {

class TTextProgFormFactory : public IProgFormFactory {
public:
    std::unique_ptr<TProgForm> CreateProgForm() override {
        return std::make_unique<TTextProgForm>(stderr, IsTerminal(2));
    }
};

} // namespace

TTextProgForm::~TTextProgForm() {
    if (FShown && FTerminal) {
        std::fputs("\n", FOut);
        std::fflush(FOut);
    }
}

std::string TTextProgForm::Line() const {
    return Caption() + ": " + StatusText();
}

void TTextProgForm::Show() {
    FShown = true;
    Repaint();
}

void TTextProgForm::Repaint() {
    if (!FShown)
        return;
    const std::string line = Line();
    if (FTerminal) {
        // The line is erased before it is written again, so a shorter status leaves no tail of a
        // longer one.
        std::fprintf(FOut, "\r\033[K%s [%d/%d]", line.c_str(), Position(), Max());
    } else {
        if (line == FLast)
            return;
        std::fprintf(FOut, "%s\n", line.c_str());
    }
    FLast = line;
    std::fflush(FOut);
}

void TTextProgForm::Changed() {
    Repaint();
}

void InstallTextProgForm() {
    UiSlot<IProgFormFactory>::Install(std::make_shared<TTextProgFormFactory>());
}

} // namespace cu
