/*
 * Writes message boxes to a stream as a caption, a kind in brackets and the text with its line
 * breaks normalised. Nobody is asked anything, so the answer is always IDOK.
 */
#include "app/text/TextAppMessageBox.h"

#include "uiseam/UiSlot.h"

namespace cu {

std::string TerminalLines(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            // A CR LF or LF CR pair is one break; two CRs are two.
            const char next = i + 1 < text.size() ? text[i + 1] : '\0';
            // Skips the second half of a pair: "\r\n\r\n" gives two breaks, and so does "\r\r\n",
            // where the first CR stands alone.
            if ((next == '\r' || next == '\n') && next != c)
                ++i;
            out.push_back('\n');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

int TTextAppMessageBox::Show(const std::string& caption, const std::string& text, int flags) {
    // The mask 0xF0 isolates the icon bits, so button flags do not disturb the comparison.
    const char* kind = (flags & 0xF0) == MB_ICONERROR         ? "Ошибка"
                       : (flags & 0xF0) == MB_ICONINFORMATION ? "Информация"
                                                              : "Сообщение";
    std::fprintf(FOut, "%s [%s]\n%s\n", caption.c_str(), kind, TerminalLines(text).c_str());
    // Flushed at once, so the message is out even if the stream is buffered.
    std::fflush(FOut);
    return IDOK;
}

void InstallTextAppMessage() {
    UiSlot<IAppMessageBox>::Install(std::make_shared<TTextAppMessageBox>());
}

} // namespace cu
