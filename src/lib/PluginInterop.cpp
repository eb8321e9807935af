/*
 * Translates between the program's types and those of the plug-in boundary: result codes to
 * exceptions, GUIDs to text, UTF-8 to UTF-16 and Variant to VARIANT. Strings inside variants go
 * through the two UTF conversions, and arrays are converted by recursion, item by item. Failed
 * allocations and unsupported variant types surface as EOleSysError, so callers need not check
 * results.
 */
#include "lib/PluginInterop.h"

#include "platform/Utf16.h"

#include <cstdio>
#include <cstring>

namespace cu {

std::string OleErrorMessage(HRESULT code) {
    switch (code) {
    case E_NOTIMPL:
        return "Not implemented";
    case E_NOINTERFACE:
        return "No such interface supported";
    case E_POINTER:
        return "Invalid pointer";
    case E_ABORT:
        return "Operation aborted";
    case E_FAIL:
        return "Unspecified error";
    case E_UNEXPECTED:
        return "Catastrophic failure";
    case E_OUTOFMEMORY:
        return "Not enough memory resources are available to complete this operation";
    case E_INVALIDARG:
        return "The parameter is incorrect";
    case CLASS_E_NOAGGREGATION:
        return "Class does not support aggregation (or class object is remote)";
    case CLASS_E_CLASSNOTAVAILABLE:
        return "ClassFactory cannot supply requested class";
    case REGDB_E_CLASSNOTREG:
        return "Class not registered";
    case TYPE_E_CANTLOADLIBRARY:
        return "Error loading type library/DLL";
    default:
        break;
    }
    char buf[48];
    // The cast gives %X the unsigned value it expects: code 0x80070005 prints as "Error
    // 0x80070005".
    std::snprintf(buf, sizeof buf, "Error 0x%08X", static_cast<unsigned>(code));
    return buf;
}

void OleError(HRESULT code) {
    throw EOleSysError(OleErrorMessage(code), code);
}

void OleCheck(HRESULT code, IUnknown* source) {
    if (Succeeded(code))
        return;
    std::string text;
    // The object is asked only after a failure. The code's own text is used when there is no
    // object, it lacks the interface, its call fails or its description is empty.
    if (source != nullptr) {
        TComPtr<IErrorInfoSource> info = TComPtr<IUnknown>::Share(source).As<IErrorInfoSource>();
        TBStr description;
        if (info && Succeeded(info->GetErrorDescription(description.Put())))
            text = description.Utf8();
    }
    throw EOleSysError(text.empty() ? OleErrorMessage(code) : text, code);
}

std::string GUIDToString(const GUID& g) {
    // The text takes 38 characters: 32 digits, four hyphens and two braces, plus the final zero.
    // The first two bytes of Data4 form the fourth group.
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(g.Data1), unsigned{g.Data2}, unsigned{g.Data3},
                  unsigned{g.Data4[0]}, unsigned{g.Data4[1]}, unsigned{g.Data4[2]},
                  unsigned{g.Data4[3]}, unsigned{g.Data4[4]}, unsigned{g.Data4[5]},
                  unsigned{g.Data4[6]}, unsigned{g.Data4[7]});
    return buf;
}

bool StringToGUID(std::string_view text, GUID& guid) {
    try {
        // Malformed text is reported by MakeGUID throwing a string literal. The assignment is then
        // never reached, so guid keeps its former value.
        guid = MakeGUID(text);
        return true;
    } catch (const char*) {
        return false;
    }
}

std::u16string Utf8ToUtf16(std::string_view text) {
    const std::string le = Utf8ToUtf16LE(text);
    std::u16string out(le.size() / 2, u'\0');
    // The low byte comes first: bytes 1F 04 give 0x041F. Going through uint8_t keeps bytes from 80
    // up from being sign-extended into the high half.
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = char16_t(uint8_t(le[2 * i]) | (uint16_t(uint8_t(le[2 * i + 1])) << 8));
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string le(text.size() * 2, '\0');
    for (size_t i = 0; i < text.size(); ++i) {
        le[2 * i] = char(text[i] & 0xFF);
        le[2 * i + 1] = char(text[i] >> 8);
    }
    return Utf16LEToUtf8(le);
}

