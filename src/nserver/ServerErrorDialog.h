#pragma once

#include "nserver/SessionInterfaces.h"
#include "uiseam/ErrorDialog.h"

#include <vector>

namespace cu {

// The error dialog for the server layer's own types.
TNErrorDlgError ErrorDlgRecord(const ENError& e, bool canIgnore);
TNErrorDlgError ErrorDlgRecord(INServerError& e);

int32_t ShowErrorDlg(const ENError& e, bool canIgnore);
int32_t ShowErrorDlg(INServerError& e);
int32_t ShowErrorDlg(const std::vector<INServerErrorPtr>& errors);

} // namespace cu
