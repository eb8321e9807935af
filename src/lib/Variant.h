#pragma once

#include "platform/Exception.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace cu {

// A value that cannot be converted to the requested kind, or an array index
// outside the array's bounds.
class EVariantError : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "EVariantError"; }
};

class Variant;

// Marker of the Null value (a known absence, unlike an unassigned variant).
struct TVarNull {
    bool operator==(const TVarNull&) const = default;
};

// Array of variants with one or two dimensions, each indexed from 0. Two
// dimensions are addressed (column, row), as the server's tables are.
struct TVariantArray {
    std::vector<int32_t> Counts;
    std::vector<Variant> Items;

    TVariantArray() = default;
    explicit TVariantArray(int32_t count);
    TVariantArray(int32_t cols, int32_t rows);

    int DimCount() const { return static_cast<int>(Counts.size()); }
    // Upper bound of dimension `dim` (1-based, as arrays are described); -1 for
    // an empty dimension.
    int32_t HighBound(int dim = 1) const;

    Variant& At(int32_t index);
    const Variant& At(int32_t index) const;
    Variant& At(int32_t col, int32_t row);
    const Variant& At(int32_t col, int32_t row) const;

    bool operator==(const TVariantArray& other) const;
};

class Variant {
public:
    enum class TKind { Empty, Null, Boolean, Int32, Int64, UInt64, Double, String, Array };

    Variant() = default;
    Variant(TVarNull) : FValue(TVarNull{}) {}
    Variant(bool v) : FValue(v) {}
    Variant(int32_t v) : FValue(v) {}
    Variant(int64_t v) : FValue(v) {}
    Variant(uint64_t v) : FValue(v) {}
    Variant(double v) : FValue(v) {}
    Variant(std::string v) : FValue(std::move(v)) {}
    Variant(std::string_view v) : FValue(std::string(v)) {}
    Variant(const char* v) : FValue(std::string(v)) {}
    Variant(TVariantArray v) : FValue(std::move(v)) {}

    static Variant Null() { return Variant(TVarNull{}); }

    TKind Kind() const { return static_cast<TKind>(FValue.index()); }
    bool IsEmpty() const { return Kind() == TKind::Empty; }
    bool IsNull() const { return Kind() == TKind::Null; }
    bool IsArray() const { return Kind() == TKind::Array; }
    bool IsString() const { return Kind() == TKind::String; }
    bool IsInteger() const;

    // Conversions as a value of one kind is read as another: empty and Null
    // read as "" and 0; a text must be a whole number (or a boolean word)
    // to read as a number; failures raise EVariantError.
    std::string AsString() const;
    int32_t AsInt32() const;
    int64_t AsInt64() const;
    double AsDouble() const;
    bool AsBool() const;

    const TVariantArray& AsArray() const;
    TVariantArray& AsArray();

    // Same value: integers of different widths with the same number are equal;
    // a number never equals a text.
    bool operator==(const Variant& other) const;

    static const char* KindName(TKind kind);

private:
    [[noreturn]] void CannotConvert(const char* to) const;

    std::variant<std::monostate, TVarNull, bool, int32_t, int64_t, uint64_t, double, std::string,
                 TVariantArray>
        FValue;
};

// A one-dimensional array of the given values.
Variant VarArrayOf(std::initializer_list<Variant> values);
Variant VarArrayOf(std::vector<Variant> values);

// Strict whole-number reading of a text (optional sign, decimal digits, no
// blanks); nullopt-like failure reported as false.
bool TryTextToInt64(std::string_view text, int64_t& value);

} // namespace cu
