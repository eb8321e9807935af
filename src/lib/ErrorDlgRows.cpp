/*
 * Turns a server answer into rows for the error list. Parsing failures become a null node, so a
 * caller tests the node and needs no handler of its own.
 */
#include "lib/ErrorDlgRows.h"

#include "lib/StringUtils.h"
#include "lib/XMLLookup.h"

namespace cu {

TXMLNode TryLoadErrorRoot(const std::string& responseData) {
    if (responseData.empty())
        return {};
    try {
        return XMLLoadRoot(responseData);
    } catch (const std::exception&) {
        // Not XML: the answer is shown as it stands.
        return {};
    }
}

std::vector<TErrorDlgRow> ErrorDlgRows(const std::string& responseData, const std::string& message,
                                       bool ignorable) {
    TXMLNode list;
    const TXMLNode root = TryLoadErrorRoot(responseData);
    // The fallback covers a missing list only; a list without elements gives no rows, and
    // `message` is not used.
    if (!root || !XMLFindChild(root, "ERROR-LIST", list))
        return {{message, ignorable ? 1 : 0}};
    std::vector<TErrorDlgRow> rows;
    for (const TXMLNode& child : list.ChildNodes()) {
        if (!child.IsElement())
            continue;
        int flags = 0;
        // Each child has its own handler, so a bad flag leaves 0 and the row is still added.
        try {
            flags = VarToInt(child.Attribute("flags"));
        } catch (const std::exception&) {
            // A flag that is no number marks nothing.
        }
        const Variant text = XMLGetChildCData(child, "MESSAGE");
        rows.push_back({text.IsNull() ? std::string() : text.AsString(), flags});
    }
    return rows;
}

} // namespace cu
