#pragma once

#include <string>
#include <string_view>

namespace cu {

// A file mask prepared once for matching many names: folded to lower case,
// with the common forms ("*.*", a plain name, "*" and a plain ending)
// matched without the general walk.
class TFileMask {
public:
    explicit TFileMask(std::string_view mask);
    bool Matches(std::string_view name) const;
    bool Empty() const { return FEmpty; }

private:
    enum TKind { mkAll, mkLiteral, mkEnding, mkGeneral };
    TKind FKind = mkGeneral;
    bool FEmpty = false;
    std::string FFolded; // the whole mask; for mkEnding the text after "*"
};

// Whether a file name matches a file mask as the Windows file dialogs know
// them: "*" any run of characters, "?" exactly one character, "[abc]",
// "[a-z]" and "[!a-z]" one character of (or not of) a set; letter case is
// ignored, Cyrillic included. "*.*" matches every name, also one without a
// dot. Names and masks are UTF-8; one "?" stands for one code point.
bool MatchesMask(std::string_view name, std::string_view mask);

} // namespace cu
