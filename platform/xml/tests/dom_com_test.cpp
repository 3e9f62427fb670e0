// The DOM document and nodes through their component interfaces: the calls the components
// make, the platform's result conventions, loading and saving, and errors.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "com/error_info.h"
#include "com/stream.h"
#include "com_fixtures.h"
#include "fixtures.h"
#include "testsupport/files.h"

namespace xml {
namespace {

using test::loaded;
using test::newDocument;
using test::textOf;

// An empty record set with a declaration. The markup of its root element leaves the declaration
// out.
constexpr const char* kEmptySet = "<?xml version='1.0' standalone='no' ?><msgs></msgs>";

// Expects a match: a miss is recorded as a test failure and gives a null pointer. Queries that are
// meant to find nothing call selectSingleNode directly.
com::Ptr<IXMLDOMNode> select(IXMLDOMNode* from, const char* query) {
    com::Ptr<IXMLDOMNode> node;
    EXPECT_EQ(from->selectSingleNode(com::Bstr(query), node.put()), S_OK) << query;
    return node;
}

// Fetches the root anew at each call and expects there to be one, so it does not suit an empty
// document.
com::Ptr<IXMLDOMElement> root(IXMLDOMDocument* doc) {
    com::Ptr<IXMLDOMElement> e;
    EXPECT_EQ(doc->get_documentElement(e.put()), S_OK);
    return e;
}

// GetErrorInfo hands over the thread's error object and clears it, so the text can be read once
// per failure. With no error set the result is empty.
std::string lastErrorText() {
    com::Ptr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) != S_OK) return "";
    return com::readErrorInfo(info.get()).description.utf8();
}

// The operations of the error-chain document, in the order its class uses them.
TEST(DomDocument, BuildsAndWalksAnErrorChainDocument) {
    com::Ptr<IXMLDOMDocument> doc = loaded(kEmptySet);
    com::Ptr<IXMLDOMElement> msgs = root(doc.get());
    // Starts as true so that the check below fails if the call leaves it unwritten. "No children"
    // is told twice, by S_FALSE and by the value.
    VARIANT_BOOL has = VARIANT_TRUE;
    EXPECT_EQ(msgs->hasChildNodes(&has), S_FALSE);
    EXPECT_EQ(has, VARIANT_FALSE);
    EXPECT_EQ(textOf([&](BSTR* b) { return msgs->get_xml(b); }), "<msgs/>");

    // Builds msg, description and text from the outside in, each put into the tree before it gets
    // its own content. The second text holds markup characters, which createTextNode takes as
    // plain text.
    for (const char* description : {"first", "second <&>"}) {
        com::Ptr<IXMLDOMElement> msg, field;
        ASSERT_EQ(doc->createElement(com::Bstr("msg"), msg.put()), S_OK);
        // The caller may pass null when it does not want the appended node back.
        ASSERT_EQ(msgs->appendChild(msg.get(), nullptr), S_OK);
        ASSERT_EQ(doc->createElement(com::Bstr("description"), field.put()), S_OK);
        com::Ptr<IXMLDOMNode> appended;
        ASSERT_EQ(msg->appendChild(field.get(), appended.put()), S_OK);
        com::Ptr<IXMLDOMText> text;
        ASSERT_EQ(doc->createTextNode(com::Bstr(description), text.put()), S_OK);
        // Goes on through the node that appendChild returned, which shows that it is the one in
        // the tree.
        ASSERT_EQ(appended->appendChild(text.get(), nullptr), S_OK);
    }
    com::Ptr<IXMLDOMNode> first, last, back, parent;
    ASSERT_EQ(msgs->get_firstChild(first.put()), S_OK);
    ASSERT_EQ(msgs->get_lastChild(last.put()), S_OK);
    // One step back from the last of two records is the first; its text comes from the description
    // below it.
    ASSERT_EQ(last->get_previousSibling(back.put()), S_OK);
    EXPECT_EQ(textOf([&](BSTR* b) { return back->get_text(b); }), "first");
    com::Ptr<IXMLDOMNode> none;
    // Running off the end of the siblings is no error: the call gives S_FALSE and a null node.
    EXPECT_EQ(last->get_nextSibling(none.put()), S_FALSE);
    EXPECT_FALSE(none);

    // Child name and two-step path, text put in place, parent.
    com::Ptr<IXMLDOMNode> desc = select(last.get(), "description");
    com::Ptr<IXMLDOMNode> descText;
    ASSERT_EQ(desc->get_firstChild(descText.put()), S_OK);
    // Set on the text node itself, so the description element around it stays, as the markup below
    // shows.
    EXPECT_EQ(descText->put_text(com::Bstr("replaced")), S_OK);
    ASSERT_EQ(desc->get_parentNode(parent.put()), S_OK);
    EXPECT_EQ(textOf([&](BSTR* b) { return parent->get_nodeName(b); }), "msg");
    // The path starts at the document node, so its first step names the root element.
    EXPECT_TRUE(select(doc.get(), "msgs/msg"));
    EXPECT_EQ(textOf([&](BSTR* b) { return msgs->get_xml(b); }),
              "<msgs><msg><description>first</description></msg><msg><description>replaced"
              "</description></msg></msgs>");

    // The text of another set's xml reproduces its records.
    com::Ptr<IXMLDOMDocument> copy = loaded(textOf([&](BSTR* b) { return msgs->get_xml(b); }));
    // The root's text joins the texts of both records in document order, with nothing between
    // them: "first" and "replaced".
    EXPECT_EQ(textOf([&](BSTR* b) { return root(copy.get())->get_text(b); }), "firstreplaced");
}

