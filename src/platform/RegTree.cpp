/*
 * Holds the registry in memory as nested keys, each owning its values and subkeys in vectors that
 * keep insertion order. Subkeys are searched one by one, while values go through a lazily built
 * map from lower-cased name to position, which changes to the value list must keep in step or mark
 * stale. Pointers and references into the tree last only until the vector that holds their target
 * changes.
 */
#include "platform/RegTree.h"

#include "platform/TextCase.h"
#include "platform/Utf16.h"

#include <algorithm>

namespace cu {

TRegValue TRegValue::String(std::string_view utf8, uint32_t kind) {
    std::string data = Utf8ToUtf16LE(utf8);
    data.append(2, '\0');
    return TRegValue{kind, std::move(data)};
}

// Lowest byte first, whatever the machine's order: 0x12345678 becomes 78 56 34 12.
TRegValue TRegValue::DWord(uint32_t value) {
    std::string data(4, '\0');
    for (int i = 0; i < 4; ++i)
        data[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return TRegValue{kRegDword, std::move(data)};
}

TRegValue TRegValue::Binary(std::string bytes, uint32_t kind) {
    return TRegValue{kind, std::move(bytes)};
}

// Steps by whole UTF-16 units, so two zero bytes from neighbouring units do not end the text: 41
// 00 00 01 is two characters. An unpaired last byte is dropped, and a missing NUL is no error.
std::string TRegValue::Text() const {
    size_t end = 0;
    while (end + 1 < Data.size() && !(Data[end] == '\0' && Data[end + 1] == '\0'))
        end += 2;
    return Utf16LEToUtf8(std::string_view(Data).substr(0, end));
}

const TRegKey* TRegKey::FindSubKey(std::string_view name) const {
    auto it = std::find_if(FSubKeys.begin(), FSubKeys.end(),
                           [&](const TRegKey& k) { return SameText(k.Name, name); });
    return it == FSubKeys.end() ? nullptr : &*it;
}

TRegKey* TRegKey::FindSubKey(std::string_view name) {
    return const_cast<TRegKey*>(std::as_const(*this).FindSubKey(name));
}

TRegKey& TRegKey::SubKey(std::string_view name) {
    if (TRegKey* found = FindSubKey(name))
        return *found;
    // May move the other subkeys, so pointers to them taken earlier are no longer valid.
    FSubKeys.emplace_back(std::string(name));
    return FSubKeys.back();
}

bool TRegKey::DeleteSubKey(std::string_view name) {
    auto it = std::find_if(FSubKeys.begin(), FSubKeys.end(),
                           [&](const TRegKey& k) { return SameText(k.Name, name); });
    if (it == FSubKeys.end())
        return false;
    FSubKeys.erase(it);
    return true;
}

ptrdiff_t TRegKey::ValueIndex(std::string_view name) const {
    // Even a const lookup may rebuild the index here. If two names differ only in case, emplace
    // keeps the first.
    if (!FIndexed) {
        FIndex.clear();
        for (size_t i = 0; i < FValues.size(); ++i)
            FIndex.emplace(LowerCaseText(FValues[i].first), i);
        FIndexed = true;
    }
    auto it = FIndex.find(LowerCaseText(name));
    return it == FIndex.end() ? -1 : static_cast<ptrdiff_t>(it->second);
}

const TRegValue* TRegKey::FindValue(std::string_view name) const {
    const ptrdiff_t i = ValueIndex(name);
    return i < 0 ? nullptr : &FValues[i].second;
}

bool TRegKey::SetValue(std::string_view name, TRegValue value) {
    const ptrdiff_t i = ValueIndex(name);
    if (i < 0) {
        // ValueIndex has just brought the index up to date, so adding one entry keeps it so. The
        // size has to be taken before the value is appended.
        FIndex.emplace(LowerCaseText(name), FValues.size());
        FValues.emplace_back(std::string(name), std::move(value));
        return true;
    }
    if (FValues[i].second == value)
        return false;
    FValues[i].second = std::move(value);
    return true;
}

bool TRegKey::DeleteValue(std::string_view name) {
    const ptrdiff_t i = ValueIndex(name);
    if (i < 0)
        return false;
    FValues.erase(FValues.begin() + i);
    // Every later value has moved down one place, so the next lookup must rebuild the positions.
    FIndexed = false;
    return true;
}

// An empty path yields this key itself; the first missing part ends the search with null.
const TRegKey* TRegKey::Find(const std::vector<std::string>& path) const {
    const TRegKey* key = this;
    for (const auto& part : path) {
        key = key->FindSubKey(part);
        if (!key)
            return nullptr;
    }
    return key;
}

TRegKey* TRegKey::Find(const std::vector<std::string>& path) {
    return const_cast<TRegKey*>(std::as_const(*this).Find(path));
}

std::vector<std::string> SplitRegPath(std::string_view path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > start)
            parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

} // namespace cu
