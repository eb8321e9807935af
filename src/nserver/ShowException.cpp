#include "nserver/ShowException.h"

#include "lib/NStringUtils.h"
#include "nserver/NError.h"
#include "ui/MsgDlgIntf.h"

namespace cu {

void ShowException(const std::exception& E) {
    std::string msg = E.what();
    std::string info;
    if (const auto* error = dynamic_cast<const ENError*>(&E)) {
        msg = error->Msg();
        info = error->Info();
    }
    TMsgDlg::ShowException(NormalizeLineBreaks(msg), NormalizeLineBreaks(info));
}

} // namespace cu
