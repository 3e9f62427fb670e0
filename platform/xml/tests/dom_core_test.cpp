// The document tree: loading with the platform parser's settings, reading nodes, markup,
// and changing the tree without invalidating handles.
#include <gtest/gtest.h>

#include <algorithm>

#include "fault.h"
#include "fixtures.h"
#include "serialize.h"
#include "tree.h"
#include "whitespace.h"

namespace xml {
namespace {

using test::fixture;
using test::parseText;

TEST(DomCore, ReadsNamesTypesValuesAndText) {
    // Its DTD declares an entity but no elements: it loads only without validation.
    EXPECT_FALSE(parseText(fixture("mixed_content.xml")));
    TreePtr t = parseText(fixture("mixed_content.xml"), DomSettings{.validateOnParse = false});
    ASSERT_TRUE(t);
    Node root = t->documentElement();
    EXPECT_EQ(root.name(), "doc");
    EXPECT_EQ(root.type(), NodeType::Element);
    EXPECT_FALSE(root.value());

    Node note = root.firstChild();
    EXPECT_EQ(note.name(), "p:note");
    EXPECT_EQ(note.attribute("kind"), "a<b");
    EXPECT_FALSE(note.attribute("missing"));
    // Entities expanded, CDATA kept as a section, descendants' text concatenated.
    EXPECT_EQ(note.text(), "Made by Kavo & Co.bold tail <raw> & ");
    std::vector<Node> parts = note.children();
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[0].name(), "#text");
    EXPECT_EQ(parts[0].value(), "Made by Kavo & Co.");
    EXPECT_EQ(parts[1].name(), "b");
    EXPECT_EQ(parts[3].type(), NodeType::CData);
    EXPECT_EQ(parts[3].name(), "#cdata-section");
    EXPECT_EQ(parts[3].nextSibling(), Node());
    EXPECT_EQ(parts[3].previousSibling(), parts[2]);
    EXPECT_EQ(parts[1].parent(), note);

