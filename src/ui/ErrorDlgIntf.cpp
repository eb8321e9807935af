/*
 * Passes errors to the dialog view in the slot and returns its answer.
 */
#include "ui/ErrorDlgIntf.h"

#include "ui/UiSlot.h"

namespace cu {
namespace {

std::shared_ptr<INErrorDlgView> CurrentView() {
    return UiSlot<INErrorDlgView>::Get();
}

} // namespace

int32_t TNErrorDlg::ShowDlg(const TNErrorDlgError& error) {
    return CurrentView()->ShowOne(error);
}

int32_t TNErrorDlg::ShowDlg(const std::vector<TNErrorDlgError>& errors) {
    // Returned before the slot is looked up, so an empty list needs no view installed.
    if (errors.empty())
        return ErrorDlgNothing;
    return CurrentView()->ShowList(errors);
}

std::string TNErrorDlg::Title(bool canIgnore) {
    return canIgnore ? "Ошибки при выполнении операции. Игнорировать?"
                     : "Ошибки при выполнении операции.";
}

} // namespace cu
