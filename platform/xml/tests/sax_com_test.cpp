// The SAX reader through its component interfaces, with handlers written as a component
// would write them.
#include <gtest/gtest.h>

#include "com/object.h"
#include "com/stream.h"
#include "com_fixtures.h"
#include "fixtures.h"
#include "sax_reader.h"

namespace xml {
namespace {

// The SAX calls pass a pointer with a count of UTF-16 units, so the text is cut by n and no
// terminator is looked for. n must not be negative: the cast to size_t would turn it into a huge
// length.
std::string narrow(const OLECHAR* s, int32_t n) {
    return com::Bstr(std::u16string_view(s, size_t(n))).utf8();
}

// Turns each event into one line of the format in kMixedContentEvents, so a test can compare a
// whole parse with one vector. Content and error events share the log, which also shows their
// order relative to each other.
class Handler : public com::Object<Handler, ISAXContentHandler, ISAXErrorHandler> {
  public:
    std::vector<std::string> log;
    // Returned only after the end tag has been logged, so the last log line names the element at
    // which the parse was told to stop.
    HRESULT failAtEnd = S_OK;  // answer of endElement
    // Kept after the parse, so that a test can still ask for a position once parse has returned.
    com::Ptr<ISAXLocator> locator;

    HRESULT putDocumentLocator(ISAXLocator* l) override {
        locator = l;
        return S_OK;
    }
    HRESULT startDocument() override { return add("startDocument"); }
    HRESULT endDocument() override { return add("endDocument"); }
    HRESULT startPrefixMapping(const OLECHAR* p, int32_t pn, const OLECHAR* u,
                               int32_t un) override {
        return add("prefix " + narrow(p, pn) + "=" + narrow(u, un));
    }
    HRESULT endPrefixMapping(const OLECHAR* p, int32_t pn) override {
        return add("end prefix " + narrow(p, pn));
    }
    // Attributes are read by index and logged by local name with their expanded value: p:note
    // gives "<p:note {urn:kavo:p}note kind=a<b>". Nothing is escaped in the log.
    HRESULT startElement(const OLECHAR* uri, int32_t un, const OLECHAR* local, int32_t ln,
                         const OLECHAR* q, int32_t qn, ISAXAttributes* attrs) override {
        std::string line = "<" + narrow(q, qn) + " {" + narrow(uri, un) + "}" + narrow(local, ln);
        int32_t count = 0;
        attrs->getLength(&count);
        for (int32_t i = 0; i < count; ++i) {
            const OLECHAR *name, *value;
            int32_t nameLength, valueLength;
            attrs->getLocalName(i, &name, &nameLength);
            attrs->getValue(i, &value, &valueLength);
            line += " " + narrow(name, nameLength) + "=" + narrow(value, valueLength);
        }
        return add(line + ">");
    }
    HRESULT endElement(const OLECHAR*, int32_t, const OLECHAR*, int32_t, const OLECHAR* q,
                       int32_t qn) override {
        add("</" + narrow(q, qn) + ">");
        return failAtEnd;
    }
    // One text may arrive in several calls, so runs are merged: "bo" followed by "ld" is logged as
    // the single line "text:bold". The expected events therefore don't depend on where the parser
    // splits a text.
    HRESULT characters(const OLECHAR* c, int32_t n) override {
        test::logText(log, narrow(c, n));
        return S_OK;
    }
    HRESULT ignorableWhitespace(const OLECHAR*, int32_t) override { return add("ignorable"); }
    HRESULT processingInstruction(const OLECHAR*, int32_t, const OLECHAR*, int32_t) override {
        return S_OK;
    }
    HRESULT skippedEntity(const OLECHAR*, int32_t) override { return add("skipped"); }

    HRESULT error(ISAXLocator*, const OLECHAR* m, HRESULT) override {
        return add("error " + com::Bstr(m).utf8());
    }
    // The position is read from the locator during the call, while the parse is still at the
    // error. The code goes to lastCode because parse returns this method's answer, E_FAIL, and a
    // test could not see the reader's own code otherwise.
    HRESULT fatalError(ISAXLocator* l, const OLECHAR* m, HRESULT code) override {
        int32_t line = 0, column = 0;
        l->getLineNumber(&line);
        l->getColumnNumber(&column);
        add("fatal " + std::to_string(line) + ":" + std::to_string(column) + " " +
            com::Bstr(m).utf8());
        lastCode = code;
        return E_FAIL;
    }
    HRESULT ignorableWarning(ISAXLocator*, const OLECHAR* m, HRESULT) override {
        return add("warning " + com::Bstr(m).utf8());
    }
    // Stays S_OK until a fatal error is reported.
    HRESULT lastCode = S_OK;

  protected:
    // Protected keeps outside code from deleting a handler or putting one on the stack, and still
    // lets Probe derive from this class.
    ~Handler() = default;

