#pragma once

#include "uiseam/AppMessageBox.h"

namespace cu {

// Message boxes as modal QMessageBox with one OK button.
class TQtAppMessageBox : public IAppMessageBox {
public:
    int Show(const std::string& caption, const std::string& text, int flags) override;
};

void InstallQtAppMessage();

} // namespace cu
