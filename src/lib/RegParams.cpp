/*
 * Holds typed parameters in a vector sorted without regard to case and mirrors changes into a
 * registry section. SetValue both registers and changes parameters, finding their place by binary
 * search. A subclass's SetDefaults, run through Reset, registers the set, and Load then lays the
 * stored values over it. The constructor does not do this, so Load or Reset has to run before
 * parameters are read.
 */
#include "lib/RegParams.h"

#include "lib/ProductVars.h"
#include "platform/TextCase.h"

#include <algorithm>

namespace cu {

TParams::TParams() : FReg(std::make_unique<TKsRegistry>()) {
    // RegistryRoot is read once, here, so a program must set it before creating the object.
    FReg->SetRootSection(RegistryRoot);
    FReg->SetSection("Params");
}

size_t TParams::LowerBound(std::string_view name) const {
    auto it = std::lower_bound(
        FValueList.begin(), FValueList.end(), name,
        [](const TEntry& e, std::string_view n) { return CompareText(e.name, n) < 0; });
    return static_cast<size_t>(it - FValueList.begin());
}

int TParams::IndexOfParam(std::string_view name) const {
    const size_t i = LowerBound(name);
    // LowerBound gives only the place where the name belongs. With "Font" and "Width" stored,
    // "Height" yields 1, which holds "Width", so the name must be compared as well.
    if (i == FValueList.size() || CompareText(FValueList[i].name, name) != 0)
        throw Exception("Параметр " + std::string(name) + " не найден");
    return static_cast<int>(i);
}

const TParams::TEntry& TParams::Need(std::string_view name) const {
    return FValueList[IndexOfParam(name)];
}

Variant TParams::GetValue(std::string_view name) const {
    return Need(name).data.value;
}

void TParams::SetValue(std::string_view name, const Variant& value) {
    const size_t i = LowerBound(name);
    if (i < FValueList.size() && CompareText(FValueList[i].name, name) == 0) {
        TEntry& entry = FValueList[i];
        if (entry.data.value == value)
            return;
        entry.data.value = value;
        if (entry.data.listeners) {
            // A listener may add or remove listeners; run the list as it was.
            const auto listeners = *entry.data.listeners;
            // Listeners run after the value is stored, so GetValue already gives them the new one.
            for (TClientParamsListener listener : listeners)
                listener();
        }
        Write(FValueList[i]);
        return;
    }
    // The kind of the first value fixes the type for good. An unsupported kind throws before the
    // insertion, leaving the list as it was.
    TParamType type;
    switch (value.Kind()) {
    case Variant::TKind::Int32:
        type = tpInteger;
        break;
    case Variant::TKind::Boolean:
        type = tpBool;
        break;
    case Variant::TKind::String:
        type = tpString;
        break;
    case Variant::TKind::Int64:
        throw Exception("Параметр int64 пока не обрабатывается");
    default:
        throw Exception("Неверный тип параметра");
    }
    FValueList.insert(FValueList.begin() + static_cast<ptrdiff_t>(i),
                      TEntry{std::string(name), TParamData{value, type, nullptr}});
    Write(FValueList[i]);
}

void TParams::Write(const TEntry& entry) {
    // While defaults are being set nothing is written, otherwise they would replace the user's
    // stored values.
    if (FMode != mdNormal)
        return;
    switch (entry.data.vType) {
    case tpInteger:
        FReg->WriteInteger(entry.name, entry.data.value.AsInt32());
        break;
    case tpBool:
        FReg->WriteBool(entry.name, entry.data.value.AsBool());
        break;
    case tpString:
        FReg->WriteString(entry.name, entry.data.value.AsString());
        break;
    case tpInt64:
        break;
    }
}

void TParams::addListener(std::string_view paramName, TClientParamsListener listener) {
    TParamData& data = FValueList[IndexOfParam(paramName)].data;
    if (!data.listeners)
        data.listeners = std::make_unique<std::vector<TClientParamsListener>>();
    // A listener added twice is kept once and so called once per change.
    if (std::find(data.listeners->begin(), data.listeners->end(), listener) ==
        data.listeners->end())
        data.listeners->push_back(listener);
}

void TParams::removeListener(std::string_view paramName, TClientParamsListener listener) {
    TParamData& data = FValueList[IndexOfParam(paramName)].data;
    if (data.listeners)
        std::erase(*data.listeners, listener);
}

void TParams::Reset() {
    // The mode is restored on both paths; left at mdSetDefault, later changes would never be
    // saved. It holds back only the writing: listeners still hear of a value that returns to its
    // default.
    const TParamMode saved = FMode;
    FMode = mdSetDefault;
    try {
        SetDefaults();
    } catch (...) {
        FMode = saved;
        throw;
    }
    FMode = saved;
}

void TParams::Load() {
    Reset();
    for (TEntry& entry : FValueList) {
        Variant& value = entry.data.value;
        switch (entry.data.vType) {
        case tpInteger:
            // The value just reset serves as the fallback: with default 10, a stored 25 gives 25
            // and a missing entry gives 10. Assigning directly bypasses SetValue, so listeners are
            // not called.
            value = FReg->ReadInteger(entry.name, value.AsInt32());
            break;
        case tpBool:
            value = FReg->ReadBool(entry.name, value.AsBool());
            break;
        case tpString:
            value = FReg->ReadString(entry.name, value.AsString());
            break;
        case tpInt64:
            break;
        }
    }
}

} // namespace cu
