#pragma once

#include "lib/XMLNode.h"

#include <string>
#include <vector>

namespace cu {

// One row of the error dialog's list: the message shown and its flags (bit 0:
// the error may be let pass, shown with the warning mark).
struct TErrorDlgRow {
    std::string Msg;
    int Flags = 0;
};

// The root of a server answer when it is XML; nil for any other text.
TXMLNode TryLoadErrorRoot(const std::string& responseData);

// The rows one error adds: one per element of the "ERROR-LIST" of its answer
// (its "MESSAGE" and "flags"), when the answer is XML holding that list;
// otherwise one row with `message`, flagged when `ignorable`.
std::vector<TErrorDlgRow> ErrorDlgRows(const std::string& responseData, const std::string& message,
                                       bool ignorable);

} // namespace cu
