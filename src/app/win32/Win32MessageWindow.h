#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cu::win32 {

// One button of a message window: its caption and the result it answers.
struct TMessageButton {
    std::string Caption;
    int32_t Result = 0;
};

enum class TMessageIcon { None, Warning, Error, Information, Question };

// A modal message window: icon, text, an optional details text behind a
// ">>" button, and a row of buttons. It sounds the system sound of its icon,
// is never taller than the screen (a long text scrolls), and Ctrl+C puts
// `copyText` on the clipboard. Esc and the close box answer `cancelResult`.
// Returns the result of the button pressed.
int32_t ShowMessageWindow(const std::string& caption, TMessageIcon icon, const std::string& text,
                          const std::string& details, const std::vector<TMessageButton>& buttons,
                          int32_t cancelResult, const std::string& copyText);

// What Ctrl+C copies from the system's standard message box: the caption,
// the text and the buttons between dashed lines.
std::string StandardCopyText(const std::string& caption, const std::string& text,
                             const std::vector<TMessageButton>& buttons);

} // namespace cu::win32
