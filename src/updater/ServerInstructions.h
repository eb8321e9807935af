#pragma once

#include "lib/XMLNode.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cu {

// One "FILE" element of a compare_files answer.
struct TServerInstruction {
    std::string Action; // "copy", "delete" or anything the engine skips
    std::string Name;   // as the server wrote it
    uint32_t CRC = 0;   // modulo 2^32; 0 when missing or not a number
    // "file_size", which only some servers announce; none when missing or
    // not a byte count.
    std::optional<int64_t> Size;
    // A patch from the file the client listed to this one, which servers
    // offer to clients that ask for patches: its get_file name and size.
    // Empty (and none) when there is no usable offer.
    std::string PatchName;
    std::optional<int64_t> PatchSize;
};

// Every "FILE" element below the answer's root, at any depth, in document
// order.
std::vector<TServerInstruction> ReadInstructions(const TXMLNode& root);

// The larger part size the answer's root offers ("max_part_size", an
// attribute of update-server's own); nothing when it offers no count.
std::optional<int64_t> OfferedPartSize(const TXMLNode& root);

// Throws unless `name` stays inside the program folder and names a program
// file there: no drive, no UNC or doubled leading separator, no "." or ".."
// part, no separator at the end, not a staged or set-aside name.
void CheckServerFileName(const std::string& name);

} // namespace cu
