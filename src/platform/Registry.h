#pragma once

#include "platform/RegRoot.h"
#include "platform/RegTree.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cu {

// Access masks, with the registry's numbers since callers pass them through.
inline constexpr uint32_t KEY_QUERY_VALUE_BIT = 0x0001;
inline constexpr uint32_t KEY_SET_VALUE_BIT = 0x0002;
inline constexpr uint32_t KEY_CREATE_SUB_KEY_BIT = 0x0004;
inline constexpr uint32_t KEY_ALL_ACCESS_MASK = 0xF003F;
inline constexpr uint32_t KEY_READ_MASK = 0x20019;
inline constexpr uint32_t KEY_WRITE_MASK = 0x20006;

// The registry accessor: one root, at most one open key, typed values on it.
// Paths that begin with "\" are taken from the root, others from the open
// key. Every change is safe against a crash: on Windows the system journals
// its hives; elsewhere the registry store rewrites its hive file under a lock.
class TRegistry {
public:
    TRegistry() = default;
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    TRegRoot RootKey() const { return FRoot; }
    // Changing the root closes the open key.
    void SetRootKey(TRegRoot root);
    uint32_t Access() const { return FAccess; }
    void SetAccess(uint32_t access) { FAccess = access; }

    // Opens (and with canCreate creates, parents included) a key; false when
    // it does not exist or cannot be created. A damaged hive raises.
    bool OpenKey(std::string_view key, bool canCreate);
    void CloseKey();
    bool HasOpenKey() const { return FOpen; }
    // "\Software\..." of the open key.
    std::string CurrentPath() const;
    bool KeyExists(std::string_view key) const;

    bool ValueExists(std::string_view name) const;
    std::optional<TRegValue> GetValue(std::string_view name) const;
    std::vector<std::string> GetValueNames() const;
    std::vector<std::string> GetKeyNames() const;

    // Reads of a value of the wrong kind or size raise ERegistryException.
    int32_t ReadInteger(std::string_view name) const;
    bool ReadBool(std::string_view name) const;
    // Accepts expandable strings too, returned unexpanded.
    std::string ReadString(std::string_view name) const;
    double ReadFloat(std::string_view name) const;
    // Ten-thousandths, as the currency kind stores them.
    int64_t ReadCurrency(std::string_view name) const;
    double ReadDateTime(std::string_view name) const;
    // Copies at most bufSize bytes; a larger value raises.
    size_t ReadBinaryData(std::string_view name, void* buffer, size_t bufSize) const;

    void WriteInteger(std::string_view name, int32_t value);
    void WriteBool(std::string_view name, bool value);
    void WriteString(std::string_view name, std::string_view value);
    void WriteExpandString(std::string_view name, std::string_view value);
    void WriteFloat(std::string_view name, double value);
    void WriteCurrency(std::string_view name, int64_t value);
    void WriteDateTime(std::string_view name, double value);
    void WriteBinaryData(std::string_view name, const void* buffer, size_t bufSize);
    void WriteValue(std::string_view name, TRegValue value);

    // On the open key; false when the value is absent or no key is open.
    bool DeleteValue(std::string_view name);
    // Deletes a key with its subkeys; false when it does not exist.
    bool DeleteKey(std::string_view key);
    // Copies a key with all its values and subkeys over (merging into)
    // `target`, keeping the source; false when the source does not exist.
    bool CopyKey(std::string_view source, std::string_view target);

private:
    std::vector<std::string> Resolve(std::string_view key) const;
    const TRegValue& Need(std::string_view name, std::optional<TRegValue>& holder) const;
    void RequireWrite() const;

    TRegRoot FRoot = TRegRoot::CurrentUser;
    uint32_t FAccess = KEY_ALL_ACCESS_MASK;
    bool FOpen = false;
    std::vector<std::string> FCurrent;
};

} // namespace cu
