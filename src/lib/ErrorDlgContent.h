#pragma once

#include "lib/ErrorDlgRows.h"
#include "uiseam/ErrorDialog.h"

#include <string>
#include <vector>

namespace cu {

// What the error dialog shows, whichever user interface draws it: whether
// the errors may be let pass, the rows of its list, the extra information
// and the server's answer, filled as the dialog is.
struct TErrorDlgContent {
    bool CanIgnore = true;
    bool CanIgnoreAll = false;
    std::vector<TErrorDlgRow> Rows;
    // The extra information as lines, each ending with CR LF.
    std::string AltMsg;
    // The server's answer: re-serialised when it is XML.
    std::string Response;

    // One error, its answer shown as it came when it is not XML.
    static TErrorDlgContent One(const TNErrorDlgError& error);
    // The errors of a list, added one by one: the dialog may let them pass
    // only when every one may be, and offers "Да для всех" when any has
    // ignore parameters; answers that are not XML are left out.
    static TErrorDlgContent List(const std::vector<TNErrorDlgError>& errors);
    void Add(const TNErrorDlgError& error);

    // The messages of all rows, separated by two CRs, empty ones skipped.
    std::string ErrorsText() const;
    // What Ctrl+C copies: the messages, two CRs, the extra information.
    std::string CopyText() const;
};

// A text as the lines of a memo: CR LF, CR and LF each end a line, a break at
// the very end opens no empty line; every line then ends with CR LF.
std::string MemoLines(const std::string& text);

} // namespace cu
