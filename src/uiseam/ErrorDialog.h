#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cu {

// Results of the error dialog.
inline constexpr int32_t ErrorDlgNothing = 0;   // empty list: nothing shown
inline constexpr int32_t ErrorDlgNo = 2;        // "Нет", "OK", Esc or the close box
inline constexpr int32_t ErrorDlgYes = 6;       // "Да": ignore these errors
inline constexpr int32_t ErrorDlgYesToAll = 14; // "Да для всех"

// One error as the dialog shows it; the server layer fills it from its
// exception or error objects.
struct TNErrorDlgError {
    std::string ResponseData; // the server's answer (error XML or raw text)
    std::string Message;
    std::string ExInfo;
    bool Ignorable = false;       // for one error: the dialog may offer "Да"
    bool HasIgnoreParams = false; // offers "Да для всех"
};

// What an implementation of the dialog provides; installed through
// UiSlot<INErrorDlgView>.
class INErrorDlgView {
public:
    virtual ~INErrorDlgView() = default;
    // One error: the dialog filled by its single-error initialisation.
    virtual int32_t ShowOne(const TNErrorDlgError& error) = 0;
    // Several errors added one by one; never called with an empty list.
    virtual int32_t ShowList(const std::vector<TNErrorDlgError>& errors) = 0;
};

class TNErrorDlg {
public:
    static int32_t ShowDlg(const TNErrorDlgError& error);
    static int32_t ShowDlg(const std::vector<TNErrorDlgError>& errors);

    // The title line for the given state of the dialog.
    static std::string Title(bool canIgnore);
};

} // namespace cu