TBStr::TBStr(std::string_view utf8) : FStr(AllocBStr(Utf8ToUtf16(utf8))) {
    if (FStr == nullptr)
        OleError(E_OUTOFMEMORY);
}

// The result holds its own copies of strings and items; v is left untouched and remains its
// owner's to clear.
Variant PluginToVariant(const VARIANT& v) {
    switch (v.vt) {
    case VT_EMPTY:
        return Variant();
    case VT_NULL:
        return Variant::Null();
    case VT_I4:
        return Variant(v.lVal);
    case VT_I8:
        return Variant(v.llVal);
    case VT_UI8:
        return Variant(v.ullVal);
    case VT_R8:
        return Variant(v.dblVal);
    case VT_BOOL:
        // Any value other than VARIANT_FALSE is true, so a plug-in that passes 1 instead of
        // VARIANT_TRUE is understood.
        return Variant(v.boolVal != VARIANT_FALSE);
    case VT_BSTR:
        return Variant(Utf16ToUtf8(BStrView(v.bstrVal)));
    case VT_ARRAY | VT_VARIANT: {
        const SAFEARRAY* a = v.parray;
        if (a == nullptr)
            return Variant(TVariantArray(0));
        // Items are copied by flat index, so both sides must store the cells of a two-dimensional
        // array in the same order.
        TVariantArray r = a->DimCount >= 2 ? TVariantArray(a->Counts[0], a->Counts[1])
                                           : TVariantArray(a->Counts[0]);
        for (size_t i = 0; i < r.Items.size(); ++i)
            r.Items[i] = PluginToVariant(a->Items[i]);
        return Variant(std::move(r));
    }
    default:
        throw EOleSysError("Unsupported variant type " + std::to_string(v.vt), E_INVALIDARG);
    }
}

void VariantToPlugin(const Variant& value, VARIANT& out) {
    // The target must already hold a valid variant, since its old content is released first. For
    // Empty this clearing is the whole conversion.
    VariantClear(&out);
    switch (value.Kind()) {
    case Variant::TKind::Empty:
        break;
    case Variant::TKind::Null:
        out.vt = VT_NULL;
        break;
    case Variant::TKind::Boolean:
        out.vt = VT_BOOL;
        out.boolVal = value.AsBool() ? VARIANT_TRUE : VARIANT_FALSE;
        break;
    case Variant::TKind::Int32:
        out.vt = VT_I4;
        out.lVal = value.AsInt32();
        break;
    case Variant::TKind::Int64:
        out.vt = VT_I8;
        out.llVal = value.AsInt64();
        break;
    case Variant::TKind::UInt64:
        out.vt = VT_UI8;
        // The cast works modulo 2^64: a signed -1 goes out as 18446744073709551615.
        out.ullVal = uint64_t(value.AsInt64());
        break;
    case Variant::TKind::Double:
        out.vt = VT_R8;
        out.dblVal = value.AsDouble();
        break;
    case Variant::TKind::String:
        out.bstrVal = AllocBStr(Utf8ToUtf16(value.AsString()));
        if (out.bstrVal == nullptr)
            OleError(E_OUTOFMEMORY);
        // The type is set only once the string exists, so after a failed allocation the variant is
        // still empty and can be cleared.
        out.vt = VT_BSTR;
        break;
    case Variant::TKind::Array: {
        const TVariantArray& a = value.AsArray();
        SAFEARRAY* sa = a.DimCount() >= 2 ? SafeArrayCreate(2, a.Counts[0], a.Counts[1])
                                          : SafeArrayCreate(1, a.DimCount() ? a.Counts[0] : 0);
        if (sa == nullptr)
            OleError(E_OUTOFMEMORY);
        // The array is attached before it is filled. If an item then throws, clearing the caller's
        // variant also releases the items already converted.
        out.vt = VT_ARRAY | VT_VARIANT;
        out.parray = sa;
        for (size_t i = 0; i < a.Items.size(); ++i)
            VariantToPlugin(a.Items[i], sa->Items[i]);
        break;
    }
    }
}

} // namespace cu
