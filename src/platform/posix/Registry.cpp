/*
 * Each operation resolves a key to a path and works on the hive tree of FRoot as it stands at that
 * moment; what lasts between calls is the path in FCurrent and the FOpen flag, never a pointer
 * into a tree. Reads take a shared tree from ReadRegistryHive. Changes run as a callback inside
 * UpdateRegistryHive, whose returned bool decides whether the hive is saved, so a callback returns
 * false when it altered nothing.
 */
#include "platform/Registry.h"

#include "platform/RegistryStore.h"

namespace cu {
namespace {

// Values of the same name are overwritten and subkeys are merged in depth, while whatever only the
// target holds stays. The source must not be part of the target's tree, since SubKey may add to
// the lists being walked here.
void Merge(TRegKey& target, const TRegKey& source) {
    for (const auto& [name, value] : source.Values())
        target.SetValue(name, value);
    for (const auto& sub : source.SubKeys())
        Merge(target.SubKey(sub.Name), sub);
}

} // namespace

bool TRegistry::OpenKey(std::string_view key, bool canCreate) {
    std::vector<std::string> path = Resolve(key);
    // The common case of an existing key is settled by a plain read, without taking the hive's
    // lock.
    if (!ReadRegistryHive(FRoot)->Find(path)) {
        if (!canCreate || !(FAccess & KEY_CREATE_SUB_KEY_BIT))
            return false;
        try {
            UpdateRegistryHive(FRoot, [&](TRegKey& tree) {
                // Looked up again under the lock, because another process may have created the key
                // since the read above. False then only skips the save; the key is still opened
                // below.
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
    // Reached only on success: a failed open leaves the previously opened key current.
    FCurrent = std::move(path);
    FOpen = true;
    return true;
}

bool TRegistry::KeyExists(std::string_view key) const {
    // The temporary tree lives to the end of this expression, so the pointer from Find may be
    // compared here but not kept.
    return ReadRegistryHive(FRoot)->Find(Resolve(key)) != nullptr;
}

std::optional<TRegValue> TRegistry::GetValue(std::string_view name) const {
    if (!FOpen)
        return std::nullopt;
    if (!(FAccess & KEY_QUERY_VALUE_BIT))
        throw ERegistryException("Registry key " + CurrentPath() + " is not open for reading");
    // Holding the shared pointer keeps `key` and `value` valid until the value is copied out, even
    // if the hive is rewritten meanwhile.
    auto tree = ReadRegistryHive(FRoot);
    const TRegKey* key = tree->Find(FCurrent);
    const TRegValue* value = key ? key->FindValue(name) : nullptr;
    if (!value)
        return std::nullopt;
    return *value;
}

std::vector<std::string> TRegistry::GetValueNames() const {
    std::vector<std::string> names;
    auto tree = ReadRegistryHive(FRoot);
    // A closed key, or one deleted since it was opened, gives an empty list. The hive is read in
    // either case, so a read error still throws.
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

bool TRegistry::DeleteValue(std::string_view name) {
    // Tested before RequireWrite, so that a closed key answers false.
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
    // An empty path is the root, which has no parent to be deleted from; it would also make
    // `path.end() - 1` below invalid.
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
        // Copying A into its own subkey B would otherwise have Merge walk A's subkeys while B is
        // growing among them. The copy is also taken before SubKey can add keys and move what
        // `src` points to.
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
