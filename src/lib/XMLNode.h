#pragma once

#include "lib/Variant.h"
#include "platform/Exception.h"

#include <pugixml.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cu {

// Node kinds by their DOM numbers.
enum class TXMLNodeType {
    ntNone = 0,
    ntElement = 1,
    ntText = 3,
    ntCData = 4,
    ntProcessingInstr = 7,
    ntComment = 8,
    ntDocument = 9,
    ntDocType = 10,
};

// The parser rejected a text; Message is its reason and where it stopped.
class EXMLParseError : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "EXMLParseError"; }
};

// Documents nested deeper than this are refused when parsed: no real
// answer comes near it, and it keeps every walk over a tree short.
inline constexpr int MaxXMLDepth = 256;

// The node after `n` in document order below `top` (children first), or a
// nil node after the last one. Walks need no recursion with it, whatever the
// depth of a document.
pugi::xml_node NextInTree(pugi::xml_node n, pugi::xml_node top);

// Handle to a node of an XML document. Every handle shares ownership of its
// document, so holding only an element keeps the whole tree alive. A
// default-constructed handle is nil.
class TXMLNode {
public:
    TXMLNode() = default;
    TXMLNode(std::shared_ptr<pugi::xml_document> doc, pugi::xml_node node)
        : FDoc(std::move(doc)), FNode(node) {}

    explicit operator bool() const { return static_cast<bool>(FNode); }
    bool operator==(const TXMLNode& other) const { return FNode == other.FNode; }

    TXMLNodeType NodeType() const;
    bool IsElement() const { return FNode.type() == pugi::node_element; }
    std::string NodeName() const { return FNode.name(); }

    // Element: Null without children, the text of a single text or CDATA
    // child, otherwise an error. Text, CDATA, comment: their text.
    Variant NodeValue() const;
    void SetNodeValue(std::string_view value);
    // All text below the node in document order.
    std::string Text() const;
    // The text of an element whose content is one text or CDATA node, seen
    // in place (valid while the document lives); none for other content.
    std::optional<std::string_view> OnlyText() const;
    // Replaces the children by one text node.
    void SetText(std::string_view text);

    TXMLNode Parent() const { return Wrap(FNode.parent()); }
    TXMLNode FirstChild() const { return Wrap(FNode.first_child()); }
    TXMLNode NextSibling() const { return Wrap(FNode.next_sibling()); }
    std::vector<TXMLNode> ChildNodes() const;
    TXMLNode DocumentElement() const;

    bool HasAttribute(std::string_view name) const;
    // Null when the attribute is absent; otherwise its text.
    Variant Attribute(std::string_view name) const;
    void SetAttribute(std::string_view name, const Variant& value);
    void RemoveAttribute(std::string_view name);

    // New element child at the end of the children.
    TXMLNode AddChild(std::string_view name);
    TXMLNode AppendCData(std::string_view text);
    TXMLNode AppendText(std::string_view text);
    void RemoveChild(const TXMLNode& child);
    void ClearChildNodes();

    // Markup of this node (unindented).
    std::string Xml() const;
    // Markup of the whole document with its declaration.
    std::string DocumentXml() const;

    pugi::xml_node Native() const { return FNode; }
    const std::shared_ptr<pugi::xml_document>& Document() const { return FDoc; }

private:
    TXMLNode Wrap(pugi::xml_node n) const { return n ? TXMLNode(FDoc, n) : TXMLNode(); }
    void CheckNotNil() const;

    std::shared_ptr<pugi::xml_document> FDoc;
    pugi::xml_node FNode;
};

struct TXMLParseResult {
    bool Ok = false;
    // The text holds no element at all (empty, or only a declaration and comments).
    bool NoElement = false;
    // The parser's reason and where it stopped; empty when Ok.
    std::string Reason;
};

// Parses UTF-8 text into a new document held in `doc`. The parser never reads
// a DTD, expands a user-defined entity or fetches anything from outside.
TXMLParseResult ParseXMLDocument(std::string_view text, std::shared_ptr<pugi::xml_document>& doc);

// Empty document with the declaration version "1.0".
std::shared_ptr<pugi::xml_document> NewXMLDocument();

} // namespace cu
