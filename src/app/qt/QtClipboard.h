#pragma once

#include <QString>

namespace cu {

// The program's one way onto the clipboard. This platform's clipboard has no
// locale tag to set, so the text goes out as UTF-8 text, which keeps
// Cyrillic intact for every reader.
class TNClipboard {
public:
    static void SetText(const QString& text);
    static QString Text();
};

} // namespace cu
