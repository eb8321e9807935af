#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace cu {

// Answers kept for the next client asking the same: clients of one release
// fetch the same parts of the same files, so each part is compressed once
// rather than once per client. Bounded by a byte budget, least recently
// used first out.
class TAnswerCache {
public:
    explicit TAnswerCache(size_t budget) : FBudget(budget) {}

    // Replaces `body` by its framed ("gzipv2") form, kept under the body's
    // own text (bodies of 8192 bytes or fewer stay plain, as the framing
    // wants).
    void Compress(std::string& body, int level);

    // The answer kept under `key`, if any (callers may keep an empty one
    // as a verdict of their own).
    std::optional<std::string> Find(std::string_view key);
    // Keeps `answer` under `key` when the budget allows.
    void Store(std::string_view key, std::string answer);
    // How often `key` was noted before, counting this time; remembers the
    // most recent keys only (a fixed number), so that it stays bounded.
    unsigned NoteAsked(std::string_view key);

private:
    struct TEntry {
        size_t Hash;
        std::string Key;
        std::string Answer;
    };
    std::list<TEntry>::iterator Lookup(size_t hash, std::string_view key);
    void StoreLocked(size_t hash, std::string_view key, std::string answer);

    std::mutex FLock;
    std::list<TEntry> FEntries; // most recently used first
    std::unordered_multimap<size_t, std::list<TEntry>::iterator> FIndex;
    size_t FBudget;
    size_t FUsed = 0;
    std::unordered_map<size_t, unsigned> FAsked; // by key hash
    std::deque<size_t> FAskedOrder;
};

} // namespace cu
