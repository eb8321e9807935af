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
// ">>" button, and a row of buttons. Esc and the close box answer
// `cancelResult`. Returns the result of the button pressed.
int32_t ShowMessageWindow(const std::string& caption, TMessageIcon icon, const std::string& text,
                          const std::string& details, const std::vector<TMessageButton>& buttons,
                          int32_t cancelResult);

} // namespace cu::win32