// S_FALSE is a success code, so SUCCEEDED does not tell these answers from S_OK. The test compares
// exact codes and also checks the empty output that comes with them.
TEST(DomDocument, AnswersSFalseWhereThePlatformDoes) {
    com::Ptr<IXMLDOMDocument> doc = loaded(test::fixture("device_config.xml"));
    com::Ptr<IXMLDOMElement> config = root(doc.get());

    com::Ptr<IXMLDOMNode> node;
    EXPECT_EQ(config->selectSingleNode(com::Bstr("nothing"), node.put()), S_FALSE);
    EXPECT_FALSE(node);

    com::Variant value;
    // A missing attribute gives S_FALSE with a VT_NULL variant, not an empty string. The same
    // variant then takes the value of one that exists.
    EXPECT_EQ(config->getAttribute(com::Bstr("missing"), value.out()), S_FALSE);
    EXPECT_EQ(value.vt(), VT_NULL);
    EXPECT_EQ(config->getAttribute(com::Bstr("version"), value.out()), S_OK);
    EXPECT_EQ(com::Bstr::copyOf(value.get().bstrVal).utf8(), "3");

    com::Ptr<IXMLDOMNamedNodeMap> attrs;
    ASSERT_EQ(config->get_attributes(attrs.put()), S_OK);
    EXPECT_EQ(attrs->getNamedItem(com::Bstr("missing"), node.put()), S_FALSE);
    ASSERT_EQ(attrs->getNamedItem(com::Bstr("version"), node.put()), S_OK);
    EXPECT_EQ(textOf([&](BSTR* b) { return node->get_text(b); }), "3");

    // A text node cannot have attributes, so there is no map at all; an element answers with a map
    // even when the name looked up in it is missing.
    com::Ptr<IXMLDOMNode> text = select(config.get(), "dlaType/text()");
    com::Ptr<IXMLDOMNamedNodeMap> noMap;
    EXPECT_EQ(text->get_attributes(noMap.put()), S_FALSE);
    EXPECT_FALSE(noMap);

    // A document that has not loaded anything has no root element.
    com::Ptr<IXMLDOMDocument> empty = newDocument();
    com::Ptr<IXMLDOMElement> noRoot;
    EXPECT_EQ(empty->get_documentElement(noRoot.put()), S_FALSE);
    EXPECT_FALSE(noRoot);
}

