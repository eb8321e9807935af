// Our gzip members and the system's gzip tool understand each other.
#include "lib/PayloadCompression.h"

#include "TestEnv.h"
#include "lib/PayloadSamples.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>

using namespace std::string_literals;

namespace cu {
namespace {

using test::Expanded;
using test::Xmlish;

// Runs a shell command and returns its standard output.
std::string RunShell(const std::string& cmd) {
    // The unique_ptr runs pclose when the function is left, even if append throws. Its exit status
    // is dropped, so callers judge a command by its output alone.
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
    if (!p)
        throw std::runtime_error("popen failed: " + cmd);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p.get())) > 0)
        out.append(buf, n);
    return out;
}

TEST(Compression, OurMemberDecompressesWithGzip) {
    test::TempDir dir;
    const std::string data = Xmlish(100000);
    std::string payload = data;
    CompressPayload(payload);
    // Six bytes are cut off in front because gzip wants a bare member; that is the length of the
    // "gzipv2" mark which the next test puts back by hand.
    const auto p = dir.Write("m.gz", payload.substr(6));
    // The redirect mixes gzip's complaints into the output, so a refused member shows up as a
    // mismatch with its reason.
    EXPECT_EQ(RunShell("gzip -dc '" + p.string() + "' 2>&1"), data);
}

TEST(Compression, GzipMembersWithOptionalFieldsExpand) {
    test::TempDir dir;
    // The s suffix keeps the final NUL in the string; a plain literal would end before it.
    const std::string data = Xmlish(20000) + "\r\n \0"s;
    const auto src = dir.Write("payload.xml", data);
    for (const char* opts : {"-c", "-cn", "-c9"}) {
        SCOPED_TRACE(opts);
        const std::string member =
            RunShell(std::string("gzip ") + opts + " '" + src.string() + "'");
        // Byte 3 of a gzip header holds the flags, and bit 0x08 announces a file name. With -n no
        // name is written, so both header lengths get tried.
        if (std::string(opts) == "-c") {
            EXPECT_EQ(member[3] & 0x08, 0x08); // the name field is there
        }
        // The tail of line break, blank and NUL is expected to be gone after expanding.
        EXPECT_EQ(Expanded("gzipv2" + member), Xmlish(20000));
    }
}

} // namespace
} // namespace cu
