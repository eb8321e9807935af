// compare_files and get_file answers as the server engine reads them: the
// result processing, the instructions with their names checked against the
// program folder and the components' masks, and a part's Base64 bytes with
// its size, end mark and time.
#include "lib/Base64.h"
#include "lib/BoolText.h"
#include "lib/DateTime.h"
#include "lib/StringUtils.h"
#include "lib/XMLLookup.h"
#include "nserver/ResultMessages.h"
#include "updater/FileInventory.h"
#include "updater/ServerInstructions.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    static const std::vector<std::string> masks{"MAINCONTROLLER.EXE", "*.DLL", "DOCS\\*.*"};
    cu::TXMLNode root;
    try {
        root = cu::XMLLoadRoot(cu::ProcessResultText(text));
    } catch (const cu::Exception&) {
        return 0;
    }
    for (const cu::TServerInstruction& i : cu::ReadInstructions(root)) {
        try {
            cu::CheckServerFileName(i.Name);
        } catch (const cu::Exception&) {
            continue;
        }
        (void)cu::KeyMatchesMasks(i.Name, masks);
    }
    try {
        const std::vector<cu::TXMLNode> files = cu::XMLFindElements(root, "FILE");
        if (files.empty())
            return 0;
        const std::string bytes = cu::Base64Decode(files.front().Text());
        std::string value;
        cu::XMLGetAttrText(root, "part_size", value);
        (void)(cu::StrToInt(value) == static_cast<int64_t>(bytes.size()));
        cu::XMLGetAttrText(root, "finished", value);
        (void)cu::StrToBool(value);
        cu::XMLGetAttrText(root, "time", value);
        (void)cu::TextToDateTime(value);
    } catch (const cu::Exception&) {
    }
    return 0;
}
