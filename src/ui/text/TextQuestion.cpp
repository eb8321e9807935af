/*
 * Prints dialog text and reads answers, asking again until one matches an option. When no answer
 * can come, it logs the question and takes the caller's fallback.
 */
#include "ui/text/TextQuestion.h"

#include "lib/Log.h"
#include "platform/Process.h"
#include "platform/TextCase.h"
#include "ui/text/TextAppMessage.h"

namespace cu {
namespace {

std::string ReadLine(std::FILE* in, bool& ended) {
    std::string line;
    int c;
    while ((c = std::fgetc(in)) != EOF && c != '\n')
        line.push_back(static_cast<char>(c));
    // A last line without a line break still counts: "2" followed by the end of input is the
    // answer "2". Only an end with nothing read sets `ended`.
    ended = c == EOF && line.empty();
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}

} // namespace

TTextConsole TTextConsole::Standard() {
    return {stdin, stderr, IsTerminal(0)};
}

void TTextConsole::Print(const std::string& text) const {
    std::fprintf(Out, "%s\n", TerminalLines(text).c_str());
    std::fflush(Out);
}

size_t TTextConsole::Ask(const std::string& what, const std::vector<std::string>& options,
                         size_t fallback) const {
    // The fallback must be a valid index into `options`, since its text is logged.
    if (!Interactive) {
        WriteLog("No terminal to ask \"" + what + "\": answered \"" + options[fallback] + "\"");
        return fallback;
    }
    for (;;) {
        std::string prompt;
        for (size_t i = 0; i < options.size(); ++i)
            prompt += (i ? "  " : "") + std::to_string(i + 1) + ") " + options[i];
        std::fprintf(Out, "%s: ", prompt.c_str());
        std::fflush(Out);
        bool ended = false;
        const std::string answer = ReadLine(In, ended);
        if (ended) {
            WriteLog("Input ended at \"" + what + "\": answered \"" + options[fallback] + "\"");
            return fallback;
        }
        // Numbers start at 1, so "2" returns index 1. Anything unmatched, a blank line included,
        // brings the prompt back.
        for (size_t i = 0; i < options.size(); ++i)
            if (answer == std::to_string(i + 1) || SameText(answer, options[i]))
                return i;
    }
}

} // namespace cu
