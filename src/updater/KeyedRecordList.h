#pragma once

#include "platform/TextCase.h"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cu {

// A list of text keys, each carrying one record that the list owns: deleting
// an entry, clearing or destroying the list frees the records. Keys compare
// without regard to letter case; after Sort a key is found by a sorted lookup
// and duplicate keys stay side by side in the order they were added.
template <class T> class TStringList {
public:
    struct Entry {
        std::string Key;
        std::unique_ptr<T> Data;
        std::string Folded; // Key in lower case, filled by Sort
    };

    virtual ~TStringList() = default;

    int Count() const { return int(FItems.size()); }
    const std::string& Strings(int i) const { return FItems.at(size_t(i)).Key; }

    int AddData(std::string key, std::unique_ptr<T> data) {
        FItems.push_back({std::move(key), std::move(data), {}});
        FSorted = false;
        return Count() - 1;
    }
    // Index of the entry that carries exactly this record; -1 when none.
    int IndexOfData(const T* data) const {
        for (size_t i = 0; i < FItems.size(); ++i)
            if (FItems[i].Data.get() == data)
                return int(i);
        return -1;
    }
    T* GetData(int i) const { return FItems.at(size_t(i)).Data.get(); }
    void SetData(int i, std::unique_ptr<T> data) { FItems.at(size_t(i)).Data = std::move(data); }

    void Delete(int i) { FItems.erase(FItems.begin() + i); }
    void Clear() {
        FItems.clear();
        FSorted = false;
    }

    // Keys are folded once, so that sorting and lookups compare plain bytes
    // (UTF-8 bytes order like the code points they encode).
    // Small (key, index) pairs are sorted rather than the entries, the index
    // keeping equal keys in the order they were added; the entries then move
    // once each.
    void Sort() {
        std::vector<std::pair<std::string_view, size_t>> order;
        order.reserve(FItems.size());
        for (size_t i = 0; i < FItems.size(); ++i) {
            LowerCaseTextTo(FItems[i].Key, FItems[i].Folded);
            order.emplace_back(FItems[i].Folded, i);
        }
        std::sort(order.begin(), order.end());
        std::vector<Entry> sorted;
        sorted.reserve(FItems.size());
        for (const auto& [key, i] : order)
            sorted.push_back(std::move(FItems[i]));
        FItems = std::move(sorted);
        FSorted = true;
    }
    bool Sorted() const { return FSorted; }

    // Index of the first entry with this key (any letter case), -1 when none;
    // a sorted lookup once sorted, a walk before.
    int IndexOf(std::string_view key) const {
        if (!FSorted) {
            for (size_t i = 0; i < FItems.size(); ++i)
                if (SameText(FItems[i].Key, key))
                    return int(i);
            return -1;
        }
        const std::string folded = LowerCaseText(key);
        auto it =
            std::lower_bound(FItems.begin(), FItems.end(), folded,
                             [](const Entry& e, const std::string& k) { return e.Folded < k; });
        return it != FItems.end() && it->Folded == folded ? int(it - FItems.begin()) : -1;
    }

    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

protected:
    std::vector<Entry> FItems;
    bool FSorted = false;
};

} // namespace cu
