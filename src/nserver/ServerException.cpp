/*
 * Converts a failed server answer into an ENError and writes the error's ignore parameters back
 * into a task document as markers. CreateFromServerResult tries the answer as XML first; text that
 * does not load goes through the constructor that uses SplitMarkers. The ignore list is held by a
 * shared pointer, so copies of an error that already has a list share it, and a parameter added
 * through one copy shows in the others.
 */
#include "nserver/ServerException.h"

#include "lib/Variant.h"
#include "lib/XMLDom.h"

#include <optional>

namespace cu {
namespace {

struct TSplitMsg {
    std::string Msg, AlterMsg, Params;
};

// "<ALTERMSG>" separates the message from the alternative message and
// "<EXINFO>" starts the parameters; either marker may be absent.
TSplitMsg SplitMarkers(const std::string& text) {
    static const std::string kAlter = "<ALTERMSG>", kExInfo = "<EXINFO>";
    TSplitMsg r;
    std::string rest = text;
    // The alternative marker is cut first and the parameter marker is searched only in what
    // follows it. Message A, ALTERMSG, B, EXINFO, C gives Msg A, AlterMsg B, Params C; without
    // ALTERMSG, A, EXINFO, C gives Msg A and Params C.
    const auto alter = text.find(kAlter);
    const bool hasAlter = alter != std::string::npos;
    if (hasAlter) {
        r.Msg = text.substr(0, alter);
        rest = text.substr(alter + kAlter.size());
    }
    const auto ex = rest.find(kExInfo);
    std::string head = rest;
    if (ex != std::string::npos) {
        head = rest.substr(0, ex);
        r.Params = rest.substr(ex + kExInfo.size());
    }
    (hasAlter ? r.AlterMsg : r.Msg) = std::move(head);
    return r;
}

} // namespace

ENError::ENError(std::string source, std::string msg, std::string info, int32_t code)
    : Exception(std::move(source)), FCode(code), FMsg(std::move(msg)), FInfo(std::move(info)) {}

ENError::ENError(const std::string& msg, const std::string& info) : ENError(msg, msg, info, -1) {}

ENError::ENError(const std::string& msg, int32_t code) : Exception(msg), FCode(code) {
    TSplitMsg parts = SplitMarkers(msg);
    FMsg = std::move(parts.Msg);
    FInfo = std::move(parts.AlterMsg);
    FParams = std::move(parts.Params);
}

// FMsg stays empty here, which makes Msg() fall back to the whole Message.
ENError ENError::Plain(std::string message) {
    return ENError(std::move(message), std::string(), std::string(), 0);
}

void ENError::AddIgnoreParam(const std::string& code, const std::string& param) {
    // Created on first use, so that a null pointer keeps meaning that no list was ever attached.
    if (!FIgnoreParams)
        FIgnoreParams = std::make_shared<TIgnoreParams>();
    FIgnoreParams->push_back({code, param});
}

int32_t YulErrorCode(const std::string& text, size_t pos) {
    int64_t code = -1;
    // substr raises for a start beyond the end, hence the size test first; a shorter tail is
    // simply clipped.
    if (pos > text.size() || !TryTextToInt64(text.substr(pos, 4), code) ||
        code != static_cast<int32_t>(code))
        return -1;
    return static_cast<int32_t>(code);
}

bool TIgnoreParams::Load(const TXMLNode& data) {
    TXMLNode list = DOMFindChild(data, "IGNORE_PARAMS");
    if (!list)
        return false;
    // The list and its entries share one element name, so the search is repeated one level down. A
    // list without entries still returns true and makes the error ignorable.
    for (TXMLNode p = DOMFindChild(list, "IGNORE_PARAMS"); p; p = DOMNextSibling(p))
        push_back({p.Attribute("CODE").AsString(), p.Attribute("PARAM").AsString()});
    return true;
}

TXMLNode TIgnoreParams::AssignParam(TXMLNode taskData, const std::string& code) {
    TXMLNode marker = taskData.AddChild("ignore_exception");
    marker.SetAttribute("id", code);
    return marker;
}

TXMLNode TIgnoreParams::AssignParam(TXMLNode taskData, const std::string& code,
                                    const std::string& param) {
    TXMLNode marker = AssignParam(std::move(taskData), code);
    marker.SetAttribute("param", param);
    return marker;
}

ENError ENError::CreateFromServerResult(const std::string& msg) {
    auto ignore = std::make_shared<TIgnoreParams>();
    bool ignorable = false;
    std::optional<ENError> e;
    if (TXMLNode root = DOMLoadXML(msg, false)) {
        ignorable = ignore->Load(root);
        int64_t code = 0;
        // A missing, non-numeric or out-of-range code becomes 0 here and then -1 below; "8" stays
        // 8.
        if (!TryTextToInt64(root.Attribute("code").AsString(), code) ||
            code != static_cast<int32_t>(code))
            code = 0;
        // Older servers spell the element "ALTERMSGE"; both are read so that
        // the alternative message is not lost.
        std::string alter = DOMGetTagCDataText(root, "ALTERMSGE");
        if (alter.empty())
            alter = DOMGetTagCDataText(root, "ALTERMSG");
        e.emplace(msg, DOMGetTagCDataText(root, "MESSAGE"), alter,
                  code == 0 ? -1 : static_cast<int32_t>(code));
        e->FParams = DOMGetTagCDataText(root, "PARAMS");
    } else {
        // For "YUL-1234: text" the characters from index 4 give 1234. The code is taken from the
        // raw answer, before the prefix shifts the positions.
        const int32_t code = YulErrorCode(msg, 4); // after "YUL-"
        e.emplace("Произошла серверная ошибка \r" + msg, code);
    }
    e->FResponseData = msg;
    // Attached even when empty, so AssignIgnoreParams can still write the marker for the error's
    // own code.
    e->FIgnoreParams = std::move(ignore);
    e->FIgnorable = ignorable;
    return std::move(*e);
}

void ENError::AssignIgnoreParams(TXMLNode taskData, bool codeOnly) const {
    if (!FIgnoreParams)
        return;
    bool anyCode = false;
    for (const TIgnoreParam& p : *FIgnoreParams) {
        if (p.Code.empty())
            continue;
        anyCode = true;
        if (codeOnly)
            TIgnoreParams::AssignParam(taskData, p.Code);
        else
            TIgnoreParams::AssignParam(taskData, p.Code, p.Param);
    }
    // No entry had a code, so the error's own one is used: FCode 1234 gives a single marker with
    // id "1234".
    if (!anyCode)
        TIgnoreParams::AssignParam(taskData, std::to_string(FCode));
}

} // namespace cu
