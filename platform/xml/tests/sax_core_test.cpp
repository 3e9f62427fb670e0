// The event stream of the core SAX parse: sequences for mixed content, entities, CDATA and
// namespaces; errors and stops.
#include <gtest/gtest.h>

#include "fixtures.h"

namespace xml {
namespace {

// Logs events as short lines; consecutive character runs are merged into one line, so the
// log does not depend on how the parser splits text.
class Recorder : public SaxEvents {
  public:
    std::vector<std::string> log;
    // The log merges character runs, so this counter is the one place that shows how many pieces
    // the parser delivered.
    int characterCalls = 0;
    std::string stopAt;  // an event line that answers E_ABORT
    // Handed back by error() in place of what add() returns, so stopAt has no effect on error
    // lines.
    HRESULT errorAnswer = S_OK;
    // Filled in through the callback that run() passes to parseEvents; the first test expects it
    // to be null again once the parse is over.
    const SaxPosition* position = nullptr;

    // The line is logged before it is compared, so the event that stops a parse is still the last
    // entry. An empty stopAt matches nothing, because each event line has some text.
    HRESULT add(std::string line) {
        log.push_back(line);
        return line == stopAt ? E_ABORT : S_OK;
    }
    HRESULT startDocument() override { return add("startDocument"); }
    HRESULT endDocument() override { return add("endDocument"); }
    HRESULT startPrefixMapping(std::string_view p, std::string_view u) override {
        return add("prefix " + std::string(p) + "=" + std::string(u));
    }
    HRESULT endPrefixMapping(std::string_view p) override {
        return add("end prefix " + std::string(p));
    }
    // Attributes are logged by local name alone, so x:y='1' shows up as " y=1" and its prefix is
    // lost. An element without a namespace gives "<a {}a>".
    HRESULT startElement(std::string_view uri, std::string_view local, std::string_view q,
                         const std::vector<SaxAttribute>& attrs) override {
        std::string line =
            "<" + std::string(q) + " {" + std::string(uri) + "}" + std::string(local);
        for (const SaxAttribute& a : attrs)
            line.append(" ").append(a.localName).append("=").append(a.value);
        return add(line + ">");
    }
    HRESULT endElement(std::string_view, std::string_view, std::string_view q) override {
        return add("</" + std::string(q) + ">");
    }
    // Text goes around add() so that it can be merged with the line before it; a "text:" line
    // therefore cannot serve as stopAt.
    HRESULT characters(std::string_view text) override {
        ++characterCalls;
        test::logText(log, text);
        return S_OK;
    }
    HRESULT processingInstruction(std::string_view t, std::string_view d) override {
        return add("pi " + std::string(t) + " " + std::string(d));
    }
    HRESULT error(const ParseError& e) override {
        add("error " + e.reason);
        return errorAnswer;
    }
    // Puts line and column in front of the reason. It answers S_OK, so a failure code seen by a
    // test comes from the parse and not from this handler.
    HRESULT fatalError(const ParseError& e) override {
        add("fatal " + std::to_string(e.line) + ":" + std::to_string(e.linepos) + " " + e.reason);
        return S_OK;
    }
    HRESULT warning(const ParseError& e) override { return add("warning " + e.reason); }
};

HRESULT run(std::string_view text, Recorder& r) {
    Source s;
    s.bytes = text;
    return parseEvents(s, r, [&](const SaxPosition* p) { r.position = p; });
}

TEST(SaxCore, MixedContentEntitiesAndCData) {
    Recorder r;
    ASSERT_EQ(run(test::fixture("mixed_content.xml"), r), S_OK);
    EXPECT_EQ(r.log, test::kMixedContentEvents);
    EXPECT_GT(r.characterCalls, 7);  // entities and CDATA arrive as separate pieces
    EXPECT_EQ(r.position, nullptr);
}

TEST(SaxCore, EntityUsedTwiceIsDeliveredTwiceAndPIsPass) {
    Recorder r;
    ASSERT_EQ(run("<!DOCTYPE a [<!ENTITY e 'x<i>y</i>'>]><a>&e;-&e;<?go now?></a>", r), S_OK);
    // The "-" between the two references and the "x" that opens the second expansion are
    // neighbouring runs, so they merge into "text:-x". The first "y" stays apart because </i> lies
    // between them.
    const std::vector<std::string> expected = {
        "startDocument", "<a {}a>", "text:x", "<i {}i>",   "text:y", "</i>",       "text:-x",
        "<i {}i>",       "text:y",  "</i>",   "pi go now", "</a>",   "endDocument"};
    EXPECT_EQ(r.log, expected);
}

TEST(SaxCore, FatalErrorReportsPositionAndEndsTheParse) {
    Recorder r;
    // The wrong end tag stands on the second line, which is why the fatal entry has to begin with
    // "fatal 2:"; the column is left open.
    HRESULT hr = run("<a>\n  <b>text</c>\n</a>", r);
    EXPECT_EQ(hr, parseErrorCode(76));  // tag mismatch
    ASSERT_GE(r.log.size(), 2u);
    // rfind with start position 0 can match only at the very beginning, so a result of 0 means the
    // line has this prefix.
    EXPECT_EQ(r.log.back().rfind("fatal 2:", 0), 0u) << r.log.back();
    EXPECT_NE(r.log.back().find("mismatch"), std::string::npos);
    for (const std::string& line : r.log) EXPECT_NE(line, "endDocument");
}

TEST(SaxCore, AFailedEventStopsTheParseWithItsResult) {
    Recorder r;
    // Had the parse gone on, </b> or the events of <c/> would have followed, and the last log
    // entry would no longer be this one.
    r.stopAt = "<b {}b>";
    EXPECT_EQ(run("<a><b/><c/></a>", r), E_ABORT);
    EXPECT_EQ(r.log.back(), "<b {}b>");
}

TEST(SaxCore, RecoverableErrorsGoToTheErrorEvent) {
    Recorder r;
    EXPECT_EQ(run("<a x:y='1'/>", r), S_OK);  // undeclared prefix: a namespace error
    // Guards the index below: entry 0 is taken by the start of the document, and the error is
    // expected next, ahead of the element it concerns.
    ASSERT_GE(r.log.size(), 2u);
    EXPECT_EQ(r.log[1].rfind("error ", 0), 0u) << r.log[1];

    // The text is the same as above and only the handler's answer differs, so E_FAIL can come only
    // from the error event.
    Recorder stopper;
    stopper.errorAnswer = E_FAIL;
    EXPECT_EQ(run("<a x:y='1'/>", stopper), E_FAIL);
}

TEST(SaxCore, PositionIsAvailableDuringEvents) {
    // Replaces the logging of start tags with the line number at that moment. The position is used
    // without a null check, so the parser must have supplied it before the first element.
    struct Lines : Recorder {
        std::vector<int32_t> lines;
        HRESULT startElement(std::string_view, std::string_view, std::string_view,
                             const std::vector<SaxAttribute>&) override {
            lines.push_back(position->line());
            return S_OK;
        }
    } r;
    ASSERT_EQ(run("<a>\n<b/>\n\n<c/></a>", r), S_OK);
    EXPECT_EQ(r.lines, (std::vector<int32_t>{1, 2, 4}));
}

TEST(SaxCore, ReadsFromAStreamInPieces) {
    std::string text = test::fixture("device_config.xml");
    size_t at = 0;
    Source s;
    // Hands out at most 7 bytes a call, so longer tags and names are split across calls. When the
    // text is used up the first term of the minimum is 0, and the returned 0 marks the end.
    s.read = [&](char* buf, int cap) {
        size_t n = std::min<size_t>({text.size() - at, size_t(cap), 7});
        std::copy_n(text.data() + at, n, buf);
        at += n;
        return int(n);
    };
    Recorder r;
    ASSERT_EQ(parseEvents(s, r), S_OK);
    EXPECT_EQ(r.log.back(), "endDocument");
    // Counting end tags shows that no item was lost or doubled where two pieces meet.
    EXPECT_EQ(std::count(r.log.begin(), r.log.end(), "</item>"), 4);
}

}  // namespace
}  // namespace xml
