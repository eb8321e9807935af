#pragma once

#include <string>

namespace cu {

// Message box styles and results, with the platform's numbers (callers and
// logs speak in them).
inline constexpr int MB_OK = 0x00;
inline constexpr int MB_ICONERROR = 0x10;
inline constexpr int MB_ICONINFORMATION = 0x40;
inline constexpr int IDOK = 1;

// A modal message box with one OK button.
class IAppMessageBox {
public:
    virtual ~IAppMessageBox() = default;
    // `flags` carries the icon (MB_ICONERROR or MB_ICONINFORMATION); returns
    // the pressed button's identifier.
    virtual int Show(const std::string& caption, const std::string& text, int flags) = 0;
};

// The application's title: the caption of every message box.
void SetAppTitle(const std::string& title);
std::string AppTitle();

} // namespace cu
