/*
 * Turns the text of a server answer into an error object, and a client failure into a text of the
 * same form. GetJobError tries the whole answer as an error text first; failing that, for a TASK
 * document, it looks through the sub-task results. What ExceptionToResult writes is meant to be
 * read back by ErrorFromText, so the two must agree on the prefixes. The error object can then
 * throw itself, abort if it was already handled, or mark the job's task so that a repeated run
 * ignores the error.
 */
#include "nserver/AnswerErrors.h"

#include "lib/PluginInterop.h"
#include "lib/StringUtils.h"
#include "lib/XMLLookup.h"
#include "nserver/ErrorReactions.h"

namespace cu {
namespace {

const std::string kError = "error:", kException = "exception:", kYul = "YUL-";

std::string CDataOf(const TXMLNode& node, const char* name) {
    return XMLGetChildCData(node, name).AsString(); // Null reads as ""
}

bool IsElementNamed(const TXMLNode& n, const char* name) {
    return n.IsElement() && n.NodeName() == name;
}

// The next element at or after `n` that is not an ignore marker.
TXMLNode SkipToSubTask(TXMLNode n) {
    // Markers added by AssignIgnoreParams sit among the sub-tasks but have no result of their own;
    // counting them would shift the pairing in CheckBatch.
    while (n && (!n.IsElement() || n.NodeName() == "ignore_exception"))
        n = n.NextSibling();
    return n;
}

// Sub-task results in order: completed ones are removed from the task so a
// repeated run sends only the failed one and those after it.
bool CheckBatch(TXMLNode task, const TXMLNode& result, INServerErrorPtr& error) {
    // Tasks and results are paired by position alone. With results "true", "false", the first task
    // is removed, the second gives the error, and the second and later ones stay for the next run.
    TXMLNode t = SkipToSubTask(task.FirstChild());
    TXMLNode r = SkipToSubTask(result.FirstChild());
    while (t && r) {
        const std::string completed = r.Attribute("completed").AsString();
        if (completed == "false")
            return ErrorFromText(kError + CDataOf(r, "errStr"), error);
        // Fetched before the removal, because a removed node can no longer be relied on to lead to
        // its sibling.
        TXMLNode next = t.NextSibling();
        if (completed == "true")
            task.RemoveChild(t);
        t = SkipToSubTask(next);
        r = SkipToSubTask(r.NextSibling());
    }
    return false;
}

} // namespace

TNServerErrorIntf::TNServerErrorIntf(std::string sourceType, std::string sourceData,
                                     std::string message, int32_t code)
    : FSourceType(std::move(sourceType)), FSourceData(std::move(sourceData)),
      FMessage(std::move(message)), FCode(code) {}

std::shared_ptr<TNServerErrorIntf> TNServerErrorIntf::CreateFromXML(const std::string& source) {
    std::string data;
    // The colon is put back so that the type equals kError or kException in full: "error:<ERROR/>"
    // gives "error:" and "<ERROR/>". GetErrorXML compares against that form.
    std::string type = SplitStr(source, data, ':');
    auto e = std::make_shared<TNServerErrorIntf>(type + ":", data, "", -1);
    e->ReadErrorXML();
    return e;
}

void TNServerErrorIntf::ReadErrorXML() {
    TXMLNode root = XMLLoadRoot(FSourceData);
    FMessage = CDataOf(root, "MESSAGE");
    FExInfo = CDataOf(root, "ALTERMSG");
    FParams = CDataOf(root, "PARAMS");
    FCode = XMLAttrDef(root, "code", Variant(int32_t(-1))).AsInt32();
    FIgnorable = false;
    TXMLNode list;
    // The outer element alone makes the error ignorable, even with no entries in it; its entries
    // are children of the same name.
    if (XMLFindChild(root, "IGNORE_PARAMS", list)) {
        FIgnorable = true;
        for (const TXMLNode& p : list.ChildNodes())
            if (IsElementNamed(p, "IGNORE_PARAMS"))
                FIgnoreParams.emplace_back(p.Attribute("CODE").AsString(),
                                           p.Attribute("PARAM").AsString());
    }
}

const std::pair<std::string, std::string>& TNServerErrorIntf::Pair(int32_t index) const {
    if (index < 0 || static_cast<size_t>(index) >= FIgnoreParams.size())
        throw Exception("Ignore parameter index out of bounds (" + std::to_string(index) + ")");
    return FIgnoreParams[static_cast<size_t>(index)];
}

std::string TNServerErrorIntf::GetErrorXML() {
    return FSourceType == kError ? FSourceData : std::string();
}

void TNServerErrorIntf::AssignIgnoreParams(const INServerJobPtr& job, bool codeOnly) {
    TXMLNode root = job->GetTaskDoc();
    bool anyCode = false;
    for (const auto& [code, param] : FIgnoreParams) {
        if (code.empty())
            continue;
        anyCode = true;
        TXMLNode marker = root.AddChild("ignore_exception");
        marker.SetAttribute("id", code);
        if (!codeOnly)
            marker.SetAttribute("param", param);
    }
    // Without a usable code in the list, the error's own code becomes the marker, so the task gets
    // at least one.
    if (!anyCode)
        root.AddChild("ignore_exception").SetAttribute("id", std::to_string(FCode));
}

ENError TNServerErrorIntf::CreateException() {
    ENError e(FSourceData, FMessage, FExInfo, FCode);
    e.SetParams(FParams);
    for (const auto& [code, param] : FIgnoreParams)
        e.AddIgnoreParam(code, param);
    return e;
}

void TNServerErrorIntf::RaiseException() {
    throw CreateException();
}

void TNServerErrorIntf::RaiseOrAbort() {
    if (FHandled)
        Abort();
    throw CreateException();
}

// Does nothing without an exception. For a handled error the caller's pointer is cleared before
// the abort, so the original failure is not kept for a second report.
void TNServerErrorIntf::ReraiseOrAbort(std::exception_ptr& e) {
    if (!e)
        return;
    if (!FHandled)
        std::rethrow_exception(e);
    e = nullptr;
    Abort();
}

void TNServerErrorIntf::Handle(const INServerJobPtr& job, bool& redo, bool raise) {
    // Needs an object owned by a shared_ptr, or shared_from_this throws. The reference also keeps
    // the error alive while the handlers run.
    INServerErrorPtr self = shared_from_this();
    TNServerErrorHandlers::Handle(job, self, redo);
    if (raise && !redo)
        RaiseOrAbort();
}

bool ErrorFromText(const std::string& text, INServerErrorPtr& error) {
    error.reset();
    if (text.starts_with(kError) || text.starts_with(kException)) {
        error = TNServerErrorIntf::CreateFromXML(text);
    } else if (text.starts_with(kYul)) {
        // The code is read from just after the first hyphen, which for the prefix "YUL-" is
        // position 4.
        error =
            std::make_shared<TNServerErrorIntf>(kYul, text, "Произошла серверная ошибка\r" + text,
                                                YulErrorCode(text, text.find('-') + 1));
    }
    return error != nullptr;
}

bool GetJobError(const INServerJobPtr& job, INServerErrorPtr& error) {
    const std::string text = job->GetResultData();
    if (ErrorFromText(text, error)) {
        job->SetResultData("");
        return true;
    }
    TXMLNode task = job->GetTaskDoc();
    if (!task || task.NodeName() != "TASK")
        return false;
    TXMLNode result = XMLLoadRoot(text);
    if (!CheckBatch(task, result, error))
        return false;
    // Only the task document loses its completed sub-tasks; the results of all of them stay in the
    // job's answer.
    job->SetResultData(result.Xml());
    return true;
}

std::string ExceptionToResult(const std::exception& e) {
    const auto* ce = dynamic_cast<const Exception*>(&e);
    const std::string message = ce ? ce->Message : std::string(e.what());
    if (message.starts_with(kYul))
        return message;
    TXMLNode root = XMLNewRoot("ERROR");
    XMLSetChildCData(root, "MESSAGE", message);
    // For other exceptions the attribute is left out, and ReadErrorXML then reads the code as -1.
    if (const auto* ne = dynamic_cast<const ENError*>(&e))
        root.SetAttribute("code", std::to_string(ne->Code()));
    // A plug-in's failure code (E_ABORT for a lost server) reaches the
    // reactions registered for it as well.
    else if (const auto* oe = dynamic_cast<const EOleSysError*>(&e))
        root.SetAttribute("code", std::to_string(oe->ErrorCode));
    return kException + root.Xml();
}

} // namespace cu
