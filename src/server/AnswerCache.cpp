#include "server/AnswerCache.h"

#include "lib/CompressionUtils.h"

#include <functional>
#include <string_view>

namespace cu {

void TAnswerCache::Compress(std::string& body, int level) {
    if (body.size() <= CompressionThreshold)
        return;
    const size_t hash = std::hash<std::string_view>()(body);
    if (FBudget > 0) {
        std::lock_guard lock(FLock);
        const auto [from, to] = FIndex.equal_range(hash);
        for (auto it = from; it != to; ++it) {
            if (it->second->Plain != body)
                continue;
            FEntries.splice(FEntries.begin(), FEntries, it->second);
            body = it->second->Framed;
            return;
        }
    }
    std::string framed = body;
    CompressPayload(framed, level);
    const size_t size = body.size() + framed.size();
    if (size > FBudget) {
        body = std::move(framed);
        return;
    }
    std::lock_guard lock(FLock);
    FEntries.push_front({hash, std::move(body), framed});
    FIndex.emplace(hash, FEntries.begin());
    FUsed += size;
    while (FUsed > FBudget) {
        const TEntry& old = FEntries.back();
        const auto [from, to] = FIndex.equal_range(old.Hash);
        for (auto it = from; it != to; ++it)
            if (&*it->second == &old) {
                FIndex.erase(it);
                break;
            }
        FUsed -= old.Plain.size() + old.Framed.size();
        FEntries.pop_back();
    }
    body = std::move(framed);
}

} // namespace cu
