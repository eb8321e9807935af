/*
 * Finds, reads and writes values in XML in two ways. The node functions work on a parsed tree: the
 * child readers and XMLSetChildCData go through XMLFindChild, and the attribute readers through
 * XMLGetAttr, so the matching rules live in one place each. The raw-text functions search a string
 * directly and build no tree; ReadXMLContent does the decoding for ExtractCDataVal, while
 * TryExtractVal returns the text between its marks undecoded. Lookups that return bool also reset
 * their output when nothing is found.
 */
#include "lib/XMLLookup.h"

#include "lib/StringUtils.h"
#include "platform/TextCase.h"

namespace cu {

TXMLNode XMLNewRoot(std::string_view name) {
    auto doc = NewXMLDocument();
    // The root goes after the declaration that NewXMLDocument has already added. The handle shares
    // ownership of `doc`, so the caller need not keep the document separately.
    return TXMLNode(doc, doc->append_child(std::string(name).c_str()));
}

TXMLNode XMLLoadRoot(std::string_view xmlText) {
    std::shared_ptr<pugi::xml_document> doc;
    const TXMLParseResult r = ParseXMLDocument(xmlText, doc);
    // This has to be tested before `Ok`, which is false here as well; otherwise a text without an
    // element would raise EXMLParseError.
    if (r.NoElement)
        throw Exception("XML format error: root not found!\r\r" + ShortText(xmlText));
    if (!r.Ok)
        throw EXMLParseError(r.Reason);
    return TXMLNode(doc, doc->document_element());
}

std::vector<TXMLNode> XMLFindElements(const TXMLNode& node, std::string_view name) {
    std::vector<TXMLNode> out;
    const pugi::xml_node top = node.Native();
    // The walk goes on into a matching element, so matches nested inside other matches are
    // returned too.
    for (pugi::xml_node n = NextInTree(top, top); n; n = NextInTree(n, top))
        if (n.type() == pugi::node_element && name == n.name())
            out.emplace_back(node.Document(), n);
    return out;
}

// Takes the first direct child that matches and ignores later ones of the same name. A nil `node`
// counts as having no children, so the result is false rather than an exception.
bool XMLFindChild(const TXMLNode& node, std::string_view name, TXMLNode& child) {
    for (pugi::xml_node c = node.Native().first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_element && SameTextAscii(c.name(), name)) {
            child = TXMLNode(node.Document(), c);
            return true;
        }
    }
    child = TXMLNode();
    return false;
}

TXMLNode XMLGetChild(const TXMLNode& node, std::string_view name) {
    TXMLNode child;
    if (!XMLFindChild(node, name, child))
        throw Exception("XML format error: child node with name \"" + std::string(name) +
                        "\" not found");
    return child;
}

TXMLNode XMLSetChildCData(TXMLNode& node, std::string_view name, const Variant& value) {
    TXMLNode child;
    if (XMLFindChild(node, name, child)) {
        const pugi::xml_node first = child.Native().first_child();
        // False for an empty child as well as for one with several nodes; clearing an empty child
        // does nothing.
        const bool single = first && !first.next_sibling();
        // Overwriting in place keeps the CDATA node, so handles to it that callers already hold
        // stay valid.
        if (single && first.type() == pugi::node_cdata) {
            TXMLNode cdata(node.Document(), first);
            cdata.SetNodeValue(value.AsString());
            return cdata;
        }
        // A single node of another kind stays; the value goes after it.
        if (!single)
            child.ClearChildNodes();
    } else {
        child = node.AddChild(name);
    }
    // A child holding only the text "x" and set to "1" ends up with "x" followed by a CDATA "1".
    // Setting it to "2" then finds two nodes, clears both and leaves just a CDATA "2".
    return child.AppendCData(value.AsString());
}

Variant XMLGetChildCData(const TXMLNode& node, std::string_view name) {
    TXMLNode child;
    if (!XMLFindChild(node, name, child))
        return Variant::Null();
    std::string out;
    for (pugi::xml_node c = child.Native().first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_cdata)
            out += c.value();
    return Variant(std::move(out));
}

