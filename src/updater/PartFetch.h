#pragma once

#include "lib/XMLNode.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cu {

// One file to fetch in parts into its staged file.
struct TFileFetch {
    std::string Name;   // as the server wrote it; goes into every request
    std::string Staged; // each part is written at its own offset
    int64_t From = 0;   // bytes already in place (a resumed download)
    // The size the server announced, if it did: parts up to it may be asked
    // for side by side. Without it the parts go one after another.
    std::optional<int64_t> Announced;

    // Filled in by the fetch.
    int64_t Size = 0; // the file's size: where its last part ends
    std::string Time; // "time" of the last part's answer
    bool Summed = false;
    uint32_t Crc = 0; // CRC-32 of the whole file when Summed (a fetch from 0)
};

// The fields of one get_file answer the fetch uses.
struct TPartAnswer {
    std::string Bytes; // decoded from Base64
    std::string PartSize, Finished, Time;
};

// Sends the get_file request for (name, offset) and returns the answer
// text; called from several threads at once.
using TPartSender = std::function<std::string(const std::string& name, int64_t offset)>;
// Runs the get_file request for (name, offset) the ordinary way, on the
// calling thread, for an answer the direct road does not take (an error, a
// background job, warnings to show); returns the processed answer's root.
using TPartFallback = std::function<TXMLNode(const std::string& name, int64_t offset)>;

// How many requests go at once: `Start`, grown towards `Most` while each
// round of answers comes in faster than the one before. A server far away
// needs more under way to fill the link; a near one gains nothing by them.
struct TInFlight {
    TInFlight(size_t n) : Start(n), Most(n) {}
    TInFlight(size_t start, size_t most) : Start(start), Most(std::max(start, most)) {}
    size_t Start, Most;
};

// Fetches every file of `files`, at most `inFlight` requests at a time over
// `send`. Nothing is asked for past what the server has said exists: parts
// of a file with an announced size go side by side up to that size, those
// of any other file one after another until one says finished, while the
// first parts of the next files are under way. Each part is written at its
// offset as it arrives, so the order in which answers come back does not
// matter. A file is done when the parts from `From` up to the first
// finished part have all arrived. An answer, part or error, for an offset
// at or past a finished part is dropped. A file that ends before or runs on
// past its announced size is an error. `pump` runs on the calling thread
// while it waits. The first failure stops the fetch (the requests under way
// are waited for) and is raised; files then stay as far as they got, for
// the caller's rollback. Without `send`, every part goes the ordinary way,
// one at a time. `staged`, when given, runs on the calling thread with the
// index of each file as it is done; what it raises stops the fetch like a
// failed part.
void FetchFileParts(std::vector<TFileFetch>& files, TInFlight inFlight, int partSize,
                    const TPartSender& send, const TPartFallback& fallback,
                    const std::function<void()>& pump,
                    const std::function<void(size_t)>& staged = {});

// The get_file task text for one part, as the direct road sends it.
std::string PartTaskText(const std::string& name, int64_t offset, int partSize, bool zip);

// The answer's fields from its root element; raises when the answer has no
// "FILE" element or its byte count differs from "part_size".
TPartAnswer ReadPartAnswer(const TXMLNode& root, const std::string& name);
// The fields of the answer `root` with the part's `bytes`; raises when
// their count differs from "part_size".
TPartAnswer PartFields(const TXMLNode& root, std::string bytes);
// A plain part answer (its root holds one "FILE" element of clean Base64
// and nothing else) read without parsing its Base64 text, which is most of
// it; nothing for any other answer, which then goes through the parser.
// Raises as PartFields.
std::optional<TPartAnswer> ReadPlainPartAnswer(std::string_view answer);

} // namespace cu
