// An answer text as the task layer classifies it: error and exception texts
// with their XML, "YUL-" texts, and the ERROR-LIST the error dialog lists.
#include "lib/StringUtils.h"
#include "lib/XMLLookup.h"
#include "nserver/AnswerErrors.h"
#include "nserver/ServerException.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    cu::INServerErrorPtr error;
    try {
        if (!cu::ErrorFromText(text, error))
            return 0;
    } catch (const cu::Exception&) {
        return 0; // an error text whose XML does not parse
    }
    const cu::ENError e = error->CreateException();
    for (int32_t i = 0; i < error->GetIgnoreParamCount(); ++i)
        (void)error->GetIgnoreParamCode(i);
    try {
        const cu::TXMLNode root = cu::XMLLoadRoot(error->GetSourceData());
        cu::TXMLNode list;
        if (!cu::XMLFindChild(root, "ERROR-LIST", list))
            return 0;
        for (const cu::TXMLNode& item : list.ChildNodes()) {
            if (!item.IsElement())
                continue;
            (void)cu::VarToIntDef(cu::XMLAttrDef(item, "flags", cu::Variant(int32_t(0))), 0);
            (void)cu::XMLGetChildCData(item, "MESSAGE").AsString();
        }
    } catch (const cu::Exception&) {
    }
    return 0;
}
