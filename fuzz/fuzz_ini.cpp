// Ini text as the client reads its own ini and a server's connection ini.
#include "lib/MemIniFile.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    cu::TMemIniFile ini;
    ini.SetText(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const std::string& section : ini.ReadSections()) {
        for (const std::string& key : ini.ReadSection(section))
            if (!ini.ValueExists(section, key))
                __builtin_trap(); // every listed key can be read back
        (void)ini.ReadInteger(section, "Port", 0);
    }
    // Written and read again, the text holds the same sections.
    cu::TMemIniFile again;
    again.SetText(ini.GetText());
    if (again.ReadSections().size() != ini.ReadSections().size())
        __builtin_trap();
    ini.WriteString("HTTP", "StallTimeout", "5");
    ini.DeleteKey("HTTP", "URL");
    ini.EraseSection("SERVER");
    return 0;
}
