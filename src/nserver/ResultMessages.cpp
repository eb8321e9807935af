/*
 * Separates warnings and hints from a server answer, shows them and hands back the rest of the
 * document. ExtractResultMessages does the parsing and removal without any dialog;
 * ShowResultMessages adds the dialogs, and ProcessResultText wraps both for callers that work with
 * text. ExecTaskText is the way in for running a task given as text.
 */
#include "nserver/ResultMessages.h"

#include "lib/XMLDom.h"
#include "lib/XMLLookup.h"
#include "nserver/ServerTask.h"
#include "platform/TextCase.h"
#include "uiseam/MessageDialog.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

namespace cu {
namespace {

// `seen` keeps a long list from the server linear.
void Collect(const TXMLNode& list, std::vector<std::string>& texts,
             std::unordered_set<std::string>& seen) {
    // Texts keep the order of their first appearance; the set only answers whether one was seen.
    for (const TXMLNode& n : list.ChildNodes()) {
        std::string text = n.Text();
        if (seen.insert(text).second)
            texts.push_back(std::move(text));
    }
}

// Numbered "1. " ... when there are several; every text ends with CR LF.
std::string Joined(const std::vector<std::string>& texts) {
    std::string r;
    for (size_t i = 0; i < texts.size(); ++i) {
        if (texts.size() > 1)
            r += std::to_string(i + 1) + ". ";
        r += texts[i] + "\r\n";
    }
    return r;
}

// Steps at least once, skipping comments and other nodes that are not elements; the result is
// empty after the last one.
TXMLNode NextElement(TXMLNode n) {
    do
        n = n.NextSibling();
    while (n && !n.IsElement());
    return n;
}

} // namespace

void ExtractResultMessages(const std::string& xml, std::string& warnings, std::string& hints,
                           TXMLNode& doc) {
    warnings.clear();
    hints.clear();
    if (xml.empty()) {
        // Nothing at all, not even a declaration.
        auto empty = std::make_shared<pugi::xml_document>();
        doc = TXMLNode(empty, *empty);
        return;
    }
    TXMLNode root = DOMLoadXML(xml, true);
    // Taken before `root` starts to move. It refers to the same document, so the removals below
    // show up in `doc`.
    doc = TXMLNode(root.Document(), *root.Document());
    // Under a TASK root each child element is one result; any other root is itself the single
    // result.
    if (SameTextAscii(root.NodeName(), "TASK"))
        root = DOMFirstChild(root);
    std::vector<std::string> w, h;
    // Declared outside the loop so that a text repeated in several results of a batch is listed
    // once.
    std::unordered_set<std::string> seenW, seenH;
    for (; root; root = NextElement(root)) {
        TXMLNode lastW, lastH;
        for (const TXMLNode& child : root.ChildNodes()) {
            if (!child.IsElement())
                continue;
            if (SameTextAscii(child.NodeName(), "WARNINGS")) {
                lastW = child;
                Collect(child, w, seenW);
            } else if (SameTextAscii(child.NodeName(), "HINTS")) {
                lastH = child;
                Collect(child, h, seenH);
            }
        }
        // Removed after the loop over the children, when the texts have been copied. `root` itself
        // stays in the tree, so NextElement can continue from it.
        if (lastW)
            root.RemoveChild(lastW);
        if (lastH)
            root.RemoveChild(lastH);
    }
    warnings = Joined(w);
    hints = Joined(h);
}

// Warnings and hints get separate dialogs, warnings first; an empty string shows none.
void ShowWarningsAndHints(const std::string& warnings, const std::string& hints) {
    if (!warnings.empty())
        TMsgDlg::ShowWarning(warnings, Btn(mbOK));
    if (!hints.empty())
        TMsgDlg::ShowInformation(hints, Btn(mbOK));
}

void ShowResultMessages(const std::string& xml, TXMLNode& doc) {
    std::string warnings, hints;
    ExtractResultMessages(xml, warnings, hints, doc);
    if (!warnings.empty() || !hints.empty())
        ShowWarningsAndHints(warnings, hints);
}

// The text returned is written out from the parsed document even when there was nothing to show,
// so its formatting may differ from the input.
std::string ProcessResultText(const std::string& text) {
    TXMLNode doc;
    ShowResultMessages(text, doc);
    return doc.Xml();
}

std::string ExecTaskText(const std::string& text) {
    return GetNServerTaskIntf(XMLLoadRoot(text))->ExecText(true, ExecStandardFlags);
}

} // namespace cu
