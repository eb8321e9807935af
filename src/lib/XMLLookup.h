#pragma once

#include "lib/Variant.h"
#include "lib/XMLNode.h"

#include <string>
#include <string_view>
#include <vector>

namespace cu {

// Node family: child names compare without regard to the case of ASCII
// letters; attribute names compare exactly.

TXMLNode XMLNewRoot(std::string_view name);
// Parser errors raise EXMLParseError; a text without an element raises
// "XML format error: root not found!\r\r" + ShortText(text).
TXMLNode XMLLoadRoot(std::string_view xmlText);

// Every element named `name` (exactly) below `node`, at any depth, in
// document order.
std::vector<TXMLNode> XMLFindElements(const TXMLNode& node, std::string_view name);

bool XMLFindChild(const TXMLNode& node, std::string_view name, TXMLNode& child);
TXMLNode XMLGetChild(const TXMLNode& node, std::string_view name);

// Stores `value` as the CDATA content of child `name` (created when missing)
// and returns the CDATA node that holds it.
TXMLNode XMLSetChildCData(TXMLNode& node, std::string_view name, const Variant& value);
// Null without the child; else its CDATA children joined ("" when none).
Variant XMLGetChildCData(const TXMLNode& node, std::string_view name);

bool XMLGetAttr(const TXMLNode& node, std::string_view name, Variant& value);
bool XMLGetAttrStr(const TXMLNode& node, std::string_view name, std::string& value);
Variant XMLAttr(const TXMLNode& node, std::string_view name);
Variant XMLAttrDef(const TXMLNode& node, std::string_view name, const Variant& def);
// True only for a present, non-empty attribute.
bool XMLGetAttrText(const TXMLNode& node, std::string_view name, std::string& value);
bool XMLGetChildValue(const TXMLNode& node, std::string_view name, Variant& value);
bool XMLGetChildStr(const TXMLNode& node, std::string_view name, std::string& value);

struct TXMLChildNodeEnumeration;

// Steps over the element children of a node; the child list is taken at the
// first step.
class TXMLChildNodeEnumerator {
public:
    explicit TXMLChildNodeEnumerator(const TXMLChildNodeEnumeration& enumeration)
        : FEnumeration(&enumeration) {}
    bool MoveNext();
    const TXMLNode& Current() const { return FCurrentNode; }

private:
    const TXMLChildNodeEnumeration* FEnumeration;
    bool FCanModeNext = true;
    int FIndex = -1;
    std::vector<TXMLNode> FChildNodes;
    TXMLNode FCurrentNode;
};

// What XMLChildElements returns: usable with GetEnumerator or in a range-for.
struct TXMLChildNodeEnumeration {
    TXMLNode FNode;

    TXMLChildNodeEnumerator GetEnumerator() const { return TXMLChildNodeEnumerator(*this); }

    struct Sentinel {};
    class Iterator {
    public:
        explicit Iterator(TXMLChildNodeEnumerator e) : FEnum(std::move(e)) {
            FValid = FEnum.MoveNext();
        }
        const TXMLNode& operator*() const { return FEnum.Current(); }
        const TXMLNode* operator->() const { return &FEnum.Current(); }
        Iterator& operator++() {
            FValid = FEnum.MoveNext();
            return *this;
        }
        bool operator!=(Sentinel) const { return FValid; }
        bool operator==(Sentinel) const { return !FValid; }

    private:
        TXMLChildNodeEnumerator FEnum;
        bool FValid = false;
    };
    Iterator begin() const { return Iterator(GetEnumerator()); }
    Sentinel end() const { return {}; }
};

TXMLChildNodeEnumeration XMLChildElements(const TXMLNode& node);

// Raw-text family: values picked out of answer text by plain forward search.

bool TryExtractVal(std::string_view text, std::string_view startMark, std::string_view endMark,
                   std::string& value);
// Raises "XMLPr.ExtractVal:\rXML format error!" when the marks are missing.
std::string ExtractVal(std::string_view text, std::string_view startMark, std::string_view endMark);
int32_t ExtractIntVal(std::string_view text, std::string_view startMark, std::string_view endMark);
// Content of "<Tag><![CDATA[...": CDATA sections and the text and references
// between them joined, up to the closing tag. False when the opening is absent.
bool ExtractCDataVal(std::string_view text, std::string_view tag, std::string& value);
// Decodes content from `pos` to the first tag that is not a CDATA section,
// appending to `value`; `pos` ends at that "<" or at the end of the text.
void ReadXMLContent(std::string_view text, size_t& pos, std::string& value);

} // namespace cu
