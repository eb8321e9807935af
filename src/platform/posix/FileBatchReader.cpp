#include "platform/FileBatchReader.h"

#include <liburing.h>

#include <cerrno>
#include <fcntl.h>
#include <vector>

namespace cu {
namespace {

// A batch: this many files, and this many bytes of them together. Three
// ring entries per file (open, read, close), all in one submission.
constexpr unsigned BatchFiles = 64;
constexpr size_t BatchBytes = size_t(1) << 20;
constexpr unsigned RingEntries = 256;
static_assert(RingEntries >= 3 * BatchFiles);

enum : unsigned { OpOpen, OpRead, OpClose, OpCount };

} // namespace

struct TFileBatchReader::TImpl {
    io_uring Ring{};
    bool Ready = false;
    // Where the batch's files are read to, one stretch per file; made on the
    // first batch and never zero-filled.
    std::unique_ptr<char[]> Arena;

    TImpl() {
        if (io_uring_queue_init(RingEntries, &Ring, 0) != 0)
            return;
        // The files are opened into the ring's own table, so no descriptor
        // of the process is taken and each read names its file by slot.
        if (io_uring_register_files_sparse(&Ring, BatchFiles) != 0) {
            io_uring_queue_exit(&Ring);
            return;
        }
        Ready = true;
    }
    ~TImpl() {
        if (Ready)
            io_uring_queue_exit(&Ring);
    }

    // Gives up on the ring after an error the kernel should never report.
    // Reads may still be under way into the arena, so neither is freed.
    void Retire() {
        Ready = false;
        (void)Arena.release(); // NOLINT(bugprone-unused-return-value)
    }

    // Queues and submits one batch, then waits for all of it; `got` is the
    // read's result per file. False when the ring failed (and is retired).
    bool RunBatch(std::span<const TRequest> batch, const std::vector<size_t>& offsets,
                  std::vector<int>& got) {
        for (unsigned slot = 0; slot < batch.size(); ++slot) {
            // Hard links: the read and the close run whatever the step
            // before them gave, so a slot never stays open.
            io_uring_sqe* sqe = io_uring_get_sqe(&Ring);
            io_uring_prep_openat_direct(sqe, AT_FDCWD, batch[slot].Path->c_str(), O_RDONLY, 0,
                                        slot);
            sqe->flags |= IOSQE_IO_HARDLINK;
            sqe->user_data = slot * OpCount + OpOpen;
            sqe = io_uring_get_sqe(&Ring);
            io_uring_prep_read(sqe, int(slot), Arena.get() + offsets[slot],
                               unsigned(batch[slot].MaxBytes), 0);
            sqe->flags |= IOSQE_FIXED_FILE | IOSQE_IO_HARDLINK;
            sqe->user_data = slot * OpCount + OpRead;
            sqe = io_uring_get_sqe(&Ring);
            io_uring_prep_close_direct(sqe, slot);
            sqe->user_data = slot * OpCount + OpClose;
        }
        const unsigned expected = unsigned(batch.size()) * OpCount;
        int submitted;
        do
            submitted = io_uring_submit_and_wait(&Ring, expected);
        while (submitted == -EINTR);
        if (submitted < 0) {
            Retire();
            return false;
        }
        for (unsigned seen = 0; seen < expected; ++seen) {
            io_uring_cqe* cqe = nullptr;
            int rc;
            do
                rc = io_uring_wait_cqe(&Ring, &cqe);
            while (rc == -EINTR);
            if (rc != 0) {
                Retire();
                return false;
            }
            if (cqe->user_data % OpCount == OpRead)
                got[cqe->user_data / OpCount] = cqe->res;
            io_uring_cqe_seen(&Ring, cqe);
        }
        return true;
    }
};

TFileBatchReader::TFileBatchReader() : FImpl(std::make_unique<TImpl>()) {}

TFileBatchReader::~TFileBatchReader() = default;

bool TFileBatchReader::Batched() const {
    return FImpl->Ready;
}

void TFileBatchReader::Read(std::span<const TRequest> requests, const TDone& done) {
    std::vector<size_t> offsets;
    std::vector<int> got;
    size_t first = 0;
    while (first < requests.size()) {
        if (!FImpl->Ready) {
            ReadEach(requests.subspan(first), [&](size_t i, std::optional<std::string_view> bytes) {
                done(first + i, bytes);
            });
            return;
        }
        if (requests[first].MaxBytes > BatchBytes) {
            ReadEach(requests.subspan(first, 1),
                     [&](size_t, std::optional<std::string_view> bytes) { done(first, bytes); });
            ++first;
            continue;
        }
        offsets.clear();
        size_t used = 0, end = first;
        while (end < requests.size() && end - first < BatchFiles &&
               requests[end].MaxBytes <= BatchBytes - used) {
            offsets.push_back(used);
            used += requests[end].MaxBytes;
            ++end;
        }
        if (!FImpl->Arena)
            FImpl->Arena.reset(new char[BatchBytes]);
        const auto batch = requests.subspan(first, end - first);
        got.assign(batch.size(), -EIO);
        if (!FImpl->RunBatch(batch, offsets, got))
            continue; // read one by one from `first` on
        for (size_t k = 0; k < batch.size(); ++k)
            done(first + k, got[k] < 0 ? std::nullopt
                                       : std::optional<std::string_view>(std::string_view(
                                             FImpl->Arena.get() + offsets[k], size_t(got[k]))));
        first = end;
    }
}

} // namespace cu
