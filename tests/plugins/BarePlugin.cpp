// A library without a self-description whose factory entry point knows no
// class.

#include "lib/plugin/PluginAbi.h"

CU_PLUGIN_EXPORT cu::HRESULT DllGetClassObject(const cu::GUID*, const cu::GUID*, void** object) {
    if (object != nullptr)
        *object = nullptr;
    return cu::CLASS_E_CLASSNOTAVAILABLE;
}
