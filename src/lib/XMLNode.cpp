/*
 * Wraps pugixml trees in handles that share ownership of their document. ParseXMLDocument loads a
 * text and then applies checks that the parser does not make; on failure it leaves an empty
 * document behind. TXMLNode reads and edits the tree, and its editing methods raise on a nil
 * handle before touching anything. Walks over whole subtrees go through NextInTree, and markup is
 * written out through StringWriter.
 */
#include "lib/XMLNode.h"

namespace cu {
namespace {

// Declaration, comments and processing instructions are kept so that callers
// skip them as they would in any DOM; DOCTYPE is dropped unread.
constexpr unsigned ParseOptions =
    pugi::parse_default | pugi::parse_declaration | pugi::parse_comments | pugi::parse_pi;

// pugixml may hand over its output in several pieces, so each call appends to `Out`.
struct StringWriter : pugi::xml_writer {
    std::string Out;
    void write(const void* data, size_t size) override {
        Out.append(static_cast<const char*>(data), size);
    }
};

bool IsText(pugi::xml_node n) {
    return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata;
}

// Joins text and CDATA at any depth with no separator; comments and processing instructions add
// nothing.
void CollectText(pugi::xml_node top, std::string& out) {
    for (pugi::xml_node c = NextInTree(top, top); c; c = NextInTree(c, top))
        if (IsText(c))
            out += c.value();
}

// Returns a message when the tree is too deep, otherwise null. Nodes at the top level have depth
// 0, and text nodes count as a level like elements do. The walk uses a loop rather than recursion,
// so measuring a very deep document does not use up the stack.
const char* CheckDepth(const pugi::xml_document& doc) {
    int depth = 0;
    pugi::xml_node n = doc.first_child();
    while (n) {
        if (n.first_child()) {
            n = n.first_child();
            if (++depth > MaxXMLDepth)
                return "The document is nested deeper than the limit of 256 levels";
            continue;
        }
        // Climbs until a node has a next sibling, giving back one level per step. Arriving at
        // `doc` means that the whole tree has been visited.
        while (n != doc && !n.next_sibling()) {
            n = n.parent();
            --depth;
        }
        n = n == doc ? pugi::xml_node() : n.next_sibling();
    }
    return nullptr;
}

// pugixml accepts fragments; a document has exactly one element at the top
// and no text beside it.
const char* CheckTopLevel(const pugi::xml_document& doc) {
    int elements = 0;
    for (pugi::xml_node c = doc.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_element)
            ++elements;
        else if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)
            return "Text is not allowed at the top level of a document";
    }
    // Having no element at all is not reported here, since ParseXMLDocument has already handled
    // that status.
    return elements > 1 ? "Only one top level element is allowed in a document" : nullptr;
}

} // namespace

TXMLParseResult ParseXMLDocument(std::string_view text, std::shared_ptr<pugi::xml_document>& doc) {
    doc = std::make_shared<pugi::xml_document>();
    const pugi::xml_parse_result r =
        doc->load_buffer(text.data(), text.size(), ParseOptions, pugi::encoding_utf8);
    TXMLParseResult out;
    // This status also makes `r` false, so it must be tested before the general failure to set
    // `NoElement`.
    if (r.status == pugi::status_no_document_element) {
        out.NoElement = true;
        out.Reason = "No document element found";
    } else if (!r) {
        out.Reason = std::string(r.description()) + " at offset " + std::to_string(r.offset);
    } else if (const char* problem = CheckTopLevel(*doc)) {
        // The structural checks run only on a successfully parsed tree, and the first problem
        // found becomes the reason.
        out.Reason = problem;
    } else if (const char* deep = CheckDepth(*doc)) {
        out.Reason = deep;
    } else {
        out.Ok = true;
    }
    if (!out.Ok)
        doc->reset();
    return out;
}

pugi::xml_node NextInTree(pugi::xml_node n, pugi::xml_node top) {
    if (pugi::xml_node child = n.first_child())
        return child;
    // Climbs until an ancestor has a next sibling, and stops at `top` so that the walk never
    // leaves its subtree. With b and c as the only children of `top`, the walk gives b, then c,
    // then nil. Start it by passing `top` as `n`.
    for (; n && n != top; n = n.parent())
        if (pugi::xml_node next = n.next_sibling())
            return next;
    return {};
}

std::shared_ptr<pugi::xml_document> NewXMLDocument() {
    auto doc = std::make_shared<pugi::xml_document>();
    doc->append_child(pugi::node_declaration).append_attribute("version") = "1.0";
    return doc;
}

void TXMLNode::CheckNotNil() const {
    if (!FNode)
        throw Exception("Access to a nil XML node");
}

// The XML declaration counts as a processing instruction, and a nil handle gives ntNone instead of
// raising.
TXMLNodeType TXMLNode::NodeType() const {
    switch (FNode.type()) {
    case pugi::node_element:
        return TXMLNodeType::ntElement;
    case pugi::node_pcdata:
        return TXMLNodeType::ntText;
    case pugi::node_cdata:
        return TXMLNodeType::ntCData;
    case pugi::node_pi:
    case pugi::node_declaration:
        return TXMLNodeType::ntProcessingInstr;
    case pugi::node_comment:
        return TXMLNodeType::ntComment;
    case pugi::node_document:
        return TXMLNodeType::ntDocument;
    case pugi::node_doctype:
        return TXMLNodeType::ntDocType;
    case pugi::node_null:
        break;
    }
    return TXMLNodeType::ntNone;
}

