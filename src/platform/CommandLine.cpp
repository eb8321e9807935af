/*
 * Splits a parameter string into arguments and quotes single arguments so that they survive the
 * split.
 */
#include "platform/CommandLine.h"

namespace cu {
namespace {

bool IsSeparator(char c) {
    // The cast keeps UTF-8 bytes from 0x80 up from comparing as negative, which would make them
    // separators.
    return static_cast<unsigned char>(c) <= ' ';
}

} // namespace

std::vector<std::string> SplitCommandLine(std::string_view line) {
    std::vector<std::string> args;
    size_t i = 0;
    while (true) {
        while (i < line.size() && IsSeparator(line[i]))
            ++i;
        if (i >= line.size())
            break;
        std::string arg;
        bool quoted = false;
        for (; i < line.size(); ++i) {
            const char c = line[i];
            // Quotes may open and close inside an argument: a"b c"d gives "ab cd". An unclosed
            // quote runs to the end of the line.
            if (c == '"') {
                if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                    arg.push_back('"');
                    ++i;
                } else {
                    quoted = !quoted;
                }
            } else if (!quoted && IsSeparator(c)) {
                break;
            } else {
                arg.push_back(c);
            }
        }
        // Pushed even when empty, so "" yields an empty argument.
        args.push_back(std::move(arg));
    }
    return args;
}

std::string QuoteArgument(std::string_view arg) {
    // An empty argument needs quotes, or the split would lose it.
    bool needs = arg.empty();
    for (char c : arg)
        needs = needs || c == '"' || IsSeparator(c);
    if (!needs)
        return std::string(arg);
    std::string out = "\"";
    for (char c : arg) {
        if (c == '"')
            out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

} // namespace cu
