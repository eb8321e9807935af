#include "ui/ErrorDlgIntf.h"

#include "platform/Exception.h"

#include <memory>
#include <mutex>

namespace cu {
namespace {

std::mutex ViewLock;
std::shared_ptr<INErrorDlgView> View;

std::shared_ptr<INErrorDlgView> CurrentView() {
    std::lock_guard<std::mutex> g(ViewLock);
    if (!View)
        throw Exception("No user interface is installed for the error dialog");
    return View;
}

} // namespace

void SetErrorDlgView(std::shared_ptr<INErrorDlgView> view) {
    std::lock_guard<std::mutex> g(ViewLock);
    View = std::move(view);
}

int32_t TNErrorDlg::ShowDlg(const TNErrorDlgError& error) {
    return CurrentView()->ShowOne(error);
}

int32_t TNErrorDlg::ShowDlg(const std::vector<TNErrorDlgError>& errors) {
    if (errors.empty())
        return ErrorDlgNothing;
    return CurrentView()->ShowList(errors);
}

std::string TNErrorDlg::Title(bool canIgnore) {
    return canIgnore ? "Ошибки при выполнении операции. Игнорировать?"
                     : "Ошибки при выполнении операции.";
}

} // namespace cu
