#pragma once

#include "server/ConnectionLimits.h"
#include "server/DeltaPatches.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace cu {

// Settings of update-server, as given on its command line.
struct TServerOptions {
    std::string ListenHost = "127.0.0.1";
    uint16_t ListenPort = 0;
    std::string Path; // empty: every path answers
    std::filesystem::path ReleaseDir;
    std::filesystem::path ResourcesFile; // empty: the built-in description
    std::optional<int> UpdateKind;
    std::optional<std::string> ShareFolder;
    std::optional<std::string> PathesList;
    std::filesystem::path UpdateServerIniFile;
    std::filesystem::path UsersFile;
    std::filesystem::path SessionSecretFile; // empty: sessions live in this process only
    int SessionHours = 24;
    bool AllowNobody = true;
    std::filesystem::path TlsCert;
    std::filesystem::path TlsKey;
    int JobAfterMs = -1; // below 0: tasks never turn into background jobs
    int JobDelayMs = 0;
    std::vector<std::string> Warnings;
    std::vector<std::string> Hints;
    // Test aid: update tasks without an ignore marker fail with these.
    std::vector<std::string> IgnorableErrors;
    // Test aid: every part of this file goes out with its first byte flipped.
    std::string CorruptFile;
    // Test aids that play a server written from the protocol alone: copy
    // instructions without "file_size", an error answer for an offset past
    // a file's end, and a file that ends on a part boundary closed by one
    // more part without data.
    bool NoFileSize = false;
    bool StrictOffsets = false;
    bool EmptyLastPart = false;
    // Test aids for clients' resending: the first `CutFirst` requests have
    // their connection closed without an answer, the `BusyFirst` after them
    // are answered 503 with a Retry-After.
    int CutFirst = 0;
    int BusyFirst = 0;
    // Patches from earlier releases; none without --previous.
    TDeltaOptions Delta;
    size_t BodyLimit = size_t(64) << 20;
    size_t MaxPart = size_t(1) << 20;
    size_t MaxBatch = 100;  // sub-tasks of one batch
    size_t AnswerLimit = 0; // bytes of a batch's answer; 0: the body limit
    size_t AnswerCache = size_t(128) << 20;
    unsigned CompressAfter = 1;
    int Threads = 64;
    TConnectionLimits Limits;
    bool Quiet = false;
    bool Help = false;
    std::optional<std::string> PasswordHashOf;
    // Publishing, instead of serving: a new key pair, or a signed manifest
    // of a release folder.
    std::filesystem::path NewSigningKey;
    std::filesystem::path SignRelease;
    std::filesystem::path SigningKey;
    std::optional<uint64_t> Sequence;
    int ValidDays = 365;
    std::string Product = "ClientUpdater release";
    std::string NextKey;

    size_t AnswerCap() const { return AnswerLimit ? AnswerLimit : BodyLimit; }
};

// Parses the arguments after the program name, reading the settings file of
// "--config" where it stands; raises `Exception` with a message naming the
// offending switch.
TServerOptions ParseServerOptions(const std::vector<std::string>& given);

// The --help text.
std::string ServerUsage();

} // namespace cu
