// Texts that try to reach outside the document or expand without bound are refused, in both
// parse modes, quickly and without reading any file.
#include <gtest/gtest.h>

#include "fixtures.h"

namespace xml {
namespace {

// The tests require this text to be absent from whatever a parse yields; finding it would mean
// that outside content had been pulled in.
constexpr const char* kMarker = "SECRET-MARKER-5F2A";

// Answers S_OK to each event, so a failing result from parseEvents is the parser's own decision.
// It keeps only what the tests look at: the text joined together, the reason of the latest fatal
// error and the number of recoverable ones.
struct NullEvents : SaxEvents {
    std::string text, fatal;
    int errors = 0;
    HRESULT startDocument() override { return S_OK; }
    HRESULT endDocument() override { return S_OK; }
    HRESULT startPrefixMapping(std::string_view, std::string_view) override { return S_OK; }
    HRESULT endPrefixMapping(std::string_view) override { return S_OK; }
    HRESULT startElement(std::string_view, std::string_view, std::string_view,
                         const std::vector<SaxAttribute>&) override {
        return S_OK;
    }
    HRESULT endElement(std::string_view, std::string_view, std::string_view) override {
        return S_OK;
    }
    HRESULT characters(std::string_view t) override {
        text += t;
        return S_OK;
    }
    HRESULT processingInstruction(std::string_view, std::string_view) override { return S_OK; }
    HRESULT error(const ParseError&) override {
        ++errors;
        return S_OK;
    }
    HRESULT fatalError(const ParseError& e) override {
        fatal = e.reason;
        return S_OK;
    }
    HRESULT warning(const ParseError&) override { return S_OK; }
};

// The fixture parsed with its file URL, so that relative references would resolve beside it.
Source fixtureSource(const std::string& name, const std::string& text) {
    Source s;
    s.bytes = text;
    s.url = test::fixturePath(name);
    return s;
}

TEST(Security, BillionLaughsIsRefused) {
    std::string text = test::fixture("billion_laughs.xml");
    ParseError err;
    // In tree mode a refusal shows as an empty pointer, with the reason left in err.
    EXPECT_FALSE(parseDocument(fixtureSource("billion_laughs.xml", text), {}, err));
    EXPECT_NE(err.reason.find("entity"), std::string::npos) << err.reason;

    NullEvents events;
    EXPECT_TRUE(FAILED(parseEvents(fixtureSource("billion_laughs.xml", text), events)));
    // Some text may be delivered before the limit strikes, so this sets a ceiling on the expansion
    // instead of asking for no text at all.
    EXPECT_LT(events.text.size(), 100000u);
}

TEST(Security, ExternalEntityIsRefusedWithoutReadingTheFile) {
    std::string text = test::fixture("external_entity.xml");
    ParseError err;
    EXPECT_FALSE(parseDocument(fixtureSource("external_entity.xml", text), {}, err));
    EXPECT_EQ(err.errorCode, E_ACCESSDENIED);
    EXPECT_EQ(err.reason, "External entities are not allowed: 'leak'.");
    EXPECT_EQ(err.line, 3);

    NullEvents events;
    // The event parse must return the same code that the tree parse puts in err.errorCode, and
    // give the handler the same message.
    EXPECT_EQ(parseEvents(fixtureSource("external_entity.xml", text), events), E_ACCESSDENIED);
    EXPECT_EQ(events.fatal, "External entities are not allowed: 'leak'.");
    EXPECT_EQ(events.text.find(kMarker), std::string::npos);
}

TEST(Security, ExternalDtdIsNotLoaded) {
    std::string text = test::fixture("external_dtd.xml");
    // Asking for validation must not cause the external DTD to be fetched, so both settings have
    // to produce the same tree.
    for (bool validate : {true, false}) {
        ParseError err;
        TreePtr t = parseDocument(fixtureSource("external_dtd.xml", text),
                                  DomSettings{.validateOnParse = validate}, err);
        ASSERT_TRUE(t) << err.reason;
        // The trailing space belongs to the document's own text; the unexpanded entity adds
        // nothing to it.
        EXPECT_EQ(t->documentElement().text(), "plain ");
        EXPECT_EQ(t->documentElement().xml().find(kMarker), std::string::npos);
    }
    // The entity the unread DTD would declare is reported, not expanded.
    NullEvents events;
    EXPECT_EQ(parseEvents(fixtureSource("external_dtd.xml", text), events), S_OK);
    EXPECT_EQ(events.text, "plain ");
    // The unknown entity counts as a recoverable error. The handler answers it with S_OK, so the
    // parse runs to its end and reports success.
    EXPECT_EQ(events.errors, 1);
}

}  // namespace
}  // namespace xml
