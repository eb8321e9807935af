#pragma once

#include "lib/XMLNode.h"

#include <string>
#include <string_view>

namespace cu {

// Element handles of the DOM family; a nil handle stands for "no element".
using TDOMElement = TXMLNode;

// Parses the text and returns its document element. Without one: nil, or with
// `raiseOnError` the exception "Error loading XML" / "Error loading XML:\r\n"
// followed by the parser's reason.
TDOMElement DOMLoadXML(std::string_view xmlText, bool raiseOnError);

// Names compare exactly in this family.
TDOMElement DOMFindChild(const TDOMElement& parent, std::string_view name);
TDOMElement DOMFirstChild(const TDOMElement& parent);
// Next following sibling element with the same name.
TDOMElement DOMNextSibling(const TDOMElement& element);
// The direct CDATA children's text joined; plain text is ignored.
std::string DOMGetCDataText(const TXMLNode& node);
// DOMGetCDataText of the first element named `tagName` below `element`.
std::string DOMGetTagCDataText(const TDOMElement& element, std::string_view tagName);

// Drops "&#13;" and turns "&#10;" into a line break (CR LF or LF). A text
// without either is handed back as it came, without a copy.
std::string DecodeLineBreakRefs(std::string text, bool useCRLF);

} // namespace cu