TEST(DomDocument, NodesReportNamesTypesAndValues) {
    com::Ptr<IXMLDOMDocument> doc = loaded(test::fixture("device_config.xml"));
    com::Ptr<IXMLDOMNode> level = select(doc.get(), "//Wend_Level");
    com::Variant typed;
    // An element's typed value is its text, while its nodeValue further down is null: the text
    // belongs to the child node.
    ASSERT_EQ(level->get_nodeTypedValue(typed.out()), S_OK);
    ASSERT_EQ(typed.vt(), VT_BSTR);
    EXPECT_EQ(com::Bstr::copyOf(typed.get().bstrVal).utf8(), "Wend45");

    DOMNodeType type = NODE_INVALID;
    com::Variant value;
    EXPECT_EQ(level->get_nodeType(&type), S_OK);
    EXPECT_EQ(type, NODE_ELEMENT);
    EXPECT_EQ(level->get_nodeValue(value.out()), S_OK);
    EXPECT_EQ(value.vt(), VT_NULL);

    com::Ptr<IXMLDOMNode> text;
    ASSERT_EQ(level->get_firstChild(text.put()), S_OK);
    EXPECT_EQ(text->get_nodeType(&type), S_OK);
    EXPECT_EQ(type, NODE_TEXT);
    EXPECT_EQ(textOf([&](BSTR* b) { return text->get_nodeName(b); }), "#text");
    com::Ptr<IXMLDOMText> asText = text.as<IXMLDOMText>();
    ASSERT_TRUE(asText);
    int32_t length = 0;
    EXPECT_EQ(asText->get_length(&length), S_OK);
    // "Wend45" has six characters.
    EXPECT_EQ(length, 6);
    // The interfaces a node answers for follow its type: the text node is no element, and the
    // element is one.
    EXPECT_FALSE(text.as<IXMLDOMElement>());
    EXPECT_TRUE(level.as<IXMLDOMElement>());

    EXPECT_EQ(doc->get_nodeType(&type), S_OK);
    EXPECT_EQ(type, NODE_DOCUMENT);
    // An enumeration table: the children by "./" name, counted, and each one's attributes.
    com::Ptr<IXMLDOMNodeList> items;
    ASSERT_EQ(
        select(doc.get(), "//group[@name='limits']")->selectNodes(com::Bstr("./item"), items.put()),
        S_OK);
    int32_t count = 0;
    EXPECT_EQ(items->get_length(&count), S_OK);
    EXPECT_EQ(count, 2);
    std::vector<std::string> ids;
    com::Ptr<IXMLDOMNode> item;
    // The list keeps its own place. nextNode returns something other than S_OK after the last
    // item, which ends the loop, and `item` is refilled on each pass.
    while (items->nextNode(item.put()) == S_OK) {
        com::Ptr<IXMLDOMNamedNodeMap> attrs;
        ASSERT_EQ(item->get_attributes(attrs.put()), S_OK);
        com::Ptr<IXMLDOMNode> id;
        ASSERT_EQ(attrs->getNamedItem(com::Bstr("id"), id.put()), S_OK);
        ids.push_back(textOf([&](BSTR* b) { return id->get_text(b); }));
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"1", "3"}));
    // Indexes start at 0, so in a list of two items index 2 is the first one past the end.
    EXPECT_EQ(items->get_item(2, item.put()), S_FALSE);

    com::Ptr<IXMLDOMNodeList> byTag;
    ASSERT_EQ(doc->getElementsByTagName(com::Bstr("destinationAddress"), byTag.put()), S_OK);
    ASSERT_EQ(byTag->get_item(0, item.put()), S_OK);
    EXPECT_EQ(textOf([&](BSTR* b) { return item->get_text(b); }), "0");
}

// The list is taken while <a> has one child and is not fetched again. It has to count the element
// appended later, so its length goes from 1 to 2.
TEST(DomDocument, ChildListIsLive) {
    com::Ptr<IXMLDOMDocument> doc = loaded("<a><b/></a>");
    com::Ptr<IXMLDOMNodeList> children;
    ASSERT_EQ(root(doc.get())->get_childNodes(children.put()), S_OK);
    com::Ptr<IXMLDOMElement> c;
    ASSERT_EQ(doc->createElement(com::Bstr("c"), c.put()), S_OK);
    ASSERT_EQ(root(doc.get())->appendChild(c.get(), nullptr), S_OK);
    int32_t n = 0;
    EXPECT_EQ(children->get_length(&n), S_OK);
    EXPECT_EQ(n, 2);
}

