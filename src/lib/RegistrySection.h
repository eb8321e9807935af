#pragma once

#include "platform/Registry.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace cu {

enum TTypeSection { tHKEY_LOCAL_MACHINE = 0, tHKEY_CURRENT_USER = 1 };
enum TTypeAccess { tKEY_ALL_ACCESS = 0, tKEY_READ = 1, tKEY_WRITE = 2 };

// Typed values of one registry key, addressed as RootSection + Section under
// the current user's or the machine's tree. Every operation opens the key
// itself (creating it), so callers never hold key handles; reads leave the
// key open, writes close it in every case.
class TKsRegistry {
public:
    TKsRegistry() = default;
    // Section taken as given (no "Empty" rule).
    static std::unique_ptr<TKsRegistry> CreateSection(std::string aSection);
    virtual ~TKsRegistry() = default;
    TKsRegistry(const TKsRegistry&) = delete;
    TKsRegistry& operator=(const TKsRegistry&) = delete;

    const std::string& RootSection() const { return FRootSection; }
    // A non-empty value gets a trailing "\" when it lacks one.
    void SetRootSection(std::string value);
    const std::string& Section() const { return FSection; }
    void SetSection(std::string value) { FSection = std::move(value); }
    TTypeSection TypeSection() const { return FTypeSection; }
    void SetTypeSection(TTypeSection value);
    TTypeAccess TypeAccess() const { return FTypeAccess; }
    void SetTypeAccess(TTypeAccess value);
    TRegistry& Reg() { return *FReg; }

    // "" keeps the section, "Empty" (any case) clears it, anything else sets it.
    void SetSectionWithRules(std::string_view aSection);
    // "HKEY_LOCAL_MACHINE" or "HKEY_CURRENT_USER", as the messages name it.
    std::string RootKeyName() const;

    void Open();
    void Close();
    bool ValueExists(std::string_view name);
    bool DeleteKey();
    // On the key an earlier read or ValueExists left open.
    bool DeleteValue(std::string_view name);

    int32_t ReadInteger(std::string_view name);
    int32_t ReadInteger(std::string_view name, int32_t def);
    bool ReadBool(std::string_view name);
    bool ReadBool(std::string_view name, bool def);
    std::string ReadString(std::string_view name);
    std::string ReadString(std::string_view name, std::string_view def);
    double ReadFloat(std::string_view name);
    double ReadFloat(std::string_view name, double def);
    // Currency in ten-thousandths, as the registry stores it.
    int64_t ReadCurrency(std::string_view name);
    int64_t ReadCurrency(std::string_view name, int64_t def);
    // Date-times are days since 30 December 1899 with the time as fraction.
    double ReadDate(std::string_view name);
    double ReadDate(std::string_view name, double def);
    double ReadTime(std::string_view name);
    double ReadTime(std::string_view name, double def);
    double ReadDateTime(std::string_view name);
    double ReadDateTime(std::string_view name, double def);
    size_t ReadBinaryData(std::string_view name, void* buffer, size_t bufSize);

    void WriteInteger(std::string_view name, int32_t value);
    void WriteBool(std::string_view name, bool value);
    void WriteString(std::string_view name, std::string_view value);
    void WriteExpandString(std::string_view name, std::string_view value);
    void WriteFloat(std::string_view name, double value);
    void WriteCurrency(std::string_view name, int64_t value);
    void WriteDate(std::string_view name, double value);
    void WriteTime(std::string_view name, double value);
    void WriteDateTime(std::string_view name, double value);
    void WriteBinaryData(std::string_view name, const void* buffer, size_t bufSize);

private:
    std::string FullPath() const { return FRootSection + FSection; }
    // Opens, then fails with the missing-value message unless the value exists.
    void NeedValue(std::string_view name);
    template <class Write> void Written(Write&& write);

    std::unique_ptr<TRegistry> FReg = std::make_unique<TRegistry>();
    std::string FSection;
    TTypeSection FTypeSection = tHKEY_CURRENT_USER;
    TTypeAccess FTypeAccess = tKEY_ALL_ACCESS;
    std::string FRootSection = "\\Software\\";
};

} // namespace cu
