#pragma once

#include "uiseam/ProgressWindow.h"

#include <cstdio>

namespace cu {

// The progress window as text: one line rewritten in place on a terminal;
// elsewhere (a log, a pipe) a plain line whenever the caption or status
// changes, so repeated steps do not flood it.
class TTextProgForm : public TProgForm {
public:
    TTextProgForm(std::FILE* out, bool terminal) : FOut(out), FTerminal(terminal) {}
    ~TTextProgForm() override;

    void Show() override;
    void Repaint() override;

protected:
    void Changed() override;

private:
    std::string Line() const;

    std::FILE* FOut;
    bool FTerminal;
    bool FShown = false;
    std::string FLast;
};

void InstallTextProgForm();

} // namespace cu
