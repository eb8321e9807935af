/*
 * Reads values kept in CDATA sections, through element handles whose names compare exactly.
 * DOMLoadXML yields the document element, the child and sibling functions step on from it, and the
 * CDATA functions collect the text. A nil handle passed in gives a nil handle or an empty string
 * back, so calls can be chained without a check between them. DecodeLineBreakRefs works on a plain
 * string and needs no document.
 */
#include "lib/XMLDom.h"

#include <cmath>
#include <cstring>

namespace cu {
namespace {

bool IsElement(pugi::xml_node n) {
    return n.type() == pugi::node_element;
}

// First element named `name` below `top`, in document order.
pugi::xml_node FindDescendant(pugi::xml_node top, const char* name) {
    // The walk starts at the first child, so `top` itself is never a match, even when it has the
    // name.
    for (pugi::xml_node c = NextInTree(top, top); c; c = NextInTree(c, top))
        if (IsElement(c) && std::strcmp(c.name(), name) == 0)
            return c;
    return {};
}

// Whether "&#13;" or "&#10;" starts at `i`.
bool IsBreakRef(const std::string& t, size_t i) {
    return i + 5 <= t.size() && t[i] == '&' && t[i + 1] == '#' && t[i + 2] == '1' &&
           (t[i + 3] == '3' || t[i + 3] == '0') && t[i + 4] == ';';
}

} // namespace

TDOMElement DOMLoadXML(std::string_view xmlText, bool raiseOnError) {
    std::shared_ptr<pugi::xml_document> doc;
    const TXMLParseResult r = ParseXMLDocument(xmlText, doc);
    // The returned handle shares ownership of `doc`, which keeps the tree alive after this
    // function returns.
    if (r.Ok)
        return TDOMElement(doc, doc->document_element());
    if (!raiseOnError)
        return {};
    throw Exception(r.Reason.empty() ? "Error loading XML" : "Error loading XML:\r\n" + r.Reason);
}

TDOMElement DOMFindChild(const TDOMElement& parent, std::string_view name) {
    if (!parent)
        return {};
    for (pugi::xml_node c = parent.Native().first_child(); c; c = c.next_sibling())
        if (IsElement(c) && name == c.name())
            return TDOMElement(parent.Document(), c);
    return {};
}

TDOMElement DOMFirstChild(const TDOMElement& parent) {
    if (!parent)
        return {};
    for (pugi::xml_node c = parent.Native().first_child(); c; c = c.next_sibling())
        if (IsElement(c))
            return TDOMElement(parent.Document(), c);
    return {};
}

TDOMElement DOMNextSibling(const TDOMElement& element) {
    if (!element)
        return {};
    const pugi::xml_node self = element.Native();
    // Siblings with other names are passed over: from the first of a, b, a this returns the second
    // a.
    for (pugi::xml_node c = self.next_sibling(); c; c = c.next_sibling())
        if (IsElement(c) && std::strcmp(c.name(), self.name()) == 0)
            return TDOMElement(element.Document(), c);
    return {};
}

std::string DOMGetCDataText(const TXMLNode& node) {
    std::string out;
    if (!node)
        return out;
    for (pugi::xml_node c = node.Native().first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_cdata)
            out += c.value();
    return out;
}

std::string DOMGetTagCDataText(const TDOMElement& element, std::string_view tagName) {
    if (!element)
        return {};
    // Only the first match counts: when it has no direct CDATA child the result is empty, even if
    // a later element of the same name has one.
    const pugi::xml_node found = FindDescendant(element.Native(), std::string(tagName).c_str());
    return found ? DOMGetCDataText(TXMLNode(element.Document(), found)) : std::string();
}

std::string DecodeLineBreakRefs(std::string text, bool useCRLF) {
    size_t first = text.find("&#1");
    while (first != std::string::npos && !IsBreakRef(text, first))
        first = text.find("&#1", first + 1);
    if (first == std::string::npos)
        return text;
    std::string out;
    out.reserve(static_cast<size_t>(std::llround(text.size() * 1.2)));
    out.append(text, 0, first);
    // With `useCRLF`, "a&#13;&#10;b" becomes "a\r\nb": the first reference adds nothing and the
    // second adds the whole break, so a pair does not give two breaks. Other references, such as
    // "&#12;", are copied character by character.
    for (size_t i = first; i < text.size();) {
        if (IsBreakRef(text, i)) {
            if (text[i + 3] == '0')
                out += useCRLF ? "\r\n" : "\n";
            i += 5;
        } else {
            out.push_back(text[i++]);
        }
    }
    return out;
}

} // namespace cu
