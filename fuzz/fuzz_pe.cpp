#include "lib/FileVersionInfo.h"

// Whole file images (PE or ELF) and bare version blocks: never a crash or a
// read outside the buffer, whatever the offsets say.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view image(reinterpret_cast<const char*>(data), size);
    cu::TFileVersionInfo info;
    info.FInfo = cu::FindVersionResource(image);
    if (info.IsEmpty())
        info.FInfo.assign(data, data + size);
    info.FSize = int32_t(info.FInfo.size());
    cu::TVSFixedFileInfo fixed;
    info.GetFixedInfo(fixed);
    info.GetVerStr(true);
    info.GetStrInfo("ProductName");
    info.GetStrInfo("FileVersion");
    return 0;
}
