/*
 * Loads one system library and turns the loader's errors, at opening or at symbol lookup, into
 * EfxHttpError led by the feature's name.
 */
#include "transport/posix/FeatureLibrary.h"

#include "platform/FileSystem.h"
#include "platform/ModuleLoader.h"
#include "platform/PluginLibrary.h"
#include "transport/HTTPClient.h"

#include <utility>

namespace cu {

TFeatureLibrary::TFeatureLibrary(const char* soname, std::string feature)
    : FSoname(soname), FFeature(std::move(feature)) {
    try {
        FModule = loader::OpenSystem(FSoname);
    } catch (const EOSError& e) {
        throw EfxHttpError(FFeature + ": " + e.Message);
    }
}

TFeatureLibrary::~TFeatureLibrary() {
    // Pointers filled by Bind lead into the module, so they outlive this object only after Keep.
    if (!FKept)
        loader::Close(FModule);
}

void* TFeatureLibrary::Symbol(const char* name) const {
    try {
        return PluginSymbol(FModule, name);
    } catch (const EOSError& e) {
        throw EfxHttpError(FFeature + ": " + FSoname + ": " + e.Message);
    }
}

} // namespace cu
