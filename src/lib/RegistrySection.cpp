/*
 * Gives typed access to the values of one registry section through a single TRegistry object.
 * Reads open the section, check that the value exists and leave the key open; writes go through
 * Written, which opens the key and closes it again around each value. Reads without a default
 * raise an exception naming the full path when the value is missing. Section, root key and access
 * can be changed between calls, because each read or write opens the key anew.
 */
#include "lib/RegistrySection.h"

#include "platform/TextCase.h"

namespace cu {

std::unique_ptr<TKsRegistry> TKsRegistry::CreateSection(std::string aSection) {
    auto reg = std::make_unique<TKsRegistry>();
    reg->FSection = std::move(aSection);
    return reg;
}

void TKsRegistry::SetRootSection(std::string value) {
    // The closing backslash lets a section name follow directly: "\Software\App" becomes
    // "\Software\App\". An empty root stays empty.
    if (!value.empty() && value.back() != '\\')
        value += '\\';
    FRootSection = std::move(value);
}

void TKsRegistry::SetTypeSection(TTypeSection value) {
    // Any value other than tHKEY_LOCAL_MACHINE selects the current user's root.
    FReg->SetRootKey(value == tHKEY_LOCAL_MACHINE ? TRegRoot::LocalMachine : TRegRoot::CurrentUser);
    FTypeSection = value;
}

void TKsRegistry::SetTypeAccess(TTypeAccess value) {
    if (value == FTypeAccess)
        return;
    // Indexed by TTypeAccess, so the masks must stay in the order of that enum; a new member needs
    // its mask at the same position.
    static constexpr uint32_t kMasks[] = {KEY_ALL_ACCESS_MASK, KEY_READ_MASK, KEY_WRITE_MASK};
    FReg->SetAccess(kMasks[value]);
    FTypeAccess = value;
}

void TKsRegistry::SetSectionWithRules(std::string_view aSection) {
    // An empty name keeps the current section. To clear it, the caller passes the word "Empty" in
    // any letter case.
    if (aSection.empty())
        return;
    FSection = SameText(aSection, "Empty") ? std::string() : std::string(aSection);
}

std::string TKsRegistry::RootKeyName() const {
    return RegRootName(FReg->RootKey());
}

void TKsRegistry::Open() {
    // The key is closed and reopened every time, so a section, root or access set since the last
    // call takes effect.
    FReg->CloseKey();
    if (!FReg->OpenKey(FullPath(), true))
        throw Exception("Impossible to open section in the registry, the path:  " + RootKeyName() +
                        FullPath());
}

void TKsRegistry::Close() {
    FReg->CloseKey();
}

bool TKsRegistry::ValueExists(std::string_view name) {
    // The key stays open after the check, and the read methods rely on this when they fetch the
    // value next.
    Open();
    return FReg->ValueExists(name);
}

bool TKsRegistry::DeleteKey() {
    return FReg->DeleteKey(FullPath());
}

bool TKsRegistry::DeleteValue(std::string_view name) {
    // Works on the key that is open at the moment, so a call that leaves it open, such as
    // ValueExists, must come first; after a write the key is closed.
    return FReg->DeleteValue(name);
}

void TKsRegistry::NeedValue(std::string_view name) {
    if (!ValueExists(name))
        throw Exception("Parameter " + std::string(name) +
                        " not found in the registry, the path: " + RootKeyName() + FullPath());
}

// Both read forms of one type: without a default a missing value is an
// error, with one the default comes back unchanged.
#define CU_KS_READ(Type, Name, Reader)                                                             \
    Type TKsRegistry::Name(std::string_view name) {                                                \
        NeedValue(name);                                                                           \
        return FReg->Reader(name);                                                                 \
    }                                                                                              \
    Type TKsRegistry::Name(std::string_view name, Type def) {                                      \
        return ValueExists(name) ? FReg->Reader(name) : def;                                       \
    }

// The second argument names the method made here, the third the TRegistry reader behind it.
// ReadDate and ReadTime share the reader of ReadDateTime and return the whole value, without
// cutting off the time or the date.
CU_KS_READ(int32_t, ReadInteger, ReadInteger)
CU_KS_READ(bool, ReadBool, ReadBool)
CU_KS_READ(double, ReadFloat, ReadFloat)
CU_KS_READ(int64_t, ReadCurrency, ReadCurrency)
CU_KS_READ(double, ReadDate, ReadDateTime)
CU_KS_READ(double, ReadTime, ReadDateTime)
CU_KS_READ(double, ReadDateTime, ReadDateTime)
#undef CU_KS_READ

std::string TKsRegistry::ReadString(std::string_view name) {
    NeedValue(name);
    return FReg->ReadString(name);
}

std::string TKsRegistry::ReadString(std::string_view name, std::string_view def) {
    return ValueExists(name) ? FReg->ReadString(name) : std::string(def);
}

size_t TKsRegistry::ReadBinaryData(std::string_view name, void* buffer, size_t bufSize) {
    NeedValue(name);
    return FReg->ReadBinaryData(name, buffer, bufSize);
}

template <class Write> void TKsRegistry::Written(Write&& write) {
    // Opening stays outside the try block: if it fails, its own exception goes out and the write
    // is not attempted.
    Open();
    try {
        write(*FReg);
    } catch (...) {
        // The key is closed before the error travels on, so a failed write leaves it in the same
        // state as a successful one.
        FReg->CloseKey();
        throw;
    }
    FReg->CloseKey();
}

void TKsRegistry::WriteInteger(std::string_view name, int32_t value) {
    // Capturing by reference is enough, as Written runs the lambda before it returns.
    Written([&](TRegistry& r) { r.WriteInteger(name, value); });
}

void TKsRegistry::WriteBool(std::string_view name, bool value) {
    Written([&](TRegistry& r) { r.WriteBool(name, value); });
}

void TKsRegistry::WriteString(std::string_view name, std::string_view value) {
    Written([&](TRegistry& r) { r.WriteString(name, value); });
}

void TKsRegistry::WriteExpandString(std::string_view name, std::string_view value) {
    Written([&](TRegistry& r) { r.WriteExpandString(name, value); });
}

void TKsRegistry::WriteFloat(std::string_view name, double value) {
    Written([&](TRegistry& r) { r.WriteFloat(name, value); });
}

void TKsRegistry::WriteCurrency(std::string_view name, int64_t value) {
    Written([&](TRegistry& r) { r.WriteCurrency(name, value); });
}

void TKsRegistry::WriteDate(std::string_view name, double value) {
    // Stored as a full date and time value, the form ReadDate reads back.
    WriteDateTime(name, value);
}

void TKsRegistry::WriteTime(std::string_view name, double value) {
    WriteDateTime(name, value);
}

void TKsRegistry::WriteDateTime(std::string_view name, double value) {
    Written([&](TRegistry& r) { r.WriteDateTime(name, value); });
}

void TKsRegistry::WriteBinaryData(std::string_view name, const void* buffer, size_t bufSize) {
    Written([&](TRegistry& r) { r.WriteBinaryData(name, buffer, bufSize); });
}

} // namespace cu
