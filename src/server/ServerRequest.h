#pragma once

#include "platform/TextCase.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace cu {

// A request refused at the HTTP level, before any task is looked at.
struct EHttpRefusal {
    int Status; // 400, 404, 405 or 413
    std::string Text;
};

using TFields = std::map<std::string, std::string, TextLess>;

// The whole body, at most `limit` bytes; `length` is the announced
// Content-Length, if any. `progress` learns every chunk's size as it
// arrives, so a watchdog can tell a slow sender from a stalled one.
std::string ReadRequestBody(std::istream& in, std::optional<uint64_t> length, size_t limit,
                            const std::function<void(size_t)>& progress = {});

// Fields of an "application/x-www-form-urlencoded" body; the first of a
// repeated name wins. Raises `EHttpRefusal` for a broken escape.
TFields ParseForm(std::string_view body);

// Expands a "gzipv2" body no further than `limit`; a body that would
// expand beyond it is refused like a body that is too large.
void ExpandRequestPayload(std::string& payload, size_t limit);

std::string Field(const TFields& fields, const char* name);

template <typename T> std::optional<T> ParseInt(std::string_view text) {
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace cu
