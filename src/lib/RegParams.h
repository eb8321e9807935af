#pragma once

#include "lib/RegistrySection.h"
#include "lib/Variant.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace cu {

enum TParamMode { mdNormal, mdSetDefault };
enum TParamType { tpInteger, tpBool, tpString, tpInt64 };

// Told only that a parameter changed; it reads the value itself.
using TClientParamsListener = void (*)();

// A named set of typed parameters kept in one registry key
// (RegistryRoot + "Params" unless a subclass names another section). Values
// live in memory; every change is written back at once.
class TParams {
public:
    TParams();
    virtual ~TParams() = default;
    TParams(const TParams&) = delete;
    TParams& operator=(const TParams&) = delete;

    std::string CurrentSection() const { return FReg->Section(); }
    void SetCurrentSection(std::string section) { FReg->SetSection(std::move(section)); }

    // Each raises "Параметр %s не найден" for a name never registered.
    int IndexOfParam(std::string_view name) const;
    Variant GetValue(std::string_view name) const;
    // Registers the parameter on first use (its kind fixes its type), or
    // changes it: an equal value changes nothing; a different one is stored,
    // announced to the listeners, then written (in mdNormal).
    void SetValue(std::string_view name, const Variant& value);
    void addListener(std::string_view paramName, TClientParamsListener listener);
    void removeListener(std::string_view paramName, TClientParamsListener listener);

    // Defaults back in memory; the registry is not touched.
    void Reset();
    // Defaults, then the registry's values over them; writes nothing.
    virtual void Load();

protected:
    // Registers every parameter with its default through SetValue.
    virtual void SetDefaults() = 0;

    std::unique_ptr<TKsRegistry> FReg;

private:
    struct TParamData {
        Variant value;
        TParamType vType;
        std::unique_ptr<std::vector<TClientParamsListener>> listeners;
    };
    struct TEntry {
        std::string name;
        TParamData data;
    };

    // Position of the name in the sorted list, or where it would go.
    size_t LowerBound(std::string_view name) const;
    const TEntry& Need(std::string_view name) const;
    void Write(const TEntry& entry);

    TParamMode FMode = mdNormal;
    std::vector<TEntry> FValueList; // sorted without regard to case
};

} // namespace cu
