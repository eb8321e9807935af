#pragma once

#include "uiseam/AppMessageBox.h"

#include <cstdio>

namespace cu {

// Message boxes as text on a stream (standard error by default).
class TTextAppMessageBox : public IAppMessageBox {
public:
    explicit TTextAppMessageBox(std::FILE* out = stderr) : FOut(out) {}
    int Show(const std::string& caption, const std::string& text, int flags) override;

private:
    std::FILE* FOut;
};

void InstallTextAppMessage();

// Line breaks of message texts ("\r\n", "\n\r", lone "\r") as terminal lines.
std::string TerminalLines(const std::string& text);

} // namespace cu
