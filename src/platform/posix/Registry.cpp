#include "platform/Registry.h"

#include <bit>
#include <cstring>

namespace cu {
namespace {

std::string Quote(std::string_view name) {
    return "\"" + std::string(name) + "\"";
}

void Merge(TRegKey& target, const TRegKey& source) {
    for (const auto& [name, value] : source.Values())
        target.SetValue(name, value);
    for (const auto& sub : source.SubKeys())
        Merge(target.SubKey(sub.Name), sub);
}

std::string Bytes8(uint64_t bits) {
    std::string data(8, '\0');
    for (int i = 0; i < 8; ++i)
        data[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
    return data;
}

uint64_t Bits8(const std::string& data) {
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = (bits << 8) | static_cast<unsigned char>(data[i]);
    return bits;
}

} // namespace

void TRegistry::SetRootKey(TRegRoot root) {
    if (root != FRoot)
        CloseKey();
    FRoot = root;
}

std::vector<std::string> TRegistry::Resolve(std::string_view key) const {
    std::vector<std::string> path;
    if (!key.starts_with('\\') && FOpen)
        path = FCurrent;
    for (auto& part : SplitRegPath(key))
        path.push_back(std::move(part));
    return path;
}

bool TRegistry::OpenKey(std::string_view key, bool canCreate) {
    std::vector<std::string> path = Resolve(key);
    if (!ReadRegistryHive(FRoot)->Find(path)) {
        if (!canCreate || !(FAccess & KEY_CREATE_SUB_KEY_BIT))
            return false;
        try {
            UpdateRegistryHive(FRoot, [&](TRegKey& tree) {
                if (tree.Find(path))
                    return false;
                TRegKey* k = &tree;
                for (const auto& part : path)
                    k = &k->SubKey(part);
                return true;
            });
        } catch (const ERegistryException&) {
            // A hive that cannot be parsed must be reported, not taken for
            // a key that merely could not be created.
            ReadRegistryHive(FRoot);
            return false;
        }
    }
    FCurrent = std::move(path);
    FOpen = true;
    return true;
}

void TRegistry::CloseKey() {
    FOpen = false;
    FCurrent.clear();
}

std::string TRegistry::CurrentPath() const {
    std::string path;
    for (const auto& part : FCurrent)
        path += "\\" + part;
    return path;
}

bool TRegistry::KeyExists(std::string_view key) const {
    return ReadRegistryHive(FRoot)->Find(Resolve(key)) != nullptr;
}

std::optional<TRegValue> TRegistry::GetValue(std::string_view name) const {
    if (!FOpen)
        return std::nullopt;
    if (!(FAccess & KEY_QUERY_VALUE_BIT))
        throw ERegistryException("Registry key " + CurrentPath() + " is not open for reading");
    auto tree = ReadRegistryHive(FRoot);
    const TRegKey* key = tree->Find(FCurrent);
    const TRegValue* value = key ? key->FindValue(name) : nullptr;
    if (!value)
        return std::nullopt;
    return *value;
}

bool TRegistry::ValueExists(std::string_view name) const {
    return GetValue(name).has_value();
}

std::vector<std::string> TRegistry::GetValueNames() const {
    std::vector<std::string> names;
    auto tree = ReadRegistryHive(FRoot);
    if (const TRegKey* key = FOpen ? tree->Find(FCurrent) : nullptr)
        for (const auto& v : key->Values())
            names.push_back(v.first);
    return names;
}

std::vector<std::string> TRegistry::GetKeyNames() const {
    std::vector<std::string> names;
    auto tree = ReadRegistryHive(FRoot);
    if (const TRegKey* key = FOpen ? tree->Find(FCurrent) : nullptr)
        for (const auto& k : key->SubKeys())
            names.push_back(k.Name);
    return names;
}

const TRegValue& TRegistry::Need(std::string_view name, std::optional<TRegValue>& holder) const {
    holder = GetValue(name);
    if (!holder)
        throw ERegistryException("Registry value " + Quote(name) + " does not exist in " +
                                 RegRootName(FRoot) + CurrentPath());
    return *holder;
}

namespace {
[[noreturn]] void WrongKind(std::string_view name) {
    throw ERegistryException("Registry value " + Quote(name) + " is of another kind");
}
} // namespace

int32_t TRegistry::ReadInteger(std::string_view name) const {
    std::optional<TRegValue> holder;
    const TRegValue& v = Need(name, holder);
    if (v.Kind != kRegDword || v.Data.size() != 4)
        WrongKind(name);
    uint32_t n = 0;
    for (int i = 3; i >= 0; --i)
        n = (n << 8) | static_cast<unsigned char>(v.Data[i]);
    return static_cast<int32_t>(n);
}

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
    return std::bit_cast<double>(Bits8(v.Data));
}

int64_t TRegistry::ReadCurrency(std::string_view name) const {
    std::optional<TRegValue> holder;
    const TRegValue& v = Need(name, holder);
    if (v.Kind != kRegBinary || v.Data.size() != 8)
        WrongKind(name);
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
    if (v.Data.size() > bufSize)
        throw ERegistryException("Registry value " + Quote(name) + " does not fit the buffer");
    if (!v.Data.empty())
        std::memcpy(buffer, v.Data.data(), v.Data.size());
    return v.Data.size();
}

void TRegistry::RequireWrite() const {
    if (!FOpen)
        throw ERegistryException("No registry key is open for writing");
    if (!(FAccess & KEY_SET_VALUE_BIT))
        throw ERegistryException("Registry key " + std::string(RegRootName(FRoot)) + CurrentPath() +
                                 " is not open for writing");
}

void TRegistry::WriteValue(std::string_view name, TRegValue value) {
    RequireWrite();
    UpdateRegistryHive(FRoot, [&](TRegKey& tree) {
        // The key may have been deleted by someone else since it was opened.
        TRegKey* k = &tree;
        for (const auto& part : FCurrent)
            k = &k->SubKey(part);
        return k->SetValue(name, value) || !tree.Find(FCurrent);
    });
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
    WriteValue(name, TRegValue::Binary(std::string(static_cast<const char*>(buffer), bufSize)));
}

bool TRegistry::DeleteValue(std::string_view name) {
    if (!FOpen)
        return false;
    RequireWrite();
    bool deleted = false;
    UpdateRegistryHive(FRoot, [&](TRegKey& tree) {
        TRegKey* k = tree.Find(FCurrent);
        deleted = k && k->DeleteValue(name);
        return deleted;
    });
    return deleted;
}

bool TRegistry::DeleteKey(std::string_view key) {
    std::vector<std::string> path = Resolve(key);
    if (path.empty())
        return false;
    bool deleted = false;
    UpdateRegistryHive(FRoot, [&](TRegKey& tree) {
        const std::string last = path.back();
        TRegKey* parent = tree.Find(std::vector<std::string>(path.begin(), path.end() - 1));
        deleted = parent && parent->DeleteSubKey(last);
        return deleted;
    });
    return deleted;
}

bool TRegistry::CopyKey(std::string_view source, std::string_view target) {
    const std::vector<std::string> from = Resolve(source);
    const std::vector<std::string> to = Resolve(target);
    bool copied = false;
    UpdateRegistryHive(FRoot, [&](TRegKey& tree) {
        const TRegKey* src = tree.Find(from);
        if (!src)
            return false;
        const TRegKey snapshot = *src; // the target may lie inside the source
        TRegKey* dst = &tree;
        for (const auto& part : to)
            dst = &dst->SubKey(part);
        Merge(*dst, snapshot);
        copied = true;
        return true;
    });
    return copied;
}

} // namespace cu
