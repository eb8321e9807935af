#pragma once

#include <exception>

namespace cu {

// Shows an exception in the error message dialog: an ENError's message for
// the user and its extra information behind ">>"; for a failed plug-in call
// whose text is a server error document, its MESSAGE and ALTERMSG; any
// other exception's message alone. The dialog's answer is of no interest.
void ShowException(const std::exception& E);

// The report of an exception that nothing else handled (one that escaped a
// call posted to the main thread, say): the silent abort says nothing;
// anything else is logged and shown with ShowException. Never raises.
void ReportException(std::exception_ptr error) noexcept;

} // namespace cu
