/*
 * Asks questions on the terminal and settles them without the user when no answer can be had. Ask
 * and AskLine first check that input is a terminal and that the session goes on, then read through
 * ReadAnswer, whose empty optional means that no line came. In both cases Ask returns the caller's
 * fallback, AskLine returns none, and the log records it.
 */
#include "app/text/TextQuestion.h"

#include "app/text/TextAppMessageBox.h"
#include "lib/Log.h"
#include "platform/Process.h"
#include "platform/SessionEnd.h"
#include "platform/TextCase.h"

namespace cu {
namespace {

// Why a question got no typed answer, for the log.
std::string NoAnswerReason() {
    return SessionEnding() ? "The session ends at" : "Input ended at";
}

} // namespace

TTextConsole TTextConsole::Standard() {
    return {stdin, stderr, IsTerminal(0)};
}

void TTextConsole::Print(const std::string& text) const {
    std::fprintf(Out, "%s\n", TerminalLines(text).c_str());
    std::fflush(Out);
}

std::optional<std::string> TTextConsole::ReadAnswer(const std::string& prompt) const {
    std::fprintf(Out, "%s: ", TerminalLines(prompt).c_str());
    std::fflush(Out);
    // Read from the descriptor, not the stream: a wait that the end of the
    // session interrupts must not leave typed text in a stream buffer.
    std::string line;
    if (!ReadInputLine(fileno(In), line)) {
        std::fputs("\n", Out);
        std::fflush(Out);
        return std::nullopt;
    }
    // Trailing spaces go, so "2 " still picks the second option, and a line of spaces alone counts
    // as empty.
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

size_t TTextConsole::Ask(const std::string& what, const std::vector<std::string>& options,
                         size_t fallback) const {
    // `fallback` must be a valid index even here, since the option's text goes into the log.
    if (!Interactive || SessionEnding()) {
        WriteLog(std::string(SessionEnding() ? "The session ends: \"" : "No terminal to ask \"") +
                 what + "\": answered \"" + options[fallback] + "\"");
        return fallback;
    }
    // The prompt shows the options alone, as in "1) OK  2) Отмена: "; `what` is used just for the
    // log.
    for (;;) {
        std::string prompt;
        for (size_t i = 0; i < options.size(); ++i)
            prompt += (i ? "  " : "") + std::to_string(i + 1) + ") " + options[i];
        const std::optional<std::string> answer = ReadAnswer(prompt);
        if (!answer) {
            WriteLog(NoAnswerReason() + " \"" + what + "\": answered \"" + options[fallback] +
                     "\"");
            return fallback;
        }
        // The first match wins, and an answer that matches nothing brings the prompt again.
        for (size_t i = 0; i < options.size(); ++i)
            if (*answer == std::to_string(i + 1) || SameText(*answer, options[i]))
                return i;
    }
}

std::optional<std::string> TTextConsole::AskLine(const std::string& what) const {
    if (!Interactive || SessionEnding()) {
        WriteLog("No answer to \"" + what + "\": nothing changed");
        return std::nullopt;
    }
    std::optional<std::string> answer = ReadAnswer(what);
    if (!answer)
        WriteLog(NoAnswerReason() + " \"" + what + "\": nothing changed");
    return answer;
}

} // namespace cu
