#pragma once
// The errors of reading and writing files and streams.

#include "platform/Exception.h"

namespace cu {

// A file that cannot be opened, read or written.
class EFileError : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "EFileError"; }
};

// A stream that fails while being read.
class EStreamError : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "EStreamError"; }
};

} // namespace cu
