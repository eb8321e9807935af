#pragma once

#include "lib/Variant.h"
#include "lib/plugin/PluginAbi.h"
#include "platform/Exception.h"

#include <string>
#include <string_view>

namespace cu {

// A failed plug-in call or object creation: the text and the HRESULT.
class EOleSysError : public Exception {
public:
    EOleSysError(std::string message, HRESULT errorCode)
        : Exception(std::move(message)), ErrorCode(errorCode) {}
    const char* ClassName() const noexcept override { return "EOleSysError"; }
    HRESULT ErrorCode;
};

// The standard text of a code ("Unspecified error", ...).
std::string OleErrorMessage(HRESULT code);
[[noreturn]] void OleError(HRESULT code);
// Raises EOleSysError for a failure code, with the description the object
// gives when it offers one, else the code's own text.
void OleCheck(HRESULT code, IUnknown* source = nullptr);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with upper-case digits.
std::string GUIDToString(const GUID& guid);
// Reads that form (any letter case); false for anything else.
bool StringToGUID(std::string_view text, GUID& guid);

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// Owns one string from the task allocator.
class TBStr {
public:
    TBStr() = default;
    explicit TBStr(std::string_view utf8);
    ~TBStr() { FreeBStr(FStr); }
    TBStr(const TBStr&) = delete;
    TBStr& operator=(const TBStr&) = delete;

    const char16_t* Get() const { return FStr; }
    BSTR* Put() {
        FreeBStr(FStr);
        FStr = nullptr;
        return &FStr;
    }
    std::string Utf8() const { return Utf16ToUtf8(BStrView(FStr)); }

private:
    BSTR FStr = nullptr;
};

// Conversions between the program's values and variants crossing the
// boundary. The variant filled by VariantToPlugin is the caller's to clear.
Variant PluginToVariant(const VARIANT& v);
void VariantToPlugin(const Variant& value, VARIANT& out);

// Owns one variant and clears it.
class TOleVariant {
public:
    TOleVariant() = default;
    ~TOleVariant() { VariantClear(&FValue); }
    TOleVariant(const TOleVariant&) = delete;
    TOleVariant& operator=(const TOleVariant&) = delete;
    VARIANT* Put() {
        VariantClear(&FValue);
        return &FValue;
    }
    const VARIANT& Get() const { return FValue; }

private:
    VARIANT FValue;
};

} // namespace cu
