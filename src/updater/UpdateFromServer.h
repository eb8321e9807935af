#pragma once

#include "lib/XMLNode.h"
#include "platform/FileSystem.h"
#include "updater/PartFetch.h"
#include "updater/ServerInstructions.h"
#include "updater/UpdateEngine.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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
    // One file to copy from the server: its name as the server wrote it,
    // its CRC-32 (0 when the server gave none) and its size when the server
    // announced it.
    struct TCopyOrder {
        std::string Name;
        uint32_t Crc = 0;
        std::optional<int64_t> Size;
        // A patch from the program file the inventory listed, when offered.
        std::string PatchName;
        int64_t PatchSize = 0;
    };
    // A copy on its way: the staged file and what it replaces.
    struct TStaging {
        TCopyOrder Copy;
        std::string Staged;
        bool Replaces = false;
        TFileStat Old;
    };
    // Fetches the file `name` and stages it.
    void DownloadFile(const std::string& name, uint32_t crc);
    // Fetches and stages every file of `copies`, their parts under way side
    // by side; `staged` runs with each name as its file is staged.
    void DownloadFiles(const std::vector<TCopyOrder>& copies,
                       const std::function<void(const std::string&)>& staged);

    // Reads the server's updater parameters once after connecting.
    static void LoadParamsFromServer();
    // Opens a session with the separate update server when one is named;
    // false (and `server` untouched) when none is.
    static bool GetUpdateServerConnection(std::unique_ptr<TNServer>& server);

    // Part size asked for in each get_file request.
    static constexpr int MaxPartSize = 100000;
    // get_file requests under way at once.
    static constexpr size_t PartsInFlight = 4;
    // Over HTTP, from a server that offers larger parts ("max_part_size" in
    // its compare_files answer): parts up to this size, and more of them
    // under way while that brings more bytes per second.
    static constexpr int LargestPartSize = 4 << 20;
    static constexpr size_t MostPartsInFlight = 6;
    // Unattended, the update's requests give up after this many times the
    // stall limit without the first byte of an answer.
    static constexpr int UnattendedFirstByteWait = 5;

private:
    // Sets the file it replaces aside and says where the copy is staged.
    TStaging BeginStaging(const TCopyOrder& copy);
    // Gives the staged file its time and mode and hands it to the transaction.
    void FinishStaging(const TStaging& s, const std::string& time);
    // Goes on with a staged file cut off at `from` (fetching it anew when
    // that fails or does not match); returns the server's file time.
    std::string ResumeStaged(const TStaging& s, int64_t from);
    // Makes what it can of `patched` from the program files they replace
    // and the patches offered; the rest are added to `whole`, to be fetched
    // whole.
    void ApplyPatches(const std::vector<TStaging>& patched, std::vector<TStaging>& whole,
                      const std::function<void(const std::string&)>& staged);
    // Fetches the parts of `files`; see FetchFileParts.
    void FetchParts(std::vector<TFileFetch>& files, const std::function<void(size_t)>& staged);

    // The part size asked for, as the last compare_files answer offered;
    // larger parts also let more of them go at once.
    int FPartSize = MaxPartSize;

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
