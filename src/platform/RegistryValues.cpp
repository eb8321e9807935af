/*
 * Converts typed values to and from the kind and bytes of a TRegValue. Each typed read fetches the
 * value through Need and checks its kind, and its size where that is fixed, before decoding; each
 * typed write encodes and ends in WriteValue. The open key is held as FOpen plus a path of names
 * below the root, from which relative keys are resolved and error messages built.
 */
#include "platform/Registry.h"

#include <bit>
#include <cstring>

// What every registry shares: paths, access checks and the typed values over
// GetValue and WriteValue, which each system's registry provides.

namespace cu {
namespace {

std::string Quote(std::string_view name) {
    return "\"" + std::string(name) + "\"";
}

// Stores the lowest byte first, independent of the machine; Bits8 reverses it. The number 1.0,
// bits 3FF0000000000000, becomes six zero bytes, then F0 3F.
std::string Bytes8(uint64_t bits) {
    std::string data(8, '\0');
    for (int i = 0; i < 8; ++i)
        data[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
    return data;
}

// Reads eight bytes without checking the length, so callers must test for size 8 first.
uint64_t Bits8(const std::string& data) {
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = (bits << 8) | static_cast<unsigned char>(data[i]);
    return bits;
}

[[noreturn]] void WrongKind(std::string_view name) {
    throw ERegistryException("Registry value " + Quote(name) + " is of another kind");
}

} // namespace

void TRegistry::SetRootKey(TRegRoot root) {
    // Setting the same root again leaves the open key open. For another root the path must go,
    // since its names belong to the old tree.
    if (root != FRoot)
        CloseKey();
    FRoot = root;
}

// The result never names the root. With {"Software", "App"} open, "Sub" gives {"Software", "App",
// "Sub"}, "\Other" gives {"Other"}, and an empty key the open key itself. With no key open,
// relative names also start at the root.
std::vector<std::string> TRegistry::Resolve(std::string_view key) const {
    std::vector<std::string> path;
    if (!key.starts_with('\\') && FOpen)
        path = FCurrent;
    for (auto& part : SplitRegPath(key))
        path.push_back(std::move(part));
    return path;
}

void TRegistry::CloseKey() {
    FOpen = false;
    FCurrent.clear();
}

// Empty both for the root key and when no key is open; HasOpenKey tells them apart.
std::string TRegistry::CurrentPath() const {
    std::string path;
    for (const auto& part : FCurrent)
        path += "\\" + part;
    return path;
}

bool TRegistry::ValueExists(std::string_view name) const {
    return GetValue(name).has_value();
}

// The returned reference points into `holder`, which the caller must keep alive while using it. A
// missing value raises, so the typed reads have no default.
const TRegValue& TRegistry::Need(std::string_view name, std::optional<TRegValue>& holder) const {
    holder = GetValue(name);
    if (!holder)
        throw ERegistryException("Registry value " + Quote(name) + " does not exist in " +
                                 RegRootName(FRoot) + CurrentPath());
    return *holder;
}

int32_t TRegistry::ReadInteger(std::string_view name) const {
    std::optional<TRegValue> holder;
    const TRegValue& v = Need(name, holder);
    if (v.Kind != kRegDword || v.Data.size() != 4)
        WrongKind(name);
    uint32_t n = 0;
    for (int i = 3; i >= 0; --i)
        n = (n << 8) | static_cast<unsigned char>(v.Data[i]);
    // Restores the sign: FFFFFFFF, as WriteInteger stores -1, reads back as -1.
    return static_cast<int32_t>(n);
}

// Any number but 0 counts as true, though WriteBool stores just 0 or 1. A value that is not a
// 4-byte DWORD raises.
bool TRegistry::ReadBool(std::string_view name) const {
    return ReadInteger(name) != 0;
}

std::string TRegistry::ReadString(std::string_view name) const {
    std::optional<TRegValue> holder;
    const TRegValue& v = Need(name, holder);
    if (v.Kind != kRegSz && v.Kind != kRegExpandSz)
        WrongKind(name);
    return v.Text();
}

double TRegistry::ReadFloat(std::string_view name) const {
    std::optional<TRegValue> holder;
    const TRegValue& v = Need(name, holder);
    if (v.Kind != kRegBinary || v.Data.size() != 8)
        WrongKind(name);
    // Reinterprets the bits without converting the number. An 8-byte binary value written as
    // currency passes the same check, so the caller has to know which of the two it stored.
    return std::bit_cast<double>(Bits8(v.Data));
}

int64_t TRegistry::ReadCurrency(std::string_view name) const {
    std::optional<TRegValue> holder;
    const TRegValue& v = Need(name, holder);
    if (v.Kind != kRegBinary || v.Data.size() != 8)
        WrongKind(name);
    // An amount of 1.5 is held as 15000, stored as 98 3A and six zero bytes.
    return static_cast<int64_t>(Bits8(v.Data));
}

double TRegistry::ReadDateTime(std::string_view name) const {
    return ReadFloat(name);
}

size_t TRegistry::ReadBinaryData(std::string_view name, void* buffer, size_t bufSize) const {
    std::optional<TRegValue> holder;
    const TRegValue& v = Need(name, holder);
    if (v.Kind != kRegBinary)
        WrongKind(name);
    // Checked before copying, so a value that is too large leaves the buffer untouched.
    if (v.Data.size() > bufSize)
        throw ERegistryException("Registry value " + Quote(name) + " does not fit the buffer");
    // An empty value copies nothing, so `buffer` may then be null.
    if (!v.Data.empty())
        std::memcpy(buffer, v.Data.data(), v.Data.size());
    return v.Data.size();
}

void TRegistry::RequireWrite() const {
    if (!FOpen)
        throw ERegistryException("No registry key is open for writing");
    // KEY_READ_MASK lacks this bit and is refused; KEY_WRITE_MASK and KEY_ALL_ACCESS_MASK contain
    // it.
    if (!(FAccess & KEY_SET_VALUE_BIT))
        throw ERegistryException("Registry key " + std::string(RegRootName(FRoot)) + CurrentPath() +
                                 " is not open for writing");
}

void TRegistry::WriteInteger(std::string_view name, int32_t value) {
    WriteValue(name, TRegValue::DWord(static_cast<uint32_t>(value)));
}

void TRegistry::WriteBool(std::string_view name, bool value) {
    WriteInteger(name, value ? 1 : 0);
}

void TRegistry::WriteString(std::string_view name, std::string_view value) {
    WriteValue(name, TRegValue::String(value, kRegSz));
}

void TRegistry::WriteExpandString(std::string_view name, std::string_view value) {
    WriteValue(name, TRegValue::String(value, kRegExpandSz));
}

void TRegistry::WriteFloat(std::string_view name, double value) {
    WriteValue(name, TRegValue::Binary(Bytes8(std::bit_cast<uint64_t>(value))));
}

void TRegistry::WriteCurrency(std::string_view name, int64_t value) {
    WriteValue(name, TRegValue::Binary(Bytes8(static_cast<uint64_t>(value))));
}

void TRegistry::WriteDateTime(std::string_view name, double value) {
    WriteFloat(name, value);
}

void TRegistry::WriteBinaryData(std::string_view name, const void* buffer, size_t bufSize) {
    // Copies the bytes, embedded NULs included, so the buffer need not outlive the call.
    WriteValue(name, TRegValue::Binary(std::string(static_cast<const char*>(buffer), bufSize)));
}

} // namespace cu
