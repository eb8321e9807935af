#include "updater/FolderChecksums.h"

#include "platform/FileBatchReader.h"
#include "updater/UpdateTransaction.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <span>
#include <thread>
#include <vector>

namespace cu {

void ComputeCRCs(TFilesList& list, TChecksumMemo* memo) {
    const int64_t readSince = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count();
    // Opening and closing a small file costs more than summing it, so small
    // files are read whole, a batch at a time (one system call per batch
    // where the system allows); the read asks for one byte past the listed
    // size to see a file that grew. The others are read block by block.
    constexpr int64_t wholeBelow = 64 * 1024;
    constexpr size_t chunk = 64;
    std::vector<TFileInfo*> large, small;
    for (int i = 0; i < list.Count(); ++i) {
        TFileInfo* info = list.GetData(i);
        if (info->HasCRC32() || IsTransactionFileName(list.Strings(i)))
            continue;
        if (const auto known = memo ? memo->Find(info->FullPath(), info->Stat()) : std::nullopt)
            info->TakeKnownCRC32(*known);
        else
            (info->Size() < wholeBelow ? small : large).push_back(info);
    }
    // Largest first, so that the last work each thread takes is small and
    // the threads end together.
    std::sort(large.begin(), large.end(),
              [](const TFileInfo* a, const TFileInfo* b) { return a->Size() > b->Size(); });
    const size_t items = large.size() + (small.size() + chunk - 1) / chunk;
    if (items == 0)
        return; // no reader to set up for nothing
    // Reading a file and summing it leave a core idle half the time each;
    // a few threads over the work keep the cores busy. Each record is
    // written by one thread only.
    const size_t threads =
        std::min<size_t>({4, std::max(1u, std::thread::hardware_concurrency()), items});
    std::atomic<size_t> next{0};
    auto work = [&] {
        // Set up by the first batch of small files: a thread that meets
        // only large ones has no use for it.
        std::optional<TFileBatchReader> reader;
        std::vector<std::string> paths;
        paths.reserve(chunk); // the requests point into it
        std::vector<TFileBatchReader::TRequest> requests;
        for (size_t item; (item = next.fetch_add(1, std::memory_order_relaxed)) < items;) {
            if (item < large.size()) {
                large[item]->CRC32();
                continue;
            }
            const size_t first = (item - large.size()) * chunk;
            const auto batch =
                std::span(small).subspan(first, std::min(chunk, small.size() - first));
            paths.clear();
            requests.clear();
            for (const TFileInfo* info : batch)
                requests.push_back(
                    {&paths.emplace_back(info->FullPath()), size_t(info->Size()) + 1});
            // What a whole read could not settle (gone, unreadable, changed
            // size) goes the block way, which says why.
            if (!reader)
                reader.emplace();
            reader->Read(requests, [&](size_t k, std::optional<std::string_view> bytes) {
                if (!bytes || !batch[k]->TakeCRC32Of(*bytes))
                    batch[k]->CRC32();
            });
        }
    };
    std::vector<std::jthread> pool;
    for (size_t t = 1; t < threads; ++t)
        pool.emplace_back(work);
    work();
    pool.clear();
    if (memo)
        for (const auto* read : {&large, &small})
            for (TFileInfo* info : *read)
                if (info->HasCRC32())
                    memo->Remember(info->FullPath(), info->Stat(), info->CRC32(), readSince);
}

} // namespace cu
