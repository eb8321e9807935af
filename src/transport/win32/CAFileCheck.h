#pragma once

// The WINHTTP back end's check of a server against the CA file of CAFile=,
// in place of the system's certificate stores: the server's chain must end
// at a CA of that file and its certificate must name the host.

#include <windows.h>

#include <wincrypt.h>

#include <memory>
#include <optional>
#include <string>

namespace cu {

class TfxCAFileCheck {
public:
    // The file is read on the first check; a file that cannot be read
    // refuses every server, saying why.
    explicit TfxCAFileCheck(std::string caFile);
    ~TfxCAFileCheck();
    TfxCAFileCheck(const TfxCAFileCheck&) = delete;
    TfxCAFileCheck& operator=(const TfxCAFileCheck&) = delete;

    // Why `server` (with the certificates it sent in its store) is not to
    // be trusted for `host`; nothing when it is. Safe from several threads.
    std::optional<std::string> Refusal(PCCERT_CONTEXT server, const std::string& host) const;

    const std::string& File() const { return FFile; }

private:
    struct TTrust;
    std::string FFile;
    std::unique_ptr<TTrust> FTrust;
};

} // namespace cu