bool XMLGetAttr(const TXMLNode& node, std::string_view name, Variant& value) {
    // Attribute gives Null only for an absent attribute, so a present but empty one counts as
    // found. Unlike the child lookups, this raises on a nil `node`.
    value = node.Attribute(name);
    return !value.IsNull();
}

bool XMLGetAttrStr(const TXMLNode& node, std::string_view name, std::string& value) {
    Variant v;
    const bool found = XMLGetAttr(node, name, v);
    // A missing attribute is Null, which reads as "", so `value` never keeps its old content.
    value = v.AsString();
    return found;
}

Variant XMLAttr(const TXMLNode& node, std::string_view name) {
    Variant v;
    if (!XMLGetAttr(node, name, v))
        throw Exception("XMLPr: XML node \"" + node.NodeName() + "\" has no attribute \"" +
                        std::string(name) + "\"");
    return v;
}

Variant XMLAttrDef(const TXMLNode& node, std::string_view name, const Variant& def) {
    Variant v;
    // The default replaces only an absent attribute; an empty one is returned as "".
    return XMLGetAttr(node, name, v) ? v : def;
}

bool XMLGetAttrText(const TXMLNode& node, std::string_view name, std::string& value) {
    XMLGetAttrStr(node, name, value);
    return !value.empty();
}

bool XMLGetChildValue(const TXMLNode& node, std::string_view name, Variant& value) {
    TXMLNode child;
    if (!XMLFindChild(node, name, child)) {
        // An unassigned variant marks the missing child. A child that exists but has no content
        // gives Null and true instead, so the two cases can be told apart.
        value = Variant();
        return false;
    }
    // Raises when the child holds nested elements or more than one node, because NodeValue accepts
    // only a single text or CDATA node.
    value = child.NodeValue();
    return true;
}

bool XMLGetChildStr(const TXMLNode& node, std::string_view name, std::string& value) {
    Variant v;
    const bool found = XMLGetChildValue(node, name, v);
    value = v.AsString();
    return found;
}

bool TXMLChildNodeEnumerator::MoveNext() {
    if (!FCanModeNext)
        return false;
    // The enumeration is read only at this first step. After that the enumerator works on its own
    // list of handles, so children added to the node later are not visited.
    if (FIndex < 0)
        FChildNodes = FEnumeration->FNode.ChildNodes();
    for (;;) {
        ++FIndex;
        if (FIndex >= static_cast<int>(FChildNodes.size())) {
            FCurrentNode = TXMLNode();
            // Keeps later calls returning false without advancing the index again.
            FCanModeNext = false;
            return false;
        }
        FCurrentNode = FChildNodes[FIndex];
        if (FCurrentNode.IsElement())
            return true;
    }
}

// The result holds its own node handle, which keeps the document alive. Enumerators point back to
// this object, so it must exist until their first step; Iterator takes that step in its
// constructor.
TXMLChildNodeEnumeration XMLChildElements(const TXMLNode& node) {
    return TXMLChildNodeEnumeration{node};
}

bool TryExtractVal(std::string_view text, std::string_view startMark, std::string_view endMark,
                   std::string& value) {
    // Clearing comes before the search, so `text` must not be a view of `value`.
    value.clear();
    const size_t start = text.find(startMark);
    if (start == std::string_view::npos)
        return false;
    const size_t from = start + startMark.size();
    // The search begins behind the start mark, so an earlier end mark does not matter. In
    // "a=1;b=2;" with marks "b=" and ";", `from` is 6 and `end` is 7, which gives "2".
    const size_t end = text.find(endMark, from);
    if (end == std::string_view::npos)
        return false;
    value.assign(text.substr(from, end - from));
    return true;
}

std::string ExtractVal(std::string_view text, std::string_view startMark,
                       std::string_view endMark) {
    std::string value;
    if (!TryExtractVal(text, startMark, endMark, value))
        throw Exception("XMLPr.ExtractVal:\rXML format error!");
    return value;
}

int32_t ExtractIntVal(std::string_view text, std::string_view startMark, std::string_view endMark) {
    return StrToInt(ExtractVal(text, startMark, endMark));
}

