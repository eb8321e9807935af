#include "nserver/ShowException.h"

#include "lib/Log.h"
#include "lib/PluginInterop.h"
#include "lib/StringUtils.h"
#include "lib/XMLDom.h"
#include "nserver/ServerException.h"
#include "uiseam/MessageDialog.h"

namespace cu {

void ShowException(const std::exception& E) {
    std::string msg = E.what();
    std::string info;
    if (const auto* ole = dynamic_cast<const EOleSysError*>(&E)) {
        // A failed plug-in call may carry the server's error document as its
        // text; a text that is not one is shown as it stands.
        if (const TDOMElement root = DOMLoadXML(ole->Message, false)) {
            msg = DOMGetTagCDataText(root, "MESSAGE");
            info = DOMGetTagCDataText(root, "ALTERMSG");
        }
    } else if (const auto* error = dynamic_cast<const ENError*>(&E)) {
        msg = error->Msg();
        info = error->Info();
    }
    TMsgDlg::ShowException(NormalizeLineBreaks(msg), NormalizeLineBreaks(info));
}

void ReportException(std::exception_ptr error) noexcept {
    try {
        std::rethrow_exception(error);
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        LogException(e);
        try {
            ShowException(e);
        } catch (const std::exception& shown) {
            // No window to show it in: the log line above is all there is.
            LogException(shown);
        }
    } catch (...) {
        WriteLog("Unknown error");
    }
}

} // namespace cu
