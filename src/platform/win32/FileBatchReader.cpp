#include "platform/FileBatchReader.h"

namespace cu {

// Windows has no submission of opens and reads in one call; each file is
// opened and read on its own.
struct TFileBatchReader::TImpl {};

TFileBatchReader::TFileBatchReader() : FImpl(std::make_unique<TImpl>()) {}

TFileBatchReader::~TFileBatchReader() = default;

bool TFileBatchReader::Batched() const {
    return false;
}

void TFileBatchReader::Read(std::span<const TRequest> requests, const TDone& done) {
    ReadEach(requests, done);
}

} // namespace cu
