#pragma once

#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

namespace cu {

// Framed ("gzipv2") forms of recent large answers. Clients of one release
// fetch the same parts of the same files, so each part is compressed once
// rather than once per client. Bounded by a byte budget, least recently
// used first out; an entry is used only for an identical answer text.
class TAnswerCache {
public:
    explicit TAnswerCache(size_t budget) : FBudget(budget) {}

    // Replaces `body` by its framed form (bodies of 8192 bytes or fewer stay
    // plain, as the framing wants).
    void Compress(std::string& body, int level);

private:
    struct TEntry {
        size_t Hash;
        std::string Plain;
        std::string Framed;
    };
    std::mutex FLock;
    std::list<TEntry> FEntries; // most recently used first
    std::unordered_multimap<size_t, std::list<TEntry>::iterator> FIndex;
    size_t FBudget;
    size_t FUsed = 0;
};

} // namespace cu