    Node attr = note.attributeNode("kind");
    EXPECT_EQ(attr.type(), NodeType::Attribute);
    EXPECT_EQ(attr.text(), "a<b");
    EXPECT_FALSE(attr.parent());
    EXPECT_EQ(t->document().type(), NodeType::Document);
    EXPECT_EQ(t->document().name(), "#document");
}

TEST(DomCore, MarkupIsWrittenWithoutAddedWhitespaceOrDeclaration) {
    TreePtr t = parseText(
        "<?xml version='1.0' standalone='no' ?><msgs><msg a=\"1&amp;2\">x &lt; "
        "y\xC3\xA9</msg><e></e></msgs>");
    ASSERT_TRUE(t);
    Node root = t->documentElement();
    EXPECT_EQ(root.xml(), "<msgs><msg a=\"1&amp;2\">x &lt; y\xC3\xA9</msg><e/></msgs>");
    EXPECT_EQ(root.firstChild().attributeNode("a").xml(), "a=\"1&amp;2\"");
    EXPECT_EQ(t->document().xml(),
              "<?xml version=\"1.0\" standalone=\"no\"?>\r\n<msgs><msg a=\"1&amp;2\">x &lt; "
              "y\xC3\xA9</msg><e/></msgs>\r\n");
    EXPECT_EQ(parseText("<a/>")->document().xml(), "<a/>\r\n");
}

TEST(DomCore, WhiteSpaceOnlyTextIsDroppedUnlessPreserved) {
    const char* text = "<a>\n  <b> x </b>\n  <c xml:space=\"preserve\">  <d/></c>\n</a>";
    TreePtr dropped = parseText(text);
    Node a = dropped->documentElement();
    ASSERT_EQ(a.children().size(), 2u);
    EXPECT_EQ(a.firstChild().text(), " x ");
    EXPECT_EQ(a.lastChild().children().size(), 2u);  // xml:space keeps the blank run

    TreePtr kept =
        parseText(text, DomSettings{.validateOnParse = true, .preserveWhiteSpace = true});
    EXPECT_EQ(kept->documentElement().children().size(), 5u);
}

// A document without a DTD leaves its blank text out while it is built: the tree must be the
// one that removing the blank nodes afterwards gives, also where a blank run is only the
// start of a text (a character reference, a run longer than the parser's pieces) or where
// xml:space changes on the way down.
TEST(DomCore, BlankTextLeftOutWhileBuildingMatchesRemovingItAfterwards) {
    const std::string longRun(700, ' ');
    const std::string texts[] = {
        "<a>  &#65;  <b/>   </a>",
        "<a>" + longRun + "x</a>",
        "<a>" + longRun + "<b/>" + longRun + "</a>",
        "<a> <!--c--> <?p d?> <b> </b> \t</a>",
        "<a>x<b/> <![CDATA[ ]]> y <c/> </a>",
        "<a>&amp;  </a><!-- after -->",
        "<a>  &amp;</a>",
        "<a>\r\n  \r\n<b>\r\n</b>\r\n</a>",
        "<a xml:space=\"preserve\"> <b xml:space=\"default\"> <c> </c> </b> <d> </d></a>",
        "<p xml:space=\"preserve\"><a xml:space=\"other\"> <b/> </a></p>",
        "<a><b xml:space=\"preserve\"> </b> <c> x</c></a>",
    };
    for (const std::string& text : texts) {
        TreePtr built = parseText(text);
        TreePtr whole = parseText(text, DomSettings{.preserveWhiteSpace = true});
        ASSERT_TRUE(built && whole) << text;
        dropBlankText(whole->doc());
        EXPECT_EQ(built->document().xml(), whole->document().xml()) << text;
    }
}

TEST(DomCore, ValidateOnParseChecksTheInternalDtd) {
    std::string text = fixture("invalid_by_dtd.xml");
    ParseError err;
    EXPECT_FALSE(parseText(text, DomSettings{.validateOnParse = true}, &err));
    EXPECT_NE(err.reason.find("extra"), std::string::npos) << err.reason;
    EXPECT_EQ(err.line, 6);
    EXPECT_TRUE(parseText(text, DomSettings{.validateOnParse = false}));
    // Documents without a DTD are valid either way.
    EXPECT_TRUE(parseText("<a><b/></a>", DomSettings{.validateOnParse = true}));
}

// The first attribute fails validation while the parser still holds the second one's value
// in its input: the document is refused, and that input is still there to be read.
TEST(DomCore, ValidationErrorInsideAStartTagRefusesTheDocument) {
    ParseError err;
    EXPECT_FALSE(parseText("<!DOCTYPE r [<!ELEMENT r EMPTY>]><r a=\"1\" b=\"2\"/>",
                           DomSettings{.validateOnParse = true}, &err));
    EXPECT_NE(err.reason.find("attribute a"), std::string::npos) << err.reason;
}

// A stream that fails after the error that ended the document: the parse runs on to the end of
// its input, and the error reported is still the one in the document.
TEST(DomCore, AReadFailureAfterAnErrorKeepsTheFirstError) {
    std::string text = "<a><b x='1' x='2'/>";
    while (text.size() < 3000) text += "<c/>";
    for (const bool failsAfter : {true, false}) {
        SCOPED_TRACE(failsAfter ? "read fails after the error" : "whole document");
        int reads = 0;
        Source s;
        s.read = [&](char* buffer, int capacity) {
            // The text in one piece, then its end; after it the stream breaks.
            const int call = reads++;
            if (call > 1 && failsAfter) return -1;
            if (call > 0) return 0;
            const int n = std::min(capacity, int(text.size()));
            std::copy_n(text.data(), n, buffer);
            return n;
        };
        ParseError err;
        EXPECT_FALSE(parseDocument(s, {}, err));
        EXPECT_NE(err.reason.find("redefined"), std::string::npos) << err.reason;
        EXPECT_NE(E_FAIL, err.errorCode);
        EXPECT_EQ(1, err.line);
    }
    // A read failure alone is reported as one.
    Source broken;
    broken.read = [](char*, int) { return -1; };
    ParseError err;
    EXPECT_FALSE(parseDocument(broken, {}, err));
    EXPECT_EQ(E_FAIL, err.errorCode);
    EXPECT_EQ("The document could not be read.", err.reason);
}

TEST(DomCore, UnicodeTextIgnoresTheDeclaredEncoding) {
    std::string text = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xC3\xA9</a>";
    Source s;
    s.bytes = text;
    s.fromUnicodeText = true;
    ParseError err;
    TreePtr t = parseDocument(s, {}, err);
    ASSERT_TRUE(t) << err.reason;
    EXPECT_EQ(t->documentElement().text(), "\xC3\xA9");
    // Bytes are read in the encoding they declare.
    TreePtr latin = parseText("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE9</a>");
    ASSERT_TRUE(latin);
    EXPECT_EQ(latin->documentElement().text(), "\xC3\xA9");
    EXPECT_EQ(documentBytes(*latin),
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<a>\xE9</a>\r\n");
}

TEST(DomCore, BuildsADocumentAndMovesNodes) {
    TreePtr t = Tree::empty();
    EXPECT_FALSE(t->documentElement());
    Node msgs = t->createElement("msgs");
    t->insertBefore(t->document(), msgs, {});
    Node msg = t->createElement("msg");
    t->insertBefore(msgs, msg, {});
    Node desc = t->createElement("description");
    t->insertBefore(msg, desc, {});
    // Adjacent text nodes stay separate nodes: the handle of the first keeps its node.
    Node t1 = t->createText("a<b");
    Node t2 = t->createText("&c");
    t->insertBefore(desc, t1, {});
    t->insertBefore(desc, t2, {});
    EXPECT_EQ(desc.children().size(), 2u);
    EXPECT_EQ(msgs.xml(), "<msgs><msg><description>a&lt;b&amp;c</description></msg></msgs>");

    Node first = t->createElement("first");
    t->insertBefore(msg, first, desc);
    EXPECT_EQ(msg.firstChild(), first);
    t->insertBefore(msg, first, {});  // moves to the end
    EXPECT_EQ(msg.lastChild(), first);

    t->removeChild(desc, t1);
    EXPECT_EQ(t1.text(), "a<b");  // still readable after removal
    EXPECT_FALSE(t1.parent());
    t->setText(desc, "new");
    EXPECT_EQ(t2.value(), "&c");  // replaced children stay alive too
    EXPECT_EQ(desc.text(), "new");

    t->setAttribute(msg, "id", "1 & 2");
    t->setAttribute(msg, "id", "3&amp;");
    EXPECT_EQ(msg.attribute("id"), "3&amp;");
    EXPECT_TRUE(t->removeAttribute(msg, "id"));
    EXPECT_FALSE(t->removeAttribute(msg, "id"));
    EXPECT_EQ(t->documentElement(), msgs);
}

TEST(DomCore, RefusesImpossibleChanges) {
    TreePtr t = parseText("<a><b><c/></b></a>");
    TreePtr other = parseText("<x/>");
    Node a = t->documentElement(), b = a.firstChild(), c = b.firstChild();
    struct Case {
        const char* what;
        std::function<void()> change;
        HRESULT hr;
    };
    const Case cases[] = {
        {"under its own descendant", [&] { t->insertBefore(c, a, {}); }, E_FAIL},
        {"under itself", [&] { t->insertBefore(b, b, {}); }, E_FAIL},
        {"from another document", [&] { t->insertBefore(a, other->documentElement(), {}); },
         E_INVALIDARG},
        {"second document element",
         [&] { t->insertBefore(t->document(), t->createElement("z"), {}); }, E_FAIL},
        {"text at document level", [&] { t->insertBefore(t->document(), t->createText("x"), {}); },
         E_FAIL},
        {"reference node elsewhere", [&] { t->insertBefore(a, t->createElement("z"), c); },
         E_INVALIDARG},
        {"remove a non-child", [&] { t->removeChild(a, c); }, E_INVALIDARG},
        {"bad element name", [&] { t->createElement("1x"); }, E_FAIL},
        {"value of an element", [&] { t->setValue(a, "x"); }, E_FAIL},
    };
    for (const Case& k : cases) {
        try {
            k.change();
            ADD_FAILURE() << k.what << ": no fault";
        } catch (const Fault& f) {
            EXPECT_EQ(f.hr(), k.hr) << k.what;
        }
    }
    EXPECT_EQ(a.xml(), "<a><b><c/></b></a>");
}

TEST(DomCore, HandlesKeepTheirTreeAlive) {
    Node kept;
    {
        TreePtr t = parseText("<a><b>text</b></a>");
        kept = t->documentElement().firstChild();
        t->removeChild(t->documentElement(), kept);
    }
    EXPECT_EQ(kept.xml(), "<b>text</b>");
}

TEST(DomCore, ElementsByTagNameInDocumentOrder) {
    TreePtr t = parseText(fixture("device_config.xml"));
    std::vector<Node> items = t->document().elementsByTagName("item");
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[2].text(), "low");
    EXPECT_EQ(t->documentElement().elementsByTagName("*").size(), 15u);
}

}  // namespace
}  // namespace xml
