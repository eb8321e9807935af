/*
 * Keeps answers in a list ordered by last use, with a hash index of iterators into it. Hits move
 * to the front, and storing evicts from the back until the key and answer bytes fit the budget.
 * One mutex covers the list, index and ask counts, while hashing and compression run outside it.
 */
#include "server/AnswerCache.h"

#include "lib/PayloadCompression.h"

#include <functional>

namespace cu {
namespace {

// Keys remembered by NoteAsked: enough for every part of a large release.
constexpr size_t AskedKeys = size_t(1) << 16;

size_t HashOf(std::string_view key) {
    return std::hash<std::string_view>()(key);
}

} // namespace

std::list<TAnswerCache::TEntry>::iterator TAnswerCache::Lookup(size_t hash, std::string_view key) {
    const auto [from, to] = FIndex.equal_range(hash);
    for (auto it = from; it != to; ++it)
        if (it->second->Key == key) {
            // Splicing moves the node without copying it, so the iterators held in FIndex stay
            // valid.
            FEntries.splice(FEntries.begin(), FEntries, it->second);
            return it->second;
        }
    return FEntries.end();
}

std::optional<std::string> TAnswerCache::Find(std::string_view key) {
    if (FBudget == 0)
        return std::nullopt;
    const size_t hash = HashOf(key);
    std::lock_guard lock(FLock);
    const auto it = Lookup(hash, key);
    if (it == FEntries.end())
        return std::nullopt;
    return it->Answer;
}

void TAnswerCache::Store(std::string_view key, std::string answer) {
    if (key.size() + answer.size() > FBudget)
        return;
    const size_t hash = HashOf(key);
    std::lock_guard lock(FLock);
    StoreLocked(hash, key, std::move(answer));
}

void TAnswerCache::StoreLocked(size_t hash, std::string_view key, std::string answer) {
    if (Lookup(hash, key) != FEntries.end())
        return; // another thread was quicker
    FUsed += key.size() + answer.size();
    FEntries.push_front({hash, std::string(key), std::move(answer)});
    FIndex.emplace(hash, FEntries.begin());
    // Both callers check that the new entry alone fits the budget, so eviction stops before
    // reaching it at the front.
    while (FUsed > FBudget) {
        const TEntry& old = FEntries.back();
        const auto [from, to] = FIndex.equal_range(old.Hash);
        // Different keys may share a hash, so the entry's address picks the right index item; it
        // must go before pop_back destroys the entry.
        for (auto it = from; it != to; ++it)
            if (&*it->second == &old) {
                FIndex.erase(it);
                break;
            }
        FUsed -= old.Key.size() + old.Answer.size();
        FEntries.pop_back();
    }
}

void TAnswerCache::Compress(std::string& body, int level) {
    if (body.size() <= CompressionThreshold)
        return;
    if (auto hit = Find(body)) {
        body = std::move(*hit);
        return;
    }
    // The copy is compressed because the plain body is still needed as the key. Two threads may
    // both compress the same body; StoreLocked then keeps the first result.
    std::string framed = body;
    CompressPayload(framed, level);
    if (body.size() + framed.size() <= FBudget) {
        std::lock_guard lock(FLock);
        StoreLocked(HashOf(body), body, framed);
    }
    body = std::move(framed);
}

unsigned TAnswerCache::NoteAsked(std::string_view key) {
    const size_t hash = HashOf(key);
    std::lock_guard lock(FLock);
    const auto [it, added] = FAsked.try_emplace(hash, 0);
    if (added) {
        FAskedOrder.push_back(hash);
        // Order is by first noting and repeats do not renew it; a key dropped here starts again at
        // 1.
        if (FAskedOrder.size() > AskedKeys) {
            FAsked.erase(FAskedOrder.front());
            FAskedOrder.pop_front();
        }
    }
    return ++it->second;
}

} // namespace cu
