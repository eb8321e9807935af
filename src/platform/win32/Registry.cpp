/*
 * Reads, writes, deletes and copies registry keys and values through the Win32 functions. The
 * methods here keep no system handle between calls: OpenKey checks that a key can be opened, then
 * remembers its path in FCurrent and sets FOpen. The value methods and the two name listings open
 * that path anew with just the rights they need, so they must allow for the key having gone since.
 * CopyKey goes through a TRegKey tree in memory, filled by ReadTree and stored by WriteTree. Paths
 * travel as lists of names, joined only for a system call or an error text.
 */
#include "platform/Registry.h"

#include "platform/win32/WinApi.h"

// The system's registry. Its hives are journaled by the system, so a crash
// never leaves a torn key or value: no lock or rewrite of ours is needed.

namespace cu {
namespace {

HKEY RootHandle(TRegRoot root) {
    return root == TRegRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

// Joins the names without a leading backslash, as the registry calls expect: {"Software", "Demo"}
// gives Software\Demo. An empty list gives an empty path, which stands for the root itself.
std::wstring SubPath(const std::vector<std::string>& parts) {
    std::wstring path;
    for (const auto& part : parts) {
        if (!path.empty())
            path += L'\\';
        path += Widen(part);
    }
    return path;
}

std::string FullName(TRegRoot root, const std::vector<std::string>& parts) {
    std::string name = RegRootName(root);
    for (const auto& part : parts)
        name += "\\" + part;
    return name;
}

// Takes the status as an argument because registry functions return their error instead of setting
// GetLastError.
[[noreturn]] void Raise(const std::string& what, TRegRoot root,
                        const std::vector<std::string>& parts, LSTATUS rc) {
    throw ERegistryException(what + " " + FullName(root, parts) + ": " +
                             win::ErrorText(static_cast<DWORD>(rc)));
}

// An open key, closed on every way out.
class TKey {
public:
    TKey() = default;
    ~TKey() {
        if (FKey)
            ::RegCloseKey(FKey);
    }
    TKey(const TKey&) = delete;
    TKey& operator=(const TKey&) = delete;
    // For one open call on an empty TKey: a second one would overwrite the first handle without
    // closing it.
    HKEY* Out() { return &FKey; }
    HKEY Get() const { return FKey; }

private:
    HKEY FKey = nullptr;
};

// Opens an existing key; false when it does not exist, raises on other
// failures (no right to it, a damaged hive).
bool OpenExisting(TRegRoot root, const std::vector<std::string>& parts, REGSAM access, TKey& key) {
    const LSTATUS rc =
        ::RegOpenKeyExW(RootHandle(root), SubPath(parts).c_str(), 0, access, key.Out());
    if (rc == ERROR_FILE_NOT_FOUND)
        return false;
    if (rc != ERROR_SUCCESS)
        Raise("Cannot open registry key", root, parts, rc);
    return true;
}

// Opens the key when it exists already and otherwise creates it with any missing parents, so
// callers need not check first.
void Create(TRegRoot root, const std::vector<std::string>& parts, REGSAM access, TKey& key) {
    const LSTATUS rc =
        ::RegCreateKeyExW(RootHandle(root), SubPath(parts).c_str(), 0, nullptr,
                          REG_OPTION_NON_VOLATILE, access, nullptr, key.Out(), nullptr);
    if (rc != ERROR_SUCCESS)
        Raise("Cannot create registry key", root, parts, rc);
}

// Asks for the size first, then reads the data. A missing value gives nullopt, while other
// failures raise; root and parts serve only the error text.
std::optional<TRegValue> Query(HKEY key, const std::wstring& name, TRegRoot root,
                               const std::vector<std::string>& parts) {
    DWORD type = 0, size = 0;
    LSTATUS rc = ::RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size);
    TRegValue value;
    // Another writer may grow the value between the two calls.
    while (rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA) {
        // A read that finds the buffer too small puts the size now needed into size, and the loop
        // tries again. If 10 bytes were announced and the value has grown to 24, the first read
        // fails with 24 in size and the next pass reads with that.
        value.Data.resize(size);
        rc = ::RegQueryValueExW(key, name.c_str(), nullptr, &type,
                                reinterpret_cast<BYTE*>(value.Data.data()), &size);
        if (rc == ERROR_SUCCESS) {
            // The value may also have shrunk since it was measured, so the data is cut to what was
            // really read.
            value.Data.resize(size);
            value.Kind = type;
            return value;
        }
    }
    if (rc == ERROR_FILE_NOT_FOUND)
        return std::nullopt;
    Raise("Cannot read value \"" + Narrow(name) + "\" of registry key", root, parts, rc);
}

// Names of the values (or, with keys, the subkeys) of an open key.
std::vector<std::string> Names(HKEY key, bool keys) {
    DWORD subKeys = 0, maxKey = 0, values = 0, maxValue = 0;
    std::vector<std::string> names;
    if (::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, &maxKey, nullptr, &values,
                           &maxValue, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return names;
    // The reported maximum lengths leave out the terminating NUL, hence the extra character.
    std::vector<wchar_t> buf((keys ? maxKey : maxValue) + 1);
    for (DWORD i = 0;; ++i) {
        // Set again on each pass, because the call replaces the buffer's capacity with the length
        // of the name it found.
        DWORD len = static_cast<DWORD>(buf.size());
        const LSTATUS rc =
            keys ? ::RegEnumKeyExW(key, i, buf.data(), &len, nullptr, nullptr, nullptr, nullptr)
                 : ::RegEnumValueW(key, i, buf.data(), &len, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_MORE_DATA) {
            buf.resize(buf.size() * 2);
            // Cancels the loop's increment so that the same index is tried with the larger buffer.
            // At index 0 the unsigned counter wraps round and the increment brings it back to 0.
            --i;
            continue;
        }
        // The normal end is the status for no more items; any other error also ends the list, with
        // the names found so far.
        if (rc != ERROR_SUCCESS)
            break;
        names.push_back(Narrow(std::wstring_view(buf.data(), len)));
    }
    return names;
}

// The whole key with its values and subkeys, as a tree.
void ReadTree(HKEY key, TRegKey& tree, TRegRoot root, std::vector<std::string>& parts) {
    // A value deleted after its name was listed gives nullopt here and is left out.
    for (const auto& name : Names(key, false))
        if (auto value = Query(key, Widen(name), root, parts))
            tree.SetValue(name, std::move(*value));
    for (const auto& name : Names(key, true)) {
        TKey sub;
        // A subkey that cannot be opened is left out of the tree together with everything below
        // it.
        if (::RegOpenKeyExW(key, Widen(name).c_str(), 0, KEY_READ, sub.Out()) != ERROR_SUCCESS)
            continue;
        // parts follows the recursion so that an error names the key being read; each push needs
        // its pop before the next sibling.
        parts.push_back(name);
        ReadTree(sub.Get(), tree.SubKey(name), root, parts);
        parts.pop_back();
    }
}

// Adds to what the key already holds: values and subkeys of the same name are overwritten or
// entered, and others stay as they are. The first failure raises and leaves what was written until
// then.
void WriteTree(HKEY key, const TRegKey& tree, TRegRoot root, std::vector<std::string>& parts) {
    for (const auto& [name, value] : tree.Values()) {
        const LSTATUS rc = ::RegSetValueExW(key, Widen(name).c_str(), 0, value.Kind,
                                            reinterpret_cast<const BYTE*>(value.Data.data()),
                                            static_cast<DWORD>(value.Data.size()));
        if (rc != ERROR_SUCCESS)
            Raise("Cannot write value \"" + name + "\" of registry key", root, parts, rc);
    }
    for (const auto& sub : tree.SubKeys()) {
        parts.push_back(sub.Name);
        TKey child;
        const LSTATUS rc =
            ::RegCreateKeyExW(key, Widen(sub.Name).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, child.Out(), nullptr);
        if (rc != ERROR_SUCCESS)
            Raise("Cannot create registry key", root, parts, rc);
        WriteTree(child.Get(), sub, root, parts);
        parts.pop_back();
    }
}

} // namespace

// Opening is only a probe, and the handle is closed on return. FCurrent and FOpen change only on
// success, so after a failed call the key opened before is still the current one.
bool TRegistry::OpenKey(std::string_view key, bool canCreate) {
    std::vector<std::string> path = Resolve(key);
    TKey k;
    const LSTATUS rc =
        ::RegOpenKeyExW(RootHandle(FRoot), SubPath(path).c_str(), 0, KEY_QUERY_VALUE, k.Out());
    if (rc != ERROR_SUCCESS) {
        // Only a missing key is created, and only when both the caller and the access rights in
        // FAccess allow it; a denied key gives false.
        if (rc != ERROR_FILE_NOT_FOUND || !canCreate || !(FAccess & KEY_CREATE_SUB_KEY_BIT))
            return false;
        TKey created;
        if (::RegCreateKeyExW(RootHandle(FRoot), SubPath(path).c_str(), 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_QUERY_VALUE, nullptr, created.Out(),
                              nullptr) != ERROR_SUCCESS)
            return false;
    }
    FCurrent = std::move(path);
    FOpen = true;
    return true;
}

bool TRegistry::KeyExists(std::string_view key) const {
    TKey k;
    const LSTATUS rc = ::RegOpenKeyExW(RootHandle(FRoot), SubPath(Resolve(key)).c_str(), 0,
                                       KEY_QUERY_VALUE, k.Out());
    // A key this user may not read exists all the same.
    return rc == ERROR_SUCCESS || rc == ERROR_ACCESS_DENIED;
}

std::optional<TRegValue> TRegistry::GetValue(std::string_view name) const {
    if (!FOpen)
        return std::nullopt;
    // Reading without the read right raises, whereas no open key or a key deleted meanwhile simply
    // gives no value.
    if (!(FAccess & KEY_QUERY_VALUE_BIT))
        throw ERegistryException("Registry key " + CurrentPath() + " is not open for reading");
    TKey key;
    if (!OpenExisting(FRoot, FCurrent, KEY_QUERY_VALUE, key))
        return std::nullopt;
    return Query(key.Get(), Widen(name), FRoot, FCurrent);
}

std::vector<std::string> TRegistry::GetValueNames() const {
    TKey key;
    if (!FOpen || !OpenExisting(FRoot, FCurrent, KEY_QUERY_VALUE, key))
        return {};
    return Names(key.Get(), false);
}

std::vector<std::string> TRegistry::GetKeyNames() const {
    TKey key;
    // Names first calls RegQueryInfoKeyW, which needs the query right in addition to the right to
    // enumerate.
    if (!FOpen || !OpenExisting(FRoot, FCurrent, KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE, key))
        return {};
    return Names(key.Get(), true);
}

void TRegistry::WriteValue(std::string_view name, TRegValue value) {
    RequireWrite();
    // Created again when someone else deleted it since it was opened.
    TKey key;
    Create(FRoot, FCurrent, KEY_SET_VALUE, key);
    const LSTATUS rc = ::RegSetValueExW(key.Get(), Widen(name).c_str(), 0, value.Kind,
                                        reinterpret_cast<const BYTE*>(value.Data.data()),
                                        static_cast<DWORD>(value.Data.size()));
    if (rc != ERROR_SUCCESS)
        Raise("Cannot write value \"" + std::string(name) + "\" of registry key", FRoot, FCurrent,
              rc);
}

// False covers no open key, a key or value that is gone, and a failed delete; failing to open an
// existing key raises.
bool TRegistry::DeleteValue(std::string_view name) {
    if (!FOpen)
        return false;
    RequireWrite();
    TKey key;
    if (!OpenExisting(FRoot, FCurrent, KEY_SET_VALUE, key))
        return false;
    return ::RegDeleteValueW(key.Get(), Widen(name).c_str()) == ERROR_SUCCESS;
}

bool TRegistry::DeleteKey(std::string_view key) {
    const std::vector<std::string> path = Resolve(key);
    // An empty path means the root itself, whose whole content the tree delete below would
    // otherwise be aimed at.
    if (path.empty())
        return false;
    return ::RegDeleteTreeW(RootHandle(FRoot), SubPath(path).c_str()) == ERROR_SUCCESS;
}

bool TRegistry::CopyKey(std::string_view source, std::string_view target) {
    // Not const, since ReadTree and WriteTree extend and shorten these paths as they descend.
    std::vector<std::string> from = Resolve(source);
    std::vector<std::string> to = Resolve(target);
    TKey src;
    if (!OpenExisting(FRoot, from, KEY_READ, src))
        return false;
    // A snapshot first: the target may lie inside the source.
    TRegKey snapshot;
    ReadTree(src.Get(), snapshot, FRoot, from);
    // Created only after the source has been read: when copying A to A\B, a new B would otherwise
    // turn up in its own snapshot.
    TKey dst;
    Create(FRoot, to, KEY_ALL_ACCESS, dst);
    WriteTree(dst.Get(), snapshot, FRoot, to);
    return true;
}

} // namespace cu
