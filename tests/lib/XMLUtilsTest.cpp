/*
 * Checks the XML layer at three levels: loading and walking a document, lookups for children,
 * attributes and CDATA, and plain text extraction that needs no parsed document. Two families of
 * lookups differ in a way callers must know: the DOM functions match element names exactly, while
 * the XML functions ignore ASCII case for child elements. Many lookups report a missing item by a
 * false result and reset their output, so variables start with old content to prove it. Loading
 * turns broken or too deeply nested text into an exception, or an empty element where the caller
 * asked for no exception.
 */
#include "lib/StringUtils.h"
#include "lib/XMLDom.h"
#include "lib/XMLLookup.h"

#include <gtest/gtest.h>

namespace cu {
namespace {

std::string MessageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.Message;
    }
    return "(no error)";
}

// Only the references 13 and 10 are touched. Together they make a single break, written as CR LF
// or LF according to the flag; a lone &#10; gives the same break. A reference without its
// semicolon stays as it is.
TEST(XMLUtils, DecodeLineBreakRefs) {
    struct Case {
        const char* in;
        bool crlf;
        const char* out;
    } cases[] = {
        {"a&#13;&#10;b", true, "a\r\nb"},
        {"a&#13;&#10;b", false, "a\nb"},
        {"a&#11;b", true, "a&#11;b"},
        {"x&#11;&#10;&#12;", true, "x&#11;\r\n&#12;"},
        {"ends&#10", true, "ends&#10"},
        {"&#10;", false, "\n"},
        {"", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(DecodeLineBreakRefs(c.in, c.crlf), c.out);
    }
}

TEST(XMLUtils, DecodeLineBreakRefsHandsBackTheSameBufferWhenNothingToDo) {
    // At 4096 characters the text lives on the heap, so an equal data pointer proves that the
    // buffer was moved and not copied. The added &#11; looks like a candidate but needs no change.
    std::string text(4096, 'a');
    text += "&#11;";
    const char* buffer = text.data();
    const std::string out = DecodeLineBreakRefs(std::move(text), true);
    EXPECT_EQ(out.data(), buffer);
}

TEST(XMLUtils, DOMLoadXMLErrors) {
    EXPECT_FALSE(DOMLoadXML("<a>", false));
    // rfind with position 0 tests only the start of the message; what follows it is left open.
    EXPECT_EQ(MessageOf([] { DOMLoadXML("<a></b>", true); }).rfind("Error loading XML:\r\n", 0),
              0u);
    EXPECT_EQ(MessageOf([] { DOMLoadXML("<a/><b/>", true); }).rfind("Error loading XML:\r\n", 0),
              0u);
    EXPECT_EQ(DOMLoadXML("<?xml version=\"1.0\"?><a/>", true).NodeName(), "a");
}

TEST(XMLUtils, DOMNamesAreExactAndSiblingsStepByName) {
    const TDOMElement root = DOMLoadXML(
        "<R>text<RESOURCE n='1'/><!--c--><OTHER/><RESOURCE n='2'/><resource n='3'/></R>", true);
    // "Resource" matches neither "RESOURCE" nor "resource".
    EXPECT_FALSE(DOMFindChild(root, "Resource"));
    TDOMElement r = DOMFindChild(root, "RESOURCE");
    ASSERT_TRUE(r);
    EXPECT_EQ(DOMFirstChild(root), r);
    // The step passes over the comment and OTHER to the next element of the same name. The
    // lower-case one does not count, so the following step finds nothing.
    r = DOMNextSibling(r);
    ASSERT_TRUE(r);
    EXPECT_EQ(r.Attribute("n").AsString(), "2");
    EXPECT_FALSE(DOMNextSibling(r));
    // An empty element is accepted as a starting point and gives an empty result.
    EXPECT_FALSE(DOMFindChild(TDOMElement(), "x"));
    EXPECT_FALSE(DOMNextSibling(TDOMElement()));
}

TEST(XMLUtils, CDataTextJoinsSectionsAndSkipsText) {
    const TDOMElement root =
        DOMLoadXML("<R><A>t<![CDATA[one]]>more<![CDATA[two]]><X><![CDATA[deep]]></X></A>"
                   "<B><C><![CDATA[c1]]></C><C><![CDATA[c2]]></C></B></R>",
                   true);
    // Only CDATA sections directly under A are joined; the plain text between them and the section
    // inside X are left out.
    EXPECT_EQ(DOMGetCDataText(DOMFindChild(root, "A")), "onetwo");
    // The search by tag goes to any depth but takes the first match alone, so "c2" is not added.
    EXPECT_EQ(DOMGetTagCDataText(root, "C"), "c1");
    EXPECT_EQ(DOMGetTagCDataText(root, "X"), "deep");
    EXPECT_EQ(DOMGetTagCDataText(root, "none"), "");
}

// The in-place view is only for content of one text node; anything else
// goes through Text(), which joins.
TEST(XMLUtils, OnlyTextSeesOneTextNodeInPlace) {
    struct Case {
        const char* Xml;
        std::optional<std::string> Want;
    };
    for (const Case& c : {Case{"<F>QUJD</F>", "QUJD"}, Case{"<F><![CDATA[a<b]]></F>", "a<b"},
                          Case{"<F>ab<![CDATA[cd]]></F>", std::nullopt},
                          Case{"<F><G>x</G></F>", std::nullopt}, Case{"<F/>", std::nullopt}}) {
        const TXMLNode root = XMLLoadRoot(c.Xml);
        const auto text = root.OnlyText();
        // The view is copied into a string so that it can be compared with the expected value; no
        // value means the content was not one single text node.
        EXPECT_EQ(text ? std::optional<std::string>(std::string(*text)) : std::nullopt, c.Want)
            << c.Xml;
    }
}

TEST(XMLUtils, NodeHandleKeepsDocumentAlive) {
    TXMLNode child;
    {
        TXMLNode root = XMLLoadRoot("<R><A v='1'/></R>");
        child = XMLGetChild(root, "a");
    }
    // The root handle is gone by now, so the child alone has to hold the document, including the
    // way up to its parent.
    EXPECT_EQ(XMLAttr(child, "v").AsString(), "1");
    EXPECT_EQ(child.Parent().NodeName(), "R");
    // A node added through one handle shows up through another, since both refer to the same
    // document.
    child.Parent().AddChild("B");
    EXPECT_EQ(child.DocumentElement().Xml(), "<R><A v=\"1\"/><B/></R>");
}

TEST(XMLUtils, LoadRootSkipsPrologAndReportsMissingRoot) {
    EXPECT_EQ(XMLLoadRoot("<?xml version=\"1.0\"?><!-- c --><?pi x?><TASK/>").NodeName(), "TASK");
    // The text is longer than 100 characters to show that the message quotes just its beginning.
    const std::string noRoot = "<?xml version=\"1.0\"?><!--" + std::string(200, 'x') + "-->";
    EXPECT_EQ(MessageOf([&] { XMLLoadRoot(noRoot); }),
              "XML format error: root not found!\r\r" + noRoot.substr(0, 100));
    EXPECT_THROW(XMLLoadRoot("<a><b></a>"), EXMLParseError);
}

TEST(XMLUtils, NoEntityExpansion) {
    // Declares one entity that points to a file and one with inline text. Neither may be replaced
    // by its content, in element text or in an attribute.
    const TXMLNode root = XMLLoadRoot("<!DOCTYPE r [<!ENTITY e SYSTEM \"file:///etc/passwd\">"
                                      "<!ENTITY x \"boom\">]><r a=\"&x;\">&e;&x;</r>");
    EXPECT_EQ(root.Text().find("root:"), std::string::npos);
    EXPECT_EQ(root.Text().find("boom"), std::string::npos);
    EXPECT_EQ(root.Attribute("a").AsString().find("boom"), std::string::npos);
}

TEST(XMLUtils, NodeFamilyChildrenIgnoreAsciiCase) {
    TXMLNode root = XMLLoadRoot("<R><Resource>x</Resource></R>");
    TXMLNode child;
    EXPECT_TRUE(XMLFindChild(root, "RESOURCE", child));
    EXPECT_EQ(child.NodeName(), "Resource");
    // A failed search also empties the output, which still held the node found before.
    EXPECT_FALSE(XMLFindChild(root, "missing", child));
    EXPECT_FALSE(child);
    EXPECT_EQ(MessageOf([&] { XMLGetChild(root, "Нет"); }),
              "XML format error: child node with name \"Нет\" not found");
}

// A missing child is created at the end under the given name. An existing child keeps its own
// spelling: content that already has a CDATA section is replaced as a whole, while a child with
// only text keeps the text and gets the section after it.
TEST(XMLUtils, SetChildCDataOnTheFourChildShapes) {
    TXMLNode root = XMLLoadRoot(
        "<R><ONE><![CDATA[old]]></ONE><MANY>a<![CDATA[b]]><X/></MANY><TEXT>t</TEXT></R>");
    struct Case {
        const char* name;
        const char* xml;
    } cases[] = {
        {"NEW", "<NEW><![CDATA[v]]></NEW>"},
        {"one", "<ONE><![CDATA[v]]></ONE>"},
        {"Many", "<MANY><![CDATA[v]]></MANY>"},
        {"text", "<TEXT>t<![CDATA[v]]></TEXT>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The result is the CDATA node itself, so its parent is the child that was created or
        // changed.
        const TXMLNode cdata = XMLSetChildCData(root, c.name, Variant("v"));
        EXPECT_EQ(cdata.NodeType(), TXMLNodeType::ntCData);
        EXPECT_EQ(cdata.Parent().Xml(), c.xml);
        EXPECT_EQ(XMLGetChildCData(root, c.name).AsString(), "v");
    }
    EXPECT_EQ(root.ChildNodes().back().NodeName(), "NEW");
    XMLSetChildCData(root, "NUM", Variant(int32_t(42)));
    EXPECT_EQ(XMLGetChildCData(root, "NUM").AsString(), "42");
}

TEST(XMLUtils, GetChildCData) {
    const TXMLNode root =
        XMLLoadRoot("<R><T>only text</T><C><![CDATA[a]]>x<![CDATA[b]]></C><E/></R>");
    // Null means that there is no such child; a child without CDATA gives an empty string, even if
    // it has plain text.
    EXPECT_TRUE(XMLGetChildCData(root, "missing").IsNull());
    EXPECT_EQ(XMLGetChildCData(root, "T"), Variant(""));
    EXPECT_EQ(XMLGetChildCData(root, "c"), Variant("ab"));
    EXPECT_EQ(XMLGetChildCData(root, "E"), Variant(""));
}

TEST(XMLUtils, Attributes) {
    const TXMLNode root = XMLLoadRoot("<TASK empty='' set='v'/>");
    Variant v;
    std::string s = "stale";
    EXPECT_TRUE(XMLGetAttr(root, "empty", v));
    EXPECT_EQ(v, Variant(""));
    // A missing attribute sets the variant to Null, while an empty one is found and gives an empty
    // string.
    EXPECT_FALSE(XMLGetAttr(root, "none", v));
    EXPECT_TRUE(v.IsNull());
    EXPECT_FALSE(XMLGetAttrStr(root, "none", s));
    EXPECT_EQ(s, "");
    // Unlike XMLGetAttr, this call treats an empty attribute as if it were absent.
    EXPECT_FALSE(XMLGetAttrText(root, "empty", s));
    EXPECT_TRUE(XMLGetAttrText(root, "set", s));
    EXPECT_EQ(s, "v");
    EXPECT_FALSE(XMLGetAttr(root, "SET", v)); // attribute names are exact
    EXPECT_EQ(XMLAttrDef(root, "none", Variant(int32_t(3))), Variant(int32_t(3)));
    EXPECT_EQ(MessageOf([&] { XMLAttr(root, "job_id"); }),
              "XMLPr: XML node \"TASK\" has no attribute \"job_id\"");
}

TEST(XMLUtils, ChildValue) {
    const TXMLNode root = XMLLoadRoot("<R><A>text</A><B/></R>");
    Variant v = Variant("stale");
    std::string s;
    EXPECT_TRUE(XMLGetChildValue(root, "a", v));
    EXPECT_EQ(v, Variant("text"));
    EXPECT_FALSE(XMLGetChildValue(root, "none", v));
    // A missing child leaves the variant Empty, not Null as a missing attribute does.
    EXPECT_TRUE(v.IsEmpty());
    // An element without content is still found.
    EXPECT_TRUE(XMLGetChildStr(root, "B", s));
    EXPECT_EQ(s, "");
}

TEST(XMLUtils, ChildElementsEnumeration) {
    const TXMLNode root = XMLLoadRoot("<R>text<A/><!--c--><B/></R>");
    std::string names;
    for (const TXMLNode& n : XMLChildElements(root))
        names += n.NodeName();
    EXPECT_EQ(names, "AB");
    const auto e = XMLChildElements(root);
    auto it = e.GetEnumerator();
    // Text and comments are skipped, so two steps reach A and B. Further steps past the end keep
    // returning false, and the current node is then empty.
    EXPECT_TRUE(it.MoveNext());
    EXPECT_TRUE(it.MoveNext());
    EXPECT_FALSE(it.MoveNext());
    EXPECT_FALSE(it.MoveNext());
    EXPECT_FALSE(it.Current());
}

TEST(XMLUtils, NewRootWritesDeclaration) {
    TXMLNode root = XMLNewRoot("TASK");
    root.SetAttribute("action", Variant("get_file"));
    // The value contains the mark that ends a CDATA section, so it cannot be stored in one section
    // as it stands. The round trip shows that writing and joined reading restore it.
    XMLSetChildCData(root, "P", Variant("a]]>b"));
    const TXMLNode again = XMLLoadRoot(root.DocumentXml());
    EXPECT_EQ(root.DocumentXml().rfind("<?xml version=\"1.0\"?><TASK action=\"get_file\">", 0), 0u);
    EXPECT_EQ(XMLGetChildCData(again, "P").AsString(), "a]]>b");
}

TEST(XMLUtils, ExtractVal) {
    const std::string text = "x a=\"1\" b=\"2\"";
    std::string v = "stale";
    EXPECT_TRUE(TryExtractVal(text, "b=\"", "\"", v));
    EXPECT_EQ(v, "2");
    // A failed search clears the old value.
    EXPECT_FALSE(TryExtractVal(text, "c=\"", "\"", v));
    EXPECT_EQ(v, "");
    // The opening mark is present here but the closing one is not, which also counts as not found.
    EXPECT_FALSE(TryExtractVal(text, "b=\"", "#", v));
    EXPECT_EQ(ExtractIntVal("<a job_id=\"42\"/>", "job_id=\"", "\""), 42);
    EXPECT_EQ(MessageOf([] { ExtractVal("abc", "x", "y"); }),
              "XMLPr.ExtractVal:\rXML format error!");
    // The value "4x" is found between the marks and fails only at the conversion to a number.
    EXPECT_THROW(ExtractIntVal("n=\"4x\"", "n=\"", "\""), EConvertError);
}

// A tag qualifies only if a CDATA section follows it directly; otherwise the search goes on to the
// next tag of that name. Inside a section "&amp;" stays literal, while between sections it becomes
// "&". Numeric references become UTF-8 characters, including those above 65535 such as 128512.
TEST(XMLUtils, ExtractCDataVal) {
    struct Case {
        const char* text;
        bool found;
        const char* value;
    } cases[] = {
        {"<RESULT><![CDATA[a]]><![CDATA[b]]></RESULT>", true, "ab"},
        {"<RESULT><![CDATA[x]]>&amp;<![CDATA[y]]></RESULT>", true, "x&y"},
        {"<RESULT><![CDATA[&amp;]]>&#1046;&#128512;&lt;&gt;&quot;</RESULT>", true, "&amp;Ж😀<>\""},
        {"<R/><RESULT>&amp;<![CDATA[z]]></RESULT>", false, ""},
        {"no tag here", false, ""},
        {"<RESULT>x</RESULT><RESULT><![CDATA[second]]></RESULT>", true, "second"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string v = "stale";
        EXPECT_EQ(ExtractCDataVal(c.text, "RESULT", v), c.found);
        EXPECT_EQ(v, c.value);
    }
    // Once a section has started, a bad ending is an error and not a plain "not found": a wrong
    // closing tag, a cut-off reference, an unclosed section or no closing tag.
    for (const char* bad : {"<RESULT><![CDATA[a]]></OTHER>", "<RESULT><![CDATA[a]]>&amp",
                            "<RESULT><![CDATA[a]></RESULT>", "<RESULT><![CDATA[a]]>"}) {
        SCOPED_TRACE(bad);
        std::string v;
        EXPECT_EQ(MessageOf([&] { ExtractCDataVal(bad, "RESULT", v); }), "Invalid XML format");
    }
    std::string v;
    // Outside sections &apos; is not among the accepted names, and 55296 is a surrogate code,
    // which is no character by itself.
    EXPECT_THROW(ExtractCDataVal("<R><![CDATA[]]>&apos;</R>", "R", v), EConvertError);
    EXPECT_THROW(ExtractCDataVal("<R><![CDATA[]]>&#55296;</R>", "R", v), EConvertError);
}

// Depth is the sender's choice: walks need no recursion, and documents
// beyond the limit are refused with a reason instead of exhausting the stack.
TEST(XMLUtils, NestingDepthIsBounded) {
    // Even levels are FILE elements numbered by their level and odd levels are b, so both the
    // count and the order of matches can be worked out. The second loop closes them from the
    // inside out.
    const auto nested = [](int depth, const std::string& inner) {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += i % 2 ? "<b>" : "<FILE n=\"" + std::to_string(i) + "\">";
        text += inner;
        for (int i = depth - 1; i >= 0; --i)
            text += i % 2 ? "</b>" : "</FILE>";
        return text;
    };
    // The deepest text sits right at the limit.
    const int depth = MaxXMLDepth - 1;
    const TXMLNode root = XMLLoadRoot(nested(depth, "<c><![CDATA[deep]]></c>"));
    EXPECT_EQ(root.Text(), "deep");
    EXPECT_EQ(DOMGetTagCDataText(root, "c"), "deep");
    const std::vector<TXMLNode> files = XMLFindElements(root, "FILE");
    // With a limit of 256 the depth is 255, so levels 0 to 254 hold 128 FILE elements. Without the
    // root that leaves 127, the first numbered 2 and the last 254.
    ASSERT_EQ(files.size(), size_t((depth + 1) / 2 - 1)); // the root is not below itself
    EXPECT_EQ(XMLAttr(files.front(), "n").AsString(), "2");
    EXPECT_EQ(XMLAttr(files.back(), "n").AsString(), std::to_string(depth - 1));

    // One depth is just over the limit and one far beyond it.
    for (int depth : {MaxXMLDepth + 2, 100000}) {
        const std::string text = nested(depth, "");
        EXPECT_NE(MessageOf([&] { XMLLoadRoot(text); }).find("deeper than the limit of 256"),
                  std::string::npos);
        EXPECT_FALSE(DOMLoadXML(text, false));
    }
}

} // namespace
} // namespace cu
