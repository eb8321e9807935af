#pragma once

#include "lib/XMLNode.h"
#include "updater/ServerInstructions.h"
#include "updater/UpdateEngine.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cu {

class TNServer;
class TProgForm;

// Brings the program folder up to date from the application server (or the
// separate update server it names) with the CLIENTUPDATE tasks: the local
// inventory goes up in one "compare_files", the answer lists what to copy or
// delete, and each copy is fetched in parts with "get_file".
class TUpdateFromServer : public TUpdateEngine {
public:
    using TUpdateEngine::TUpdateEngine;
    ~TUpdateFromServer() override;

    void BeginUpdate() override;
    void EndUpdate() override;
    bool IsUpdateNeeded() override;
    void UpdateFiles(const std::vector<std::string>& names) override;

    // The processed compare_files answer's root for the components `names`.
    TXMLNode CompareFiles(const std::vector<std::string>& names);
    // Appends one "FILE" element per program file of `masks` to `parent`.
    void AddLocalFiles(const std::vector<std::string>& masks, TXMLNode& parent);
    // Fetches the file `name` (as the server wrote it) and stages it; `crc`
    // 0 means the server gave none.
    void DownloadFile(const std::string& name, uint32_t crc);

    // Reads the server's updater parameters once after connecting.
    static void LoadParamsFromServer();
    // Opens a session with the separate update server when one is named;
    // false (and `server` untouched) when none is.
    static bool GetUpdateServerConnection(std::unique_ptr<TNServer>& server);

    // Part size asked for in each get_file request.
    static constexpr int MaxPartSize = 100000;
    // get_file requests under way at once.
    static constexpr size_t PartsInFlight = 4;
    // Unattended, the update's requests give up after this many times the
    // stall limit without the first byte of an answer.
    static constexpr int UnattendedFirstByteWait = 5;

private:
    // Fetches parts from `offset` on, each written at its offset in
    // `staged`; returns the file's size. `crc`, when given, receives the
    // CRC-32 of the whole staged file.
    int64_t FetchParts(const std::string& name, const std::string& staged, int64_t offset,
                       std::string& time, uint32_t* crc);

    std::unique_ptr<TNServer> FUpdateServer;
    // The main session while the update server stands in for it.
    TNServer* FSaveServer = nullptr;
};

// Raised when a get_file answer contradicts itself.
class EAssertionFailed : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "EAssertionFailed"; }
};

} // namespace cu
