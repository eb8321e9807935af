/*
 * Turns error records into the content of the error dialog. One builds it from a single error,
 * while List starts from the defaults and folds each error in through Add. Both take their rows
 * from ErrorDlgRows and pass the extra information through MemoLines, and the text methods read
 * the result.
 */
#include "lib/ErrorDlgContent.h"

#include "lib/StringUtils.h"

namespace cu {

TErrorDlgContent TErrorDlgContent::One(const TNErrorDlgError& error) {
    TErrorDlgContent c;
    c.CanIgnore = error.Ignorable;
    c.CanIgnoreAll = error.HasIgnoreParams;
    const TXMLNode root = TryLoadErrorRoot(error.ResponseData);
    c.Response = root ? root.Xml() : error.ResponseData;
    c.Rows = ErrorDlgRows(error.ResponseData, error.Message, c.CanIgnore);
    c.AltMsg = MemoLines(error.ExInfo);
    return c;
}

TErrorDlgContent TErrorDlgContent::List(const std::vector<TNErrorDlgError>& errors) {
    TErrorDlgContent c;
    for (const TNErrorDlgError& e : errors)
        c.Add(e);
    return c;
}

void TErrorDlgContent::Add(const TNErrorDlgError& error) {
    // Starting from true, one error that may not be ignored clears this for good.
    CanIgnore = CanIgnore && error.Ignorable;
    CanIgnoreAll = CanIgnoreAll || error.HasIgnoreParams;
    if (const TXMLNode root = TryLoadErrorRoot(error.ResponseData))
        Response += (Response.empty() ? "" : "\r\n") + root.Xml();
    for (TErrorDlgRow& row : ErrorDlgRows(error.ResponseData, error.Message, error.Ignorable))
        Rows.push_back(std::move(row));
    // AltMsg already ends with a line break, so the new text starts its own line; splitting again
    // leaves the earlier lines unchanged.
    AltMsg = MemoLines(AltMsg + error.ExInfo);
}

std::string TErrorDlgContent::ErrorsText() const {
    std::string text;
    for (const TErrorDlgRow& row : Rows)
        AppendDelimited(text, row.Msg, "\r\r");
    return text;
}

std::string TErrorDlgContent::CopyText() const {
    return ErrorsText() + "\r\r" + AltMsg;
}

std::string MemoLines(const std::string& text) {
    std::string out;
    std::string line;
    bool open = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            out += line + "\r\n";
            line.clear();
            open = false;
            // CR LF is one break: "a\r\n\nb" gives "a", an empty line and "b".
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            line += c;
            open = true;
        }
    }
    if (open)
        out += line + "\r\n";
    return out;
}

} // namespace cu
