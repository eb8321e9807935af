// Linux: the https side lives in a module of its own (updater-tls.so, with
// the TLS libraries it pulls in), loaded on the first https request, so a
// plain run never maps or relocates them.
#include "lib/Log.h"
#include "platform/PluginLibrary.h"
#include "transport/HTTPClient.h"
#include "transport/PooledHTTPSocket.h"

#include <mutex>

// Defined only where the TLS side is linked in rather than loaded.
extern "C" cu::IfxIndyTls* CuCreateOpenSslTls(const cu::TfxTlsSettings* settings)
    __attribute__((weak));

namespace cu {
namespace {

constexpr const char* ModuleFileName = "updater-tls.so";

class TfxLoadedTls : public IfxIndyTls {
public:
    explicit TfxLoadedTls(TfxTlsSettings settings) : FSettings(std::move(settings)) {}

    TfxIndySession NewSession(const std::string& server, TfxStallWatch& watch,
                              TfxProxySignOn& signOn) override {
        return Loaded().NewSession(server, watch, signOn);
    }

private:
    IfxIndyTls& Loaded() {
        std::lock_guard lock(FLock);
        if (!FTls)
            FTls.reset(Load(FSettings));
        return *FTls;
    }

    // Beside the program first, then where the build installs it.
    static IfxIndyTls* Load(const TfxTlsSettings& settings) {
        const std::string path = FindProgramModule(ModuleFileName, CU_MODULE_DIR);
        if (path.empty())
            throw EfxHttpError("HTTPS is not available: the module " + std::string(ModuleFileName) +
                               " is neither beside the program nor in " CU_MODULE_DIR);
        try {
            auto entry = reinterpret_cast<TTlsModuleEntry>(
                PluginSymbol(LoadPluginModule(path), TlsModuleEntryName));
            IfxIndyTls* tls = entry(&settings);
            WriteLog("HTTPS through " + path);
            return tls;
        } catch (const EfxHttpError&) {
            throw;
        } catch (const std::exception& e) {
            throw EfxHttpError("HTTPS is not available: " + path +
                               " cannot be loaded: " + e.what());
        }
    }

    TfxTlsSettings FSettings;
    std::mutex FLock;
    std::unique_ptr<IfxIndyTls> FTls;
};

} // namespace

std::unique_ptr<IfxIndyTls> CreateIndyTls(const TfxTlsSettings& Settings) {
    // A program that links the TLS side in (some test programs) makes it at once.
    if (&CuCreateOpenSslTls != nullptr)
        return std::unique_ptr<IfxIndyTls>(CuCreateOpenSslTls(&Settings));
    return std::make_unique<TfxLoadedTls>(Settings);
}

} // namespace cu