  private:
    // Answers S_OK so that an event method can log and return in one expression; only endElement
    // and fatalError give the reader another answer.
    HRESULT add(std::string line) {
        log.push_back(std::move(line));
        return S_OK;
    }
};

struct Reader {
    com::Ptr<ISAXXMLReader> reader;
    com::Ptr<Handler> handler = com::make<Handler>();
    Reader() {
        // EXPECT rather than ASSERT, because the fatal assertions of gtest return from the
        // function and can't be used in a constructor.
        EXPECT_EQ(createAs<SaxReader>(reader.put()), S_OK);
        reader->putContentHandler(handler.get());
        reader->putErrorHandler(handler.get());
    }
};

TEST(SaxReader, ParsesAStreamIntoTheHandlers) {
    Reader r;
    std::string text = test::fixture("mixed_content.xml");
    com::Ptr<IStream> stream =
        com::makeMemoryStream({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    ASSERT_EQ(r.reader->parse(com::Variant(static_cast<IUnknown*>(stream.get())).get()), S_OK);
    EXPECT_EQ(r.handler->log, test::kMixedContentEvents);
    ASSERT_TRUE(r.handler->locator);
    // Starts at -1, so the 0 expected below must have been written by the locator.
    int32_t line = -1;
    r.handler->locator->getLineNumber(&line);
    EXPECT_EQ(line, 0);  // outside the parse
}

// A handler that also takes UTF-8: the reader calls that form alone, with the same names and
// texts, and without the prefix mappings.
class Utf8Handler : public com::Object<Utf8Handler, ISAXContentHandler, ISAXUtf8ContentHandler> {
  public:
    std::vector<std::string> log;

    HRESULT startDocumentUtf8() override { return add("startDocument"); }
    HRESULT endDocumentUtf8() override { return add("endDocument"); }
    // Builds the same line as Handler::startElement, which lets one list of expected events serve
    // both forms.
    HRESULT startElementUtf8(std::string_view uri, std::string_view local, std::string_view q,
                             std::span<const SAXUtf8Attribute> attributes) override {
        std::string line =
            "<" + std::string(q) + " {" + std::string(uri) + "}" + std::string(local);
        for (const SAXUtf8Attribute& a : attributes)
            line.append(" ").append(a.localName).append("=").append(a.value);
        return add(line + ">");
    }
    HRESULT endElementUtf8(std::string_view, std::string_view, std::string_view q) override {
        return add("</" + std::string(q) + ">");
    }
    HRESULT charactersUtf8(std::string_view text) override {
        test::logText(log, text);
        return S_OK;
    }

    // The UTF-16 form: never called.
    HRESULT putDocumentLocator(ISAXLocator*) override { return add("utf16"); }
    // Each method of this form logs "utf16", a line no expected list contains, so a single stray
    // call makes the comparison of the logs fail.
    HRESULT startDocument() override { return add("utf16"); }
    HRESULT endDocument() override { return add("utf16"); }
    HRESULT startPrefixMapping(const OLECHAR*, int32_t, const OLECHAR*, int32_t) override {
        return add("utf16");
    }
    HRESULT endPrefixMapping(const OLECHAR*, int32_t) override { return add("utf16"); }
    HRESULT startElement(const OLECHAR*, int32_t, const OLECHAR*, int32_t, const OLECHAR*, int32_t,
                         ISAXAttributes*) override {
        return add("utf16");
    }
    HRESULT endElement(const OLECHAR*, int32_t, const OLECHAR*, int32_t, const OLECHAR*,
                       int32_t) override {
        return add("utf16");
    }
    HRESULT characters(const OLECHAR*, int32_t) override { return add("utf16"); }
    HRESULT ignorableWhitespace(const OLECHAR*, int32_t) override { return add("utf16"); }
    HRESULT processingInstruction(const OLECHAR*, int32_t, const OLECHAR*, int32_t) override {
        return add("utf16");
    }
    HRESULT skippedEntity(const OLECHAR*, int32_t) override { return add("utf16"); }

  protected:
    ~Utf8Handler() = default;

  private:
    HRESULT add(std::string line) {
        log.push_back(std::move(line));
        return S_OK;
    }
};

TEST(SaxReader, AHandlerThatTakesUtf8GetsTheTextsUnconverted) {
    com::Ptr<ISAXXMLReader> reader;
    ASSERT_EQ(createAs<SaxReader>(reader.put()), S_OK);
    com::Ptr<Utf8Handler> handler = com::make<Utf8Handler>();
    // Only the general content handler is registered; the test doesn't tell the reader separately
    // about the UTF-8 interface.
    reader->putContentHandler(handler.get());
    const std::string text = test::fixture("mixed_content.xml");
    ASSERT_EQ(reader->parse(com::Variant(com::Bstr::fromUtf8(text).view()).get()), S_OK);
    std::vector<std::string> expected;
    // Drops the lines that start with "prefix " or "end prefix ", as the UTF-8 form has no call
    // for them: 13 of the 15 events remain.
    for (const std::string& event : test::kMixedContentEvents)
        if (event.rfind("prefix ", 0) != 0 && event.rfind("end prefix ", 0) != 0)
            expected.push_back(event);
    EXPECT_EQ(handler->log, expected);

    // The same reader and handler go through a second parse. It covers characters of two and three
    // UTF-8 bytes, U+00E9 as C3 A9 and U+20AC as E2 82 AC, in an attribute and in text.
    handler->log.clear();
    ASSERT_EQ(reader->parse(com::Variant(u"<a x=\"\u00E9\">\u20AC</a>").get()), S_OK);
    EXPECT_EQ(handler->log, (std::vector<std::string>{"startDocument", "<a {}a x=\xC3\xA9>",
                                                      "text:\xE2\x82\xAC", "</a>", "endDocument"}));
}

TEST(SaxReader, FatalErrorGoesToTheErrorHandlerWithItsPosition) {
    Reader r;
    HRESULT hr = r.reader->parse(com::Variant(u"<config>\n <item>1</itm>\n</config>").get());
    EXPECT_EQ(hr, E_FAIL);  // the handler's answer
    ASSERT_FALSE(r.handler->log.empty());
    EXPECT_EQ(r.handler->log.back().rfind("fatal 2:", 0), 0u) << r.handler->log.back();
    // The mask clears the low 12 bits, so any parse error code within that range of the base
    // passes and the test isn't tied to one particular error.
    EXPECT_EQ(uint32_t(r.handler->lastCode) & 0xFFFFF000u, XML_E_PARSE_BASE);
    EXPECT_EQ(std::count(r.handler->log.begin(), r.handler->log.end(), "endDocument"), 0);
}

// The first end tag is that of b, so neither c nor endDocument may follow in the log. With "</b>"
// last, the failure wasn't reported to fatalError either, since this handler would have logged it.
TEST(SaxReader, AHandlerFailureStopsTheParseWithThatResult) {
    Reader r;
    r.handler->failAtEnd = E_INVALIDARG;
    EXPECT_EQ(r.reader->parse(com::Variant(u"<a><b/><c/></a>").get()), E_INVALIDARG);
    EXPECT_EQ(r.handler->log.back(), "</b>");
}

TEST(SaxReader, AttributesAnswerByNameAndIndex) {
    // Each lookup that answers as expected adds its mark to found, so the final string shows which
    // one failed: "7" by qualified name, "7" by URI and local name, "!" for an unknown name, "?"
    // for an index out of range.
    struct Probe : Handler {
        std::string found;
        HRESULT startElement(const OLECHAR*, int32_t, const OLECHAR*, int32_t, const OLECHAR*,
                             int32_t, ISAXAttributes* attrs) override {
            const OLECHAR* v;
            // index starts at 7 so that the -1 checked below can only come from the failed lookup.
            int32_t n, index = 7;
            if (attrs->getValueFromQName(u"x:id", 4, &v, &n) == S_OK) found += narrow(v, n);
            if (attrs->getValueFromName(u"urn:x", 5, u"id", 2, &v, &n) == S_OK)
                found += narrow(v, n);
            if (attrs->getIndexFromQName(u"none", 4, &index) == E_INVALIDARG && index == -1)
                found += "!";
            if (attrs->getValue(5, &v, &n) == E_INVALIDARG) found += "?";
            return S_OK;
        }
    };
    Reader r;
    com::Ptr<Probe> probe = com::make<Probe>();
    // Replaces the content handler only; r.handler still receives the errors.
    r.reader->putContentHandler(probe.get());
    ASSERT_EQ(r.reader->parse(com::Variant(u"<a xmlns:x='urn:x' x:id='7' plain='p'/>").get()),
              S_OK);
    EXPECT_EQ(probe->found, "77!?");
}

// Setting a feature to the value the reader supports succeeds, the opposite value gives E_NOTIMPL,
// and an unknown name gives E_INVALIDARG.
TEST(SaxReader, FeaturesAreFixed) {
    Reader r;
    VARIANT_BOOL v = VARIANT_FALSE;
    EXPECT_EQ(r.reader->getFeature(u"http://xml.org/sax/features/namespaces", &v), S_OK);
    EXPECT_EQ(v, VARIANT_TRUE);
    EXPECT_EQ(r.reader->putFeature(u"http://xml.org/sax/features/external-general-entities",
                                   VARIANT_FALSE),
              S_OK);
    EXPECT_EQ(r.reader->putFeature(u"http://xml.org/sax/features/external-general-entities",
                                   VARIANT_TRUE),
              E_NOTIMPL);
    EXPECT_EQ(r.reader->getFeature(u"unknown", &v), E_INVALIDARG);
}

TEST(SaxReader, RefusesExternalEntities) {
    Reader r;
    com::Bstr text = com::Bstr::fromUtf8(test::fixture("external_entity.xml"));
    EXPECT_EQ(r.reader->parse(com::Variant(text.view()).get()), E_FAIL);  // the handler's answer
    // The refusal itself is seen here, as parse only passes on the handler's E_FAIL.
    EXPECT_EQ(r.handler->lastCode, E_ACCESSDENIED);
    // Looks through every logged line, so the entity's content may not turn up in text, in an
    // attribute or in the error message.
    for (const std::string& line : r.handler->log)
        EXPECT_EQ(line.find("SECRET"), std::string::npos);
}

}  // namespace
}  // namespace xml
