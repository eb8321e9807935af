/*
 * Tries the first negotiation step for a host and returns its failure text, or nothing.
 */
#include "transport/GSSNegotiate.h"

#include "transport/HTTPClient.h"

namespace cu {

std::string KerberosProblem(const std::string& Host) {
    try {
        TfxNegotiate(Host).Step("");
        return {};
    } catch (const EfxHttpError& e) {
        return e.Message + ".";
    }
}

} // namespace cu
