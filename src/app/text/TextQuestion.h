#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace cu {

// Where the text dialogs write and read. A question is asked only when
// `Interactive` (standard input is a terminal); otherwise, at the end of the
// input, and once the session ends, the answer that changes nothing is taken
// and the log says so.
struct TTextConsole {
    std::FILE* In = stdin;
    std::FILE* Out = stderr;
    bool Interactive = false;

    static TTextConsole Standard();

    void Print(const std::string& text) const;
    // The index of the chosen option; `fallback` when no answer can be had.
    // The options are offered numbered; a number or an option's text (any
    // letter case) answers.
    size_t Ask(const std::string& what, const std::vector<std::string>& options,
               size_t fallback) const;
    // A line typed in answer to `what`; none when no answer can be had.
    std::optional<std::string> AskLine(const std::string& what) const;

private:
    std::optional<std::string> ReadAnswer(const std::string& prompt) const;
};

} // namespace cu
