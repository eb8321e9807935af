/*
 * Moves a mapping between objects, leaving the source with null data and size zero.
 */
#include "platform/MappedFile.h"

#include <new>
#include <utility>

namespace cu {

TMappedFile::TMappedFile(TMappedFile&& other) noexcept
    : FHandles(std::move(other.FHandles)), FData(std::exchange(other.FData, nullptr)),
      FSize(std::exchange(other.FSize, 0)), FPath(std::move(other.FPath)) {}

TMappedFile& TMappedFile::operator=(TMappedFile&& other) noexcept {
    if (this != &other) {
        // Rebuilds in place; without the self-check this would destroy the source first.
        this->~TMappedFile();
        new (this) TMappedFile(std::move(other));
    }
    return *this;
}

} // namespace cu
