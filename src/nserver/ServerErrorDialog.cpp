/*
 * Turns server-layer errors into the records the error dialog takes, then shows one or several and
 * returns the dialog's answer.
 */
#include "nserver/ServerErrorDialog.h"

namespace cu {

TNErrorDlgError ErrorDlgRecord(const ENError& e, bool canIgnore) {
    // A null list and an empty one both count as having no ignore parameters.
    const bool hasParams = e.IgnoreParams() && !e.IgnoreParams()->empty();
    return {e.ResponseData(), e.Msg(), e.Info(), canIgnore, hasParams};
}

// Here the error itself says whether it can be ignored; for an ENError the caller decides.
TNErrorDlgError ErrorDlgRecord(INServerError& e) {
    return {e.GetErrorXML(), e.GetMessage(), e.GetExInfo(), e.GetIgnorable(), e.HasIgnoreParams()};
}

int32_t ShowErrorDlg(const ENError& e, bool canIgnore) {
    return TNErrorDlg::ShowDlg(ErrorDlgRecord(e, canIgnore));
}

int32_t ShowErrorDlg(INServerError& e) {
    return TNErrorDlg::ShowDlg(ErrorDlgRecord(e));
}

int32_t ShowErrorDlg(const std::vector<INServerErrorPtr>& errors) {
    std::vector<TNErrorDlgError> records;
    records.reserve(errors.size());
    // Every pointer is dereferenced, so the list must not contain null entries.
    for (const auto& e : errors)
        records.push_back(ErrorDlgRecord(*e));
    return TNErrorDlg::ShowDlg(records);
}

} // namespace cu
