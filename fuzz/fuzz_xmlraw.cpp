/*
 * Runs one text through the CDATA, integer and content readers, the line-break decoder and the
 * full parser in turn. Each call that may raise has its own try block, so a refusal by one still
 * lets the next run. The decoder has none: an exception from it is a finding.
 */
#include "lib/XMLDom.h"
#include "lib/XMLLookup.h"

#include <cstdlib>

// The raw-text readers and the line-break decoder over hostile answer text;
// the first byte picks the marks so that they can match.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    static const char* const tags[] = {"RESULT", "HEADER", "DELETED", "R"};
    static const char* const starts[] = {"recordCount=\"", "job_id=\"", "<", "&"};
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const int pick = data[0] & 3;
    std::string value;
    try {
        cu::ExtractCDataVal(text, tags[pick], value);
    } catch (const cu::Exception&) {
    }
    try {
        cu::ExtractIntVal(text, starts[pick], "\"");
    } catch (const cu::Exception&) {
    }
    // The modulo keeps the start inside the text: first byte 7 with 5 bytes of text starts at 2.
    // Empty text needs its own case, as modulo zero is undefined.
    size_t pos = text.empty() ? 0 : data[0] % text.size();
    try {
        cu::ReadXMLContent(text, pos, value);
    } catch (const cu::Exception&) {
    }
    if (pos > text.size())
        std::abort();
    const std::string decoded = cu::DecodeLineBreakRefs(std::string(text), data[0] & 4);
    if (decoded.size() > text.size() + text.size() / 5 + 1)
        std::abort();
    try {
        cu::XMLLoadRoot(text);
    } catch (const cu::Exception&) {
    }
    return 0;
}
