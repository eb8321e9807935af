#pragma once

#include "platform/Exception.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace cu {

// Failures of the registry store: a hive that cannot be read or written, a
// value of the wrong kind, a write the access mode does not allow.
class ERegistryException : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "ERegistryException"; }
};

// Value kinds, numbered as the registry numbers them: the export format
// writes unknown kinds as hex(N), so the numbers must survive a round trip.
inline constexpr uint32_t kRegNone = 0;
inline constexpr uint32_t kRegSz = 1;
inline constexpr uint32_t kRegExpandSz = 2;
inline constexpr uint32_t kRegBinary = 3;
inline constexpr uint32_t kRegDword = 4;

// One value: its kind and its bytes exactly as the registry holds them
// (strings as UTF-16LE with a terminating NUL, DWORDs little-endian), so a
// kind this program does not know is kept unchanged.
struct TRegValue {
    uint32_t Kind = kRegSz;
    std::string Data;

    static TRegValue String(std::string_view utf8, uint32_t kind = kRegSz);
    static TRegValue DWord(uint32_t value);
    static TRegValue Binary(std::string bytes, uint32_t kind = kRegBinary);
    // The text of a string value, up to its first NUL.
    std::string Text() const;
    bool operator==(const TRegValue&) const = default;
};

// A key with its values and subkeys. Names compare without regard to case and
// keep the spelling they were first given; the empty value name is the key's
// default value ("@" in the export format).
class TRegKey {
public:
    using TValues = std::vector<std::pair<std::string, TRegValue>>;

    TRegKey() = default;
    explicit TRegKey(std::string name) : Name(std::move(name)) {}

    std::string Name;
    const TValues& Values() const { return FValues; }
    const std::vector<TRegKey>& SubKeys() const { return FSubKeys; }

    const TRegKey* FindSubKey(std::string_view name) const;
    TRegKey* FindSubKey(std::string_view name);
    // The subkey of that name, added when missing.
    TRegKey& SubKey(std::string_view name);
    bool DeleteSubKey(std::string_view name);

    const TRegValue* FindValue(std::string_view name) const;
    // Returns whether anything changed.
    bool SetValue(std::string_view name, TRegValue value);
    bool DeleteValue(std::string_view name);

    const TRegKey* Find(const std::vector<std::string>& path) const;
    TRegKey* Find(const std::vector<std::string>& path);

private:
    // Position of a value, through an index of folded names: hives are read
    // in full at every change, and a linear search would make that quadratic.
    ptrdiff_t ValueIndex(std::string_view name) const;

    TValues FValues;
    std::vector<TRegKey> FSubKeys;
    mutable std::unordered_map<std::string, size_t> FIndex;
    mutable bool FIndexed = false;
};

// "\A\B\" -> {"A", "B"}; empty parts are dropped.
std::vector<std::string> SplitRegPath(std::string_view path);

} // namespace cu
