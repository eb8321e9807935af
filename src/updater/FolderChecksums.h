#pragma once
// The CRC-32 of every file of an inventory, read on a few threads.

#include "updater/ChecksumMemo.h"
#include "updater/FileInventory.h"

namespace cu {

// Computes the CRC-32 of every record of `list` that has none yet, so that
// later reads of CRC32() find it; the transaction's own staged and
// set-aside files are left out. With a memo, what it knows of a file is
// taken instead of reading it, and what was read is remembered.
void ComputeCRCs(TFilesList& list, TChecksumMemo* memo = nullptr);

} // namespace cu