TEST(DomDocument, AttributesAreSetAndRemoved) {
    com::Ptr<IXMLDOMDocument> doc = loaded("<a/>");
    com::Ptr<IXMLDOMElement> a = root(doc.get());
    // A number is accepted as a value and written as its decimal text. The quote in the next value
    // has to come out as &quot; because attributes are written between double quotes.
    EXPECT_EQ(a->setAttribute(com::Bstr("n"), com::Variant(int32_t(42)).get()), S_OK);
    EXPECT_EQ(a->setAttribute(com::Bstr("s"), com::Variant("x\"y").get()), S_OK);
    EXPECT_EQ(textOf([&](BSTR* b) { return a->get_xml(b); }), "<a n=\"42\" s=\"x&quot;y\"/>");
    EXPECT_EQ(a->removeAttribute(com::Bstr("n")), S_OK);
    // Removing an attribute that is already gone gives S_FALSE, not a failure.
    EXPECT_EQ(a->removeAttribute(com::Bstr("n")), S_FALSE);
    com::Ptr<IXMLDOMNode> attr;
    ASSERT_EQ(a->selectSingleNode(com::Bstr("@s"), attr.put()), S_OK);
    com::Ptr<IXMLDOMAttribute> asAttr = attr.as<IXMLDOMAttribute>();
    ASSERT_TRUE(asAttr);
    // The selected attribute is the element's own node, not a copy, so the new value shows in the
    // element's markup.
    EXPECT_EQ(asAttr->put_value(com::Variant("z").get()), S_OK);
    EXPECT_EQ(textOf([&](BSTR* b) { return a->get_xml(b); }), "<a s=\"z\"/>");
}

TEST(DomDocument, FailedLoadFillsTheParseErrorAndEmptiesTheDocument) {
    com::Ptr<IXMLDOMDocument> doc = loaded("<ok/>");
    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(doc->loadXML(com::Bstr("<a>\n  <b>\n</a>"), &ok), S_FALSE);
    EXPECT_EQ(ok, VARIANT_FALSE);
    com::Ptr<IXMLDOMElement> none;
    EXPECT_EQ(doc->get_documentElement(none.put()), S_FALSE);

    com::Ptr<IXMLDOMParseError> error;
    ASSERT_EQ(doc->get_parseError(error.put()), S_OK);
    int32_t code = 0, line = 0, linepos = 0, filepos = 0;
    EXPECT_EQ(error->get_errorCode(&code), S_OK);
    EXPECT_EQ(error->get_line(&line), S_OK);
    EXPECT_EQ(error->get_linepos(&linepos), S_OK);
    EXPECT_EQ(error->get_filepos(&filepos), S_OK);
    // Masks off the low 12 bits, so the check accepts any code from the parser's range and not one
    // exact number.
    EXPECT_EQ(uint32_t(code) & 0xFFFFF000u, XML_E_PARSE_BASE);
    EXPECT_EQ(line, 3);
    // The third line, "</a>", has 4 characters, so column 5 is just behind it.
    EXPECT_EQ(linepos, 5);
    EXPECT_GT(filepos, 10);
    EXPECT_NE(textOf([&](BSTR* b) { return error->get_reason(b); }).find("mismatch"),
              std::string::npos);
    EXPECT_EQ(textOf([&](BSTR* b) { return error->get_srcText(b); }), "</a>");

    EXPECT_EQ(doc->loadXML(nullptr, &ok), S_FALSE);  // an empty text is no document
    // A successful load clears the earlier error. The parse error object is fetched again before
    // its code is read.
    ASSERT_EQ(doc->loadXML(com::Bstr("<ok/>"), &ok), S_OK);
    ASSERT_EQ(doc->get_parseError(error.put()), S_OK);
    EXPECT_EQ(error->get_errorCode(&code), S_OK);
    EXPECT_EQ(code, 0);
}

