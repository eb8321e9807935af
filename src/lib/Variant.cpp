/*
 * Gives a value of changing kind its conversions, comparison and array access. The As... methods
 * branch on the kind held; the integer, boolean and most double conversions go through AsInt64,
 * which therefore sets the shared rules for empty, null, boolean and text values. What cannot be
 * represented ends in CannotConvert, which raises EVariantError with the kind held and the type
 * wanted. Arrays keep their items in one flat list beside the counts of one or two dimensions, and
 * each element access checks its bounds against those counts.
 */
#include "lib/Variant.h"

#include "platform/TextCase.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

namespace cu {
namespace {

// A row of -1 stands for one-dimensional access, so At(5) on three items reports "(5) in an array
// of 3".
[[noreturn]] void OutOfBounds(const TVariantArray& a, int32_t col, int32_t row) {
    std::string at = std::to_string(col);
    if (row >= 0)
        at += ", " + std::to_string(row);
    std::string size = std::to_string(a.Counts.empty() ? 0 : a.Counts[0]);
    if (a.Counts.size() > 1)
        size += " x " + std::to_string(a.Counts[1]);
    throw EVariantError("Array index out of bounds: (" + at + ") in an array of " + size);
}

int32_t CheckCount(int32_t n) {
    if (n < 0)
        throw EVariantError("Array bounds must not be negative: " + std::to_string(n));
    return n;
}

} // namespace

TVariantArray::TVariantArray(int32_t count) : Counts{CheckCount(count)}, Items(count) {}

// Widening before the multiplication matters: 70000 by 70000 is 4900000000 items, more than 32
// bits hold.
TVariantArray::TVariantArray(int32_t cols, int32_t rows)
    : Counts{CheckCount(cols), CheckCount(rows)}, Items(size_t(cols) * size_t(rows)) {}

// Dimensions count from 1 and indexes from 0, so an empty dimension gives -1 and a loop up to the
// bound does not run.
int32_t TVariantArray::HighBound(int dim) const {
    if (dim < 1 || dim > DimCount())
        throw EVariantError("Array has no dimension " + std::to_string(dim));
    return Counts[dim - 1] - 1;
}

Variant& TVariantArray::At(int32_t index) {
    return const_cast<Variant&>(std::as_const(*this).At(index));
}

const Variant& TVariantArray::At(int32_t index) const {
    // The number of indexes must match the number of dimensions; a two-dimensional array is not
    // readable as a flat list.
    if (DimCount() != 1 || index < 0 || index >= Counts[0])
        OutOfBounds(*this, index, -1);
    return Items[index];
}

Variant& TVariantArray::At(int32_t col, int32_t row) {
    return const_cast<Variant&>(std::as_const(*this).At(col, row));
}

const Variant& TVariantArray::At(int32_t col, int32_t row) const {
    if (DimCount() != 2 || col < 0 || col >= Counts[0] || row < 0 || row >= Counts[1])
        OutOfBounds(*this, col, row);
    // Columns vary fastest: in a 4 x 3 array, column 2 of row 1 is item 1 * 4 + 2 = 6.
    return Items[size_t(row) * size_t(Counts[0]) + size_t(col)];
}

// Counts are compared as well, so a 2 x 3 and a 3 x 2 array with the same six items differ.
bool TVariantArray::operator==(const TVariantArray& other) const {
    return Counts == other.Counts && Items == other.Items;
}

const char* Variant::KindName(TKind kind) {
    switch (kind) {
    case TKind::Empty:
        return "Empty";
    case TKind::Null:
        return "Null";
    case TKind::Boolean:
        return "Boolean";
    case TKind::Int32:
        return "Integer";
    case TKind::Int64:
        return "Int64";
    case TKind::UInt64:
        return "UInt64";
    case TKind::Double:
        return "Double";
    case TKind::String:
        return "String";
    case TKind::Array:
        return "Array";
    }
    return "Unknown";
}

// Does not return, which is why conversions can end on this call. A text value is quoted in the
// message to show which input failed.
void Variant::CannotConvert(const char* to) const {
    std::string msg = std::string("Could not convert variant of type (") + KindName(Kind()) +
                      ") into type (" + to + ")";
    if (IsString())
        msg += ": \"" + std::get<std::string>(FValue) + "\"";
    throw EVariantError(msg);
}

bool Variant::IsInteger() const {
    const TKind k = Kind();
    return k == TKind::Int32 || k == TKind::Int64 || k == TKind::UInt64;
}

bool TryTextToInt64(std::string_view text, int64_t& value) {
    // from_chars takes a leading "-" but no "+", so one "+" is removed first.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty() || text.front() == '+')
        return false;
    // "12x" returns false yet leaves 12 in `value`; use it only after a true result.
    const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && p == text.data() + text.size();
}

std::string Variant::AsString() const {
    switch (Kind()) {
    case TKind::Empty:
    case TKind::Null:
        return {};
    case TKind::Boolean:
        return std::get<bool>(FValue) ? "True" : "False";
    case TKind::Int32:
        return std::to_string(std::get<int32_t>(FValue));
    case TKind::Int64:
        return std::to_string(std::get<int64_t>(FValue));
    case TKind::UInt64:
        return std::to_string(std::get<uint64_t>(FValue));
    case TKind::Double: {
        char buf[64];
        // Writes the shortest digits that read back as the same double, with a "." in every
        // locale: 0.1 gives "0.1".
        const auto r = std::to_chars(buf, buf + sizeof buf, std::get<double>(FValue));
        return std::string(buf, r.ptr);
    }
    case TKind::String:
        return std::get<std::string>(FValue);
    case TKind::Array:
        break;
    }
    CannotConvert("String");
}

int64_t Variant::AsInt64() const {
    switch (Kind()) {
    case TKind::Empty:
    case TKind::Null:
        return 0;
    case TKind::Boolean:
        // A true boolean reads as -1, as the platform's variants do.
        return std::get<bool>(FValue) ? -1 : 0;
    case TKind::Int32:
        return std::get<int32_t>(FValue);
    case TKind::Int64:
        return std::get<int64_t>(FValue);
    case TKind::UInt64: {
        const uint64_t v = std::get<uint64_t>(FValue);
        if (v > uint64_t(std::numeric_limits<int64_t>::max()))
            CannotConvert("Int64");
        return int64_t(v);
    }
    case TKind::Double: {
        // In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives
        // 4.
        const double r = std::nearbyint(std::get<double>(FValue));
        // The upper bound is 2^63 itself and must stay exclusive, since int64_t ends one below it.
        // NaN fails both comparisons, and the negated form catches it.
        if (!(r >= -9.2233720368547758e18 && r < 9.2233720368547758e18))
            CannotConvert("Int64");
        return int64_t(r);
    }
    case TKind::String: {
        int64_t v = 0;
        // Text must be a whole number or "true" or "false": the double 2.5 converts, the text
        // "2.5" does not.
        if (TryTextToInt64(std::get<std::string>(FValue), v))
            return v;
        const std::string& s = std::get<std::string>(FValue);
        if (SameTextAscii(s, "true"))
            return -1;
        if (SameTextAscii(s, "false"))
            return 0;
        break;
    }
    case TKind::Array:
        break;
    }
    CannotConvert("Int64");
}

int32_t Variant::AsInt32() const {
    if (Kind() == TKind::Int32)
        return std::get<int32_t>(FValue);
    int64_t v = 0;
    try {
        v = AsInt64();
    } catch (const EVariantError&) {
        // Raised again so that the message names Integer, the type asked for, and not Int64.
        CannotConvert("Integer");
    }
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        CannotConvert("Integer");
    return int32_t(v);
}

double Variant::AsDouble() const {
    switch (Kind()) {
    case TKind::Double:
        return std::get<double>(FValue);
    // AsInt64 would refuse unsigned values above its maximum, so they are converted directly.
    case TKind::UInt64:
        return double(std::get<uint64_t>(FValue));
    case TKind::String: {
        const std::string& s = std::get<std::string>(FValue);
        double v = 0;
        const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        if (!s.empty() && ec == std::errc() && p == s.data() + s.size())
            return v;
        CannotConvert("Double");
    }
    case TKind::Array:
        CannotConvert("Double");
    // Empty and null give 0 and a true boolean gives -1, as in AsInt64.
    default:
        return double(AsInt64());
    }
}

bool Variant::AsBool() const {
    if (Kind() == TKind::Boolean)
        return std::get<bool>(FValue);
    // Tested before the integer path, where 0.3 would round to 0 and read as false; large unsigned
    // values would not fit there at all.
    if (Kind() == TKind::Double)
        return std::get<double>(FValue) != 0;
    if (Kind() == TKind::UInt64)
        return std::get<uint64_t>(FValue) != 0;
    try {
        return AsInt64() != 0;
    } catch (const EVariantError&) {
        CannotConvert("Boolean");
    }
}

// The reference points into this variant and is valid only while it holds the same array.
const TVariantArray& Variant::AsArray() const {
    if (!IsArray())
        CannotConvert("Array");
    return std::get<TVariantArray>(FValue);
}

TVariantArray& Variant::AsArray() {
    if (!IsArray())
        CannotConvert("Array");
    return std::get<TVariantArray>(FValue);
}

// Integers compare by value across their kinds, so an Int32 5 equals a UInt64 5. Other kinds must
// match exactly: Int32 1 differs from Double 1.0, and true differs from -1. Values above the Int64
// maximum are settled first because AsInt64 would raise an error for them.
bool Variant::operator==(const Variant& other) const {
    if (IsInteger() && other.IsInteger()) {
        // Compare through the widest signed form, minding unsigned values above it.
        const bool big = Kind() == TKind::UInt64 &&
                         std::get<uint64_t>(FValue) > uint64_t(std::numeric_limits<int64_t>::max());
        const bool otherBig =
            other.Kind() == TKind::UInt64 &&
            std::get<uint64_t>(other.FValue) > uint64_t(std::numeric_limits<int64_t>::max());
        if (big || otherBig)
            return big && otherBig &&
                   std::get<uint64_t>(FValue) == std::get<uint64_t>(other.FValue);
        return AsInt64() == other.AsInt64();
    }
    return FValue == other.FValue;
}

Variant VarArrayOf(std::initializer_list<Variant> values) {
    return VarArrayOf(std::vector<Variant>(values));
}

Variant VarArrayOf(std::vector<Variant> values) {
    TVariantArray a;
    // The count is taken before the move below, which leaves `values` empty.
    a.Counts = {static_cast<int32_t>(values.size())};
    a.Items = std::move(values);
    return Variant(std::move(a));
}

} // namespace cu
