// The entry point of the TLS module that the Linux program loads on its
// first https request.
#include "platform/PluginExport.h"
#include "transport/PooledHTTPSocket.h"

CU_PLUGIN_EXPORT cu::IfxIndyTls* CuCreateOpenSslTls(const cu::TfxTlsSettings* settings) {
    return cu::CreateOpenSslTls(*settings).release();
}