TEST(DomDocument, SettingsHaveTheOldParsersDefaultsAndTakeEffect) {
    com::Ptr<IXMLDOMDocument> doc = newDocument();
    // Each flag starts as the opposite of the default expected below, so a getter that writes
    // nothing is noticed.
    VARIANT_BOOL async = 0, validate = 0, preserve = -1;
    doc->get_async(&async);
    doc->get_validateOnParse(&validate);
    doc->get_preserveWhiteSpace(&preserve);
    EXPECT_EQ(async, VARIANT_TRUE);
    EXPECT_EQ(validate, VARIANT_TRUE);
    EXPECT_EQ(preserve, VARIANT_FALSE);

    VARIANT_BOOL ok = VARIANT_TRUE;
    com::Bstr invalid = com::Bstr::fromUtf8(test::fixture("invalid_by_dtd.xml"));
    // The same text fails while validation is on and loads once it is off, so the setting applies
    // to the next load of an existing document.
    EXPECT_EQ(doc->loadXML(invalid, &ok), S_FALSE);
    doc->put_validateOnParse(VARIANT_FALSE);
    EXPECT_EQ(doc->loadXML(invalid, &ok), S_OK);

    doc->put_preserveWhiteSpace(VARIANT_TRUE);
    ASSERT_EQ(doc->loadXML(com::Bstr("<a> <b/> </a>"), &ok), S_OK);
    com::Ptr<IXMLDOMNodeList> children;
    root(doc.get())->get_childNodes(children.put());
    int32_t n = 0;
    children->get_length(&n);
    // The space before <b/>, the element itself and the space after it make three children.
    EXPECT_EQ(n, 3);
}

// Takes one document through a file, a saved copy and a memory stream, then tries sources that
// cannot be loaded.
TEST(DomDocument, LoadsAndSavesFilesAndStreams) {
    testsupport::TempRoot temp{"xml"};
    com::Ptr<IXMLDOMDocument> doc = newDocument();
    VARIANT_BOOL ok = VARIANT_FALSE;
    com::Variant path(test::fixturePath("resource_strings.xml"));
    ASSERT_EQ(doc->load(path.get(), &ok), S_OK);
    com::Ptr<IXMLDOMNode> str = select(doc.get(), "//RESOURCE[@Tag='1001']/STRING[@ID='4']");
    // The text comes back with a plain ampersand, not the reference that stands for it in markup.
    EXPECT_EQ(textOf([&](BSTR* b) { return str->get_text(b); }), "Connecting & checking");

    // Windows-style paths map under the install root.
    std::filesystem::create_directories(temp.path() / "c" / "data");
    // The drive letter becomes the directory "c" below the root, so the file is then read back
    // from c/data/saved.xml.
    EXPECT_EQ(doc->save(com::Variant("C:\\data\\saved.xml").get()), S_OK);
    const std::string bytes = testsupport::readFile(temp / "c" / "data" / "saved.xml");
    // rfind from position 0 tests for a prefix. No encoding is named in the declaration, and CR LF
    // follows it.
    EXPECT_EQ(bytes.rfind("<?xml version=\"1.0\"?>\r\n<STRINGTABLE>", 0), 0u) << bytes;

    com::Ptr<IStream> stream = com::makeMemoryStream();
    EXPECT_EQ(doc->save(com::Variant(static_cast<IUnknown*>(stream.get())).get()), S_OK);
    LARGE_INTEGER start;
    // Saving leaves the stream's position behind the written bytes, so it is moved back before the
    // load reads from it.
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    com::Ptr<IXMLDOMDocument> again = newDocument();
    ASSERT_EQ(again->load(com::Variant(static_cast<IUnknown*>(stream.get())).get(), &ok), S_OK);
    // The xml property and the saved bytes agree because this document's declaration names no
    // encoding. The property leaves an encoding out, whereas a saved file can name one.
    EXPECT_EQ(textOf([&](BSTR* b) { return again->get_xml(b); }), bytes);

    // A source that cannot be read is a failed load and gives S_FALSE, with the reason in the
    // parse error. A variant of an unsupported type, the number at the end, is a bad argument and
    // gives E_INVALIDARG.
    EXPECT_EQ(doc->load(com::Variant("C:\\data\\missing.xml").get(), &ok), S_FALSE);
    EXPECT_EQ(doc->load(com::Variant("http://example.invalid/x.xml").get(), &ok), S_FALSE);
    com::Ptr<IXMLDOMParseError> error;
    doc->get_parseError(error.put());
    int32_t code = 0;
    error->get_errorCode(&code);
    // The parse error belongs to the latest load, the one from a web address, which is refused
    // with access denied.
    EXPECT_EQ(code, E_ACCESSDENIED);
    EXPECT_EQ(doc->load(com::Variant(int32_t(1)).get(), &ok), E_INVALIDARG);
}

