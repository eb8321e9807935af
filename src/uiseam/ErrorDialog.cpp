#include "uiseam/ErrorDialog.h"

#include "platform/SessionEnd.h"
#include "uiseam/UiSlot.h"

namespace cu {
namespace {

std::shared_ptr<INErrorDlgView> CurrentView() {
    return UiSlot<INErrorDlgView>::Get();
}

// Once the session ends nothing is shown, and a dialog it closed lets no
// error pass.
template <class Show> int32_t ShowUnlessEnding(Show show) {
    if (SessionEnding())
        return ErrorDlgNo;
    const int32_t result = show();
    return SessionEnding() ? ErrorDlgNo : result;
}

} // namespace

int32_t TNErrorDlg::ShowDlg(const TNErrorDlgError& error) {
    return ShowUnlessEnding([&] { return CurrentView()->ShowOne(error); });
}

int32_t TNErrorDlg::ShowDlg(const std::vector<TNErrorDlgError>& errors) {
    if (errors.empty())
        return ErrorDlgNothing;
    return ShowUnlessEnding([&] { return CurrentView()->ShowList(errors); });
}

std::string TNErrorDlg::Title(bool canIgnore) {
    return canIgnore ? "Ошибки при выполнении операции. Игнорировать?"
                     : "Ошибки при выполнении операции.";
}

} // namespace cu
