#include "nserver/ShowException.h"

#include "nserver/NError.h"
#include "ui/MsgDlgIntf.h"

namespace cu {

void ShowException(const std::exception& E) {
    if (const auto* error = dynamic_cast<const ENError*>(&E)) {
        TMsgDlg::ShowException(error->Msg(), error->Info());
        return;
    }
    TMsgDlg::ShowException(E.what(), "");
}

} // namespace cu
