#include "lib/ZstdPatch.h"

#include "platform/Exception.h"

#include <zstd.h>

#include <algorithm>
#include <bit>
#include <memory>
#include <new>

namespace cu {
namespace {

// Measured on two debug builds of the updater (4 MB stripped): level 19
// makes a patch of 10 % of the file in 6 s, level 9 one of 12 % in 0.6 s.
// Small files get the better patch; large ones one made in reasonable time.
constexpr size_t BestLevelUpTo = size_t(16) << 20;
// A patch must save at least a fifth of the file to be worth keeping.
constexpr double KeepBelow = 0.8;

// The largest window a patch may ask for: an old and a new file of the
// largest size patches are made for, with room.
constexpr int MaxWindowLog = 30;

} // namespace

bool MakeZstdPatch(std::string_view old, std::string_view current,
                   const std::function<void(std::string_view)>& write) {
    std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> ctx(ZSTD_createCCtx(), ZSTD_freeCCtx);
    if (!ctx)
        throw std::bad_alloc();
    const size_t span = old.size() + current.size();
    // The window reaches from the start of the old file to the end of the new.
    const int windowLog = std::clamp(int(std::bit_width(span)), 10, MaxWindowLog);
    const int level = current.size() <= BestLevelUpTo ? 19 : 9;
    auto check = [](size_t r, const char* what) {
        if (ZSTD_isError(r))
            throw Exception(std::string("zstd refused ") + what + ": " + ZSTD_getErrorName(r));
    };
    check(ZSTD_CCtx_setParameter(ctx.get(), ZSTD_c_compressionLevel, level), "the level");
    check(ZSTD_CCtx_setParameter(ctx.get(), ZSTD_c_windowLog, windowLog), "the window");
    check(ZSTD_CCtx_setParameter(ctx.get(), ZSTD_c_checksumFlag, 1), "the checksum");
    if (span > BestLevelUpTo)
        check(ZSTD_CCtx_setParameter(ctx.get(), ZSTD_c_enableLongDistanceMatching, 1),
              "long-distance matching");
    // The frame records the new size, which the updater checks before it
    // makes anything.
    check(ZSTD_CCtx_setPledgedSrcSize(ctx.get(), current.size()), "the size");
    check(ZSTD_CCtx_refPrefix(ctx.get(), old.data(), old.size()), "the old file as a prefix");
    const size_t keepBelow = size_t(KeepBelow * double(current.size()));
    std::string buffer(ZSTD_CStreamOutSize(), '\0');
    ZSTD_inBuffer in{current.data(), current.size(), 0};
    for (size_t written = 0;;) {
        ZSTD_outBuffer out{buffer.data(), buffer.size(), 0};
        const size_t left = ZSTD_compressStream2(ctx.get(), &out, &in, ZSTD_e_end);
        check(left, "the file");
        written += out.pos;
        if (written >= keepBelow)
            return false;
        write({buffer.data(), out.pos});
        if (left == 0)
            return true;
    }
}

uint64_t PatchedSize(std::string_view patch) {
    const unsigned long long size = ZSTD_getFrameContentSize(patch.data(), patch.size());
    if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN)
        throw Exception("the patch is damaged: it records no size");
    return size;
}

void ApplyZstdPatch(std::string_view old, std::string_view patch, std::span<char> out) {
    std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> ctx(ZSTD_createDCtx(), ZSTD_freeDCtx);
    if (!ctx)
        throw std::bad_alloc();
    if (ZSTD_isError(ZSTD_DCtx_setParameter(ctx.get(), ZSTD_d_windowLogMax, MaxWindowLog)) ||
        ZSTD_isError(ZSTD_DCtx_refPrefix(ctx.get(), old.data(), old.size())))
        throw Exception("zstd refused the old file as a prefix");
    // One call into the whole output: no window buffer of its own beside it.
    const size_t n =
        ZSTD_decompressDCtx(ctx.get(), out.data(), out.size(), patch.data(), patch.size());
    if (ZSTD_isError(n))
        throw Exception(std::string("the patch does not apply: ") + ZSTD_getErrorName(n));
    if (n != out.size())
        throw Exception("the patch makes " + std::to_string(n) + " bytes, not " +
                        std::to_string(out.size()));
}

} // namespace cu