namespace {

[[noreturn]] void InvalidFormat() {
    throw Exception("Invalid XML format");
}

// Writes `cp` as one to four bytes of UTF-8. For example 1046 (0x416) takes the two-byte form:
// 0xC0 | 0x10 and 0x80 | 0x16, the bytes D0 96. DecodeReference has already ruled out surrogates
// and values above 0x10FFFF.
void AppendCodePoint(uint32_t cp, std::string& out) {
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xC0 | (cp >> 6)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(char(0xE0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (cp >> 18)));
        out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

// Decodes "&...;" (both ends included): the four named references and
// decimal character references; anything else is a conversion error.
void DecodeReference(std::string_view ref, std::string& out) {
    static constexpr std::pair<std::string_view, char> named[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}};
    for (const auto& [name, ch] : named) {
        if (ref == name) {
            out.push_back(ch);
            return;
        }
    }
    // `digits` still ends with the ";", which is why the length test and the loop below leave out
    // its last character.
    const std::string_view digits = ref.substr(std::min<size_t>(2, ref.size()));
    // At most seven digits are accepted, so the sum cannot overflow 32 bits. "&#65;" gives 6 * 10
    // + 5 = 65, the letter A; the hexadecimal form "&#x41;" fails the digit test.
    if (ref.size() > 3 && ref[1] == '#' && digits.size() - 1 <= 7) {
        uint32_t cp = 0;
        bool ok = true;
        for (size_t i = 0; i + 1 < digits.size(); ++i) {
            ok = ok && digits[i] >= '0' && digits[i] <= '9';
            cp = cp * 10 + uint32_t(digits[i] - '0');
        }
        if (ok && cp > 0 && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF)) {
            AppendCodePoint(cp, out);
            return;
        }
    }
    throw EConvertError("Invalid character reference \"" + std::string(ref) + "\"");
}

} // namespace

// Alternates between runs of text and CDATA sections until another tag or the end. From
// "a&lt;<![CDATA[b&c]]>d</T>" it appends "a<b&cd" and leaves `pos` at "</T>". References are
// decoded only outside CDATA. An unclosed reference or section raises, with the part read so far
// already in `value`.
void ReadXMLContent(std::string_view text, size_t& pos, std::string& value) {
    static constexpr std::string_view cdataOpen = "<![CDATA[", cdataClose = "]]>";
    for (;;) {
        while (pos < text.size() && text[pos] != '<') {
            if (text[pos] == '&') {
                const size_t semi = text.find(';', pos);
                if (semi == std::string_view::npos)
                    InvalidFormat();
                DecodeReference(text.substr(pos, semi - pos + 1), value);
                pos = semi + 1;
            } else {
                // Copy the run up to the next markup character at once.
                const size_t next = text.find_first_of("<&", pos);
                // The character at `pos` is neither "<" nor "&" here, so `end` lies beyond `pos`
                // and the loop moves forward.
                const size_t end = next == std::string_view::npos ? text.size() : next;
                value.append(text.substr(pos, end - pos));
                pos = end;
            }
        }
        if (pos >= text.size() || text.substr(pos, cdataOpen.size()) != cdataOpen)
            return;
        pos += cdataOpen.size();
        const size_t close = text.find(cdataClose, pos);
        if (close == std::string_view::npos)
            InvalidFormat();
        value.append(text.substr(pos, close - pos));
        pos = close + cdataClose.size();
    }
}

bool ExtractCDataVal(std::string_view text, std::string_view tag, std::string& value) {
    value.clear();
    const std::string open = "<" + std::string(tag) + ">";
    // The section must follow the opening tag directly, so a tag with attributes, or one followed
    // by plain text or blanks, is passed over in favour of a later match. The tag name compares
    // exactly.
    const size_t at = text.find(open + "<![CDATA[");
    if (at == std::string_view::npos)
        return false;
    // Only the tag is skipped, because ReadXMLContent has to see the CDATA opening itself.
    size_t pos = at + open.size();
    ReadXMLContent(text, pos, value);
    const std::string close = "</" + std::string(tag) + ">";
    // Reading stops at any other tag, so a nested element inside the content raises here, as does
    // a text that ends early.
    if (text.substr(pos, close.size()) != close)
        InvalidFormat();
    return true;
}

} // namespace cu