Variant TXMLNode::NodeValue() const {
    CheckNotNil();
    if (!IsElement())
        return Variant(std::string(FNode.value()));
    const pugi::xml_node first = FNode.first_child();
    // An element parsed with nothing but blanks in it also ends up here, because pugixml's default
    // options drop whitespace-only text.
    if (!first)
        return Variant::Null();
    if (!first.next_sibling() &&
        (first.type() == pugi::node_pcdata || first.type() == pugi::node_cdata))
        return Variant(std::string(first.value()));
    throw Exception("XML element \"" + NodeName() + "\" does not hold a single text node");
}

void TXMLNode::SetNodeValue(std::string_view value) {
    CheckNotNil();
    // An element loses all its children in favour of one text node. Any other node keeps its kind,
    // which XMLSetChildCData relies on to update a CDATA node in place.
    if (IsElement())
        SetText(value);
    else
        FNode.set_value(std::string(value).c_str());
}

std::string TXMLNode::Text() const {
    // Leaf nodes return their own text; a nil handle gives "" here.
    if (!IsElement() && FNode.type() != pugi::node_document)
        return FNode.value();
    std::string out;
    CollectText(FNode, out);
    return out;
}

std::optional<std::string_view> TXMLNode::OnlyText() const {
    const pugi::xml_node first = FNode.first_child();
    if (!IsElement() || !first || first.next_sibling() || !IsText(first))
        return std::nullopt;
    // The view points into pugixml's own storage, so changing or removing that text node ends its
    // validity as well.
    return std::string_view(first.value());
}

void TXMLNode::SetText(std::string_view text) {
    CheckNotNil();
    ClearChildNodes();
    // An empty `text` still adds a node, so NodeValue then gives "" and not Null.
    AppendText(text);
}

// The list is a snapshot that includes comments and processing instructions, so callers that want
// elements must filter it. It stays usable as a list while children are being added.
std::vector<TXMLNode> TXMLNode::ChildNodes() const {
    std::vector<TXMLNode> out;
    for (pugi::xml_node c = FNode.first_child(); c; c = c.next_sibling())
        out.push_back(TXMLNode(FDoc, c));
    return out;
}

TXMLNode TXMLNode::DocumentElement() const {
    // Starts from the root of the tree, so it works from any node, and passes over the declaration
    // and comments.
    for (pugi::xml_node c = FNode.root().first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element)
            return Wrap(c);
    return {};
}

bool TXMLNode::HasAttribute(std::string_view name) const {
    // A nil handle simply has no attributes here, while Attribute raises for it.
    return static_cast<bool>(FNode.attribute(std::string(name).c_str()));
}

Variant TXMLNode::Attribute(std::string_view name) const {
    CheckNotNil();
    const pugi::xml_attribute a = FNode.attribute(std::string(name).c_str());
    return a ? Variant(std::string(a.value())) : Variant::Null();
}

void TXMLNode::SetAttribute(std::string_view name, const Variant& value) {
    CheckNotNil();
    const std::string n(name);
    pugi::xml_attribute a = FNode.attribute(n.c_str());
    // An existing attribute is changed where it stands, so the order of attributes is kept and no
    // duplicate name arises.
    if (!a)
        a = FNode.append_attribute(n.c_str());
    a.set_value(value.AsString().c_str());
}

void TXMLNode::RemoveAttribute(std::string_view name) {
    CheckNotNil();
    FNode.remove_attribute(std::string(name).c_str());
}

TXMLNode TXMLNode::AddChild(std::string_view name) {
    CheckNotNil();
    // pugixml refuses to add children to nodes such as text or comments; Wrap turns that into a
    // nil handle.
    return Wrap(FNode.append_child(std::string(name).c_str()));
}

TXMLNode TXMLNode::AppendCData(std::string_view text) {
    CheckNotNil();
    pugi::xml_node n = FNode.append_child(pugi::node_cdata);
    // pugixml expects a zero-terminated string, which a string_view does not guarantee, hence the
    // copy.
    n.set_value(std::string(text).c_str());
    return Wrap(n);
}

TXMLNode TXMLNode::AppendText(std::string_view text) {
    CheckNotNil();
    pugi::xml_node n = FNode.append_child(pugi::node_pcdata);
    n.set_value(std::string(text).c_str());
    return Wrap(n);
}

// Only a direct child of this node is removed. Shared ownership protects the document, not a
// removed node, so handles to `child` or anything below it must not be used afterwards.
void TXMLNode::RemoveChild(const TXMLNode& child) {
    CheckNotNil();
    FNode.remove_child(child.FNode);
}

void TXMLNode::ClearChildNodes() {
    CheckNotNil();
    // Attributes stay. Handles to the removed children become unusable, as with RemoveChild.
    while (FNode.first_child())
        FNode.remove_child(FNode.first_child());
}

std::string TXMLNode::Xml() const {
    StringWriter w;
    FNode.print(w, "", pugi::format_raw, pugi::encoding_utf8);
    return w.Out;
}

std::string TXMLNode::DocumentXml() const {
    StringWriter w;
    if (FDoc)
        FDoc->save(w, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return w.Out;
}

} // namespace cu