// Besides its result code, a failure leaves a description for the calling thread. Each text is
// read right after its failure, before another call can replace it.
TEST(DomDocument, FailuresSetTheThreadsErrorInformation) {
    com::Ptr<IXMLDOMDocument> doc = loaded("<a><b/></a>");
    com::Ptr<IXMLDOMDocument> other = loaded("<x/>");
    com::Ptr<IXMLDOMNodeList> list;
    // The bracket is never closed, so the query does not compile; the description has to quote it.
    EXPECT_EQ(doc->selectNodes(com::Bstr("a["), list.put()), E_FAIL);
    EXPECT_NE(lastErrorText().find("a["), std::string::npos);

    // A node from another document is refused, not moved or copied over.
    EXPECT_EQ(root(doc.get())->appendChild(root(other.get()).get(), nullptr), E_INVALIDARG);
    EXPECT_EQ(lastErrorText(), "The new child node belongs to another document.");
    EXPECT_EQ(root(doc.get())->appendChild(nullptr, nullptr), E_INVALIDARG);
    com::Ptr<IXMLDOMElement> bad;
    // A space cannot be part of an XML name.
    EXPECT_EQ(doc->createElement(com::Bstr("a b"), bad.put()), E_FAIL);
    EXPECT_EQ(doc->get_xml(nullptr), E_POINTER);
}

// A node keeps its old tree alive: after the second load it still gives its markup, although the
// document no longer holds it.
TEST(DomDocument, NodesOutliveALaterLoad) {
    com::Ptr<IXMLDOMDocument> doc = loaded("<old><kept>yes</kept></old>");
    com::Ptr<IXMLDOMNode> kept = select(doc.get(), "//kept");
    VARIANT_BOOL ok;
    ASSERT_EQ(doc->loadXML(com::Bstr("<new/>"), &ok), S_OK);
    EXPECT_EQ(textOf([&](BSTR* b) { return kept->get_xml(b); }), "<kept>yes</kept>");
    // The xml of a whole document puts CR LF after each top-level node, while the markup of a
    // single node ends without one.
    EXPECT_EQ(textOf([&](BSTR* b) { return doc->get_xml(b); }), "<new/>\r\n");
}

// Four threads search and change one tree at the same time. The elements they append do not match
// the query, so each search has to find the same string throughout.
TEST(DomDocument, OneDocumentServesSeveralThreads) {
    com::Ptr<IXMLDOMDocument> doc = loaded(test::fixture("resource_strings.xml"));
    com::Ptr<IXMLDOMElement> table = root(doc.get());
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                com::Ptr<IXMLDOMNode> s;
                if (doc->selectSingleNode(com::Bstr("//RESOURCE[@Tag='1001']/STRING[@ID='5']"),
                                          s.put()) == S_OK &&
                    textOf([&](BSTR* b) { return s->get_text(b); }) == "Download complete")
                    ++good;
                com::Ptr<IXMLDOMElement> e;
                doc->createElement(com::Bstr("t" + std::to_string(t)), e.put());
                table->appendChild(e.get(), nullptr);
            }
        });
    }
    for (std::thread& th : threads) th.join();
    // 4 threads with 50 rounds each make 200 searches that have to succeed.
    EXPECT_EQ(good.load(), 200);
    com::Ptr<IXMLDOMNodeList> children;
    table->get_childNodes(children.put());
    int32_t n = 0;
    children->get_length(&n);
    // 200 appended elements and the 2 children the table had after loading; a lost append would
    // make the count smaller.
    EXPECT_EQ(n, 202);
}

}  // namespace
}  // namespace xml
