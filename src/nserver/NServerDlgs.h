#pragma once

#include "nserver/NServerIntf.h"
#include "ui/ErrorDlgIntf.h"

#include <exception>
#include <vector>

namespace cu {

// The error dialog for the server layer's own types.
TNErrorDlgError ErrorDlgRecord(const ENError& e, bool canIgnore);
TNErrorDlgError ErrorDlgRecord(INServerError& e);

int32_t ShowErrorDlg(const ENError& e, bool canIgnore);
int32_t ShowErrorDlg(INServerError& e);
int32_t ShowErrorDlg(const std::vector<INServerErrorPtr>& errors);

// The message dialog for an exception: an ENError's user message and details.
void ShowExceptionDlg(const std::exception& e);

} // namespace cu
