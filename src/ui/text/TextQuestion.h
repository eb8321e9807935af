#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace cu {

// Where the text dialogs write and read. A question is asked only when
// `Interactive` (standard input is a terminal); otherwise the answer that
// changes nothing is taken and the log says so.
struct TTextConsole {
    std::FILE* In = stdin;
    std::FILE* Out = stderr;
    bool Interactive = false;

    static TTextConsole Standard();

    void Print(const std::string& text) const;
    // The index of the chosen option; `fallback` without a terminal or when
    // the input ends. The options are offered numbered; a number or an
    // option's text (any letter case) answers.
    size_t Ask(const std::string& what, const std::vector<std::string>& options,
               size_t fallback) const;
};

} // namespace cu
