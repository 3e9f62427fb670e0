// The component's events: what each sink is handed, in which order sinks are called, and sinks
// that go while an event runs.
#include <gtest/gtest.h>

#include <utility>

#include "download/logger.h"
#include "download/text_helpers.h"
#include "download/ui_feedback.h"
#include "event_sinks.h"

namespace download::test {
namespace {

using com::Ptr;

// The order of the members matters: the proxy is built on the source's connection point and the
// feedback on the proxy, so each must exist before the next, and they go in reverse order.
class DownloadFeedbackTest : public ::testing::Test {
  protected:
    // With the default of -1 the sink leaves a dialog's answer as it finds it; 0 and above are
    // written into it.
    Ptr<RecordingEventSink> sink(int32_t answer = -1) {
        auto made = com::make<RecordingEventSink>();
        made->answerToGive = answer;
        return made;
    }
    Ptr<EventSource> source = com::make<EventSource>();
    CProxy_ICalDownloadEvents proxy{source->point()};
    CUIFeedback feedback{&proxy};
};

TEST_F(DownloadFeedbackTest, WithoutSinksOrSourceADialogAnswersEmpty) {
    // Two ways of having nobody to ask: `feedback` has a proxy without sinks, `unbound` has no
    // proxy at all.
    CUIFeedback unbound(nullptr);
    for (CUIFeedback* each : {&feedback, &unbound}) {
        each->UpdatePercentage(5);
        each->UpdateMessage(std::u16string_view(u"text"));
        VARIANT answer;
        answer.vt = VT_I4;  // overwritten, whatever it held
        answer.lVal = 9;
        each->DisplayDialog(&answer, u"message", u"caption", 4);
        EXPECT_EQ(answer.vt, VT_EMPTY);
    }
}

TEST_F(DownloadFeedbackTest, EachEventHandsItsArgumentsLastFirst) {
    auto one = sink(6);
    source->advise(one->controllingUnknown());
    feedback.UpdatePercentage(42);
    // The umlaut shows the conversion: the sink's narrow text holds it as the single byte D6.
    com::Bstr own(u"Öl warm");
    // One message as a BSTR and one as a view, to go through both overloads.
    feedback.UpdateMessage(own.get());
    feedback.UpdateMessage(std::u16string_view(u"wide"));
    VARIANT answer;
    VariantInit(&answer);
    feedback.DisplayDialog(&answer, u"Turn the key", u"Caption", 36);

    // Has to stop the test, as the entries are indexed below.
    ASSERT_EQ(one->calls.size(), 4u);
    const EventCall& percent = one->calls[0];
    EXPECT_EQ(percent.dispid, DISPID_OnPercentageUpdate);
    EXPECT_EQ(percent.types, std::vector<VARTYPE>{VT_I4});
    EXPECT_EQ(percent.number, 42);
    const EventCall& copied = one->calls[1];
    EXPECT_EQ(copied.dispid, DISPID_OnMessageUpdate);
    EXPECT_EQ(copied.types, std::vector<VARTYPE>{VT_BSTR});
    EXPECT_EQ(copied.text, "\xD6l warm");
    EXPECT_NE(copied.textPointer, own.get());  // a copy, never the caller's text
    EXPECT_EQ(one->calls[2].text, "wide");
    const EventCall& dialog = one->calls[3];
    EXPECT_EQ(dialog.dispid, DISPID_OnDisplayDialog);
    // Element 0 is the last argument: the answer by reference, then the dialog type, the caption
    // and the message.
    EXPECT_EQ(dialog.types, (std::vector<VARTYPE>{VT_BYREF | VT_VARIANT, VT_I4, VT_BSTR, VT_BSTR}));
    EXPECT_EQ(dialog.number, 36);
    EXPECT_EQ(dialog.caption, "Caption");
    EXPECT_EQ(dialog.text, "Turn the key");
    // The answer was empty when the sink was called, so no number was found in it.
    EXPECT_EQ(dialog.answerSeen, -1);
    EXPECT_EQ(answer.vt, VT_I4);
    EXPECT_EQ(answer.lVal, 6);
}

TEST_F(DownloadFeedbackTest, SinksAreCalledInAdviseOrderAndTheLastAnswerIsKept) {
    auto first = sink(1), second = sink(2);
    // The failure is reported in the result variant; Invoke itself still returns S_OK.
    first->resultCode = E_FAIL;  // one sink's failure stops no other
    std::vector<int> order;
    first->during = [&] { order.push_back(1); };
    second->during = [&] { order.push_back(2); };
    source->advise(first->controllingUnknown());
    source->advise(second->controllingUnknown());
    VARIANT answer;
    VariantInit(&answer);
    feedback.DisplayDialog(&answer, u"m", u"c", 0);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(second->calls.at(0).answerSeen, 1);  // the first sink's answer, by reference
    EXPECT_EQ(answer.vt, VT_I4);
    EXPECT_EQ(answer.lVal, 2);
    second->resultCode = 0x1234;
    // The first sink still reports E_FAIL, so what comes back is the result of the sink called
    // last.
    EXPECT_EQ(proxy.Fire_OnMessageUpdate(com::Bstr(u"x")), HRESULT(0x1234));
}

// Three sinks; during the event the sink at `unadviser` undoes the connection of `target`.
struct UnadviseRow {
    int unadviser;
    int target;
    // The sinks expected to be called, by index and in order. In row {1, 2} sink 0 runs, sink 1
    // undoes sink 2, and {0, 1} remains.
    std::vector<int> called;
};

TEST_F(DownloadFeedbackTest, ASinkUndoneDuringTheEventIsSkippedAndNoOtherIs) {
    const std::vector<UnadviseRow> rows = {
        {0, 1, {0, 2}},                        // an earlier sink undoes a later one: skipped
        {0, 0, {0, 1, 2}},                     // a sink undoing itself skips none behind it
        {1, 1, {0, 1, 2}}, {2, 0, {0, 1, 2}},  // undoing one already called changes nothing
        {1, 2, {0, 1}},
    };
    for (const auto& row : rows) {
        // A source for each row, so that connections from an earlier row receive nothing.
        Ptr<EventSource> own = com::make<EventSource>();
        CProxy_ICalDownloadEvents events(own->point());
        std::vector<Ptr<RecordingEventSink>> sinks;
        std::vector<uint32_t> cookies;
        std::vector<int> called;
        for (int i = 0; i < 3; ++i) {
            sinks.push_back(sink());
            cookies.push_back(own->advise(sinks.back()->controllingUnknown()));
            // `i` is copied because the loop variable is gone by the time the event runs.
            sinks.back()->during = [&called, i] { called.push_back(i); };
        }
        uint32_t cookie = cookies[row.target];
        // Replaces the callback set in the loop above, so it has to note its own call before
        // undoing the connection.
        sinks[row.unadviser]->during = [&, i = row.unadviser] {
            called.push_back(i);
            EXPECT_EQ(own->point().Unadvise(cookie), S_OK);
        };
        CUIFeedback each(&events);
        each.UpdatePercentage(1);
        EXPECT_EQ(called, row.called) << row.unadviser << " undoes " << row.target;
    }
}

TEST_F(DownloadFeedbackTest, ASinkAdvisedDuringTheEventWaitsForTheNextOne) {
    auto first = sink(), late = sink();
    source->advise(first->controllingUnknown());
    bool advised = false;
    first->during = [&] {
        // exchange returns the old value: false in the first event, which advises the sink, and
        // true in the second, which therefore does not advise it again.
        if (!std::exchange(advised, true)) source->advise(late->controllingUnknown());
    };
    feedback.UpdatePercentage(1);
    // The late sink is already connected by now, yet the event that was running has passed it by.
    EXPECT_EQ(late->calls.size(), 0u);
    feedback.UpdatePercentage(2);
    EXPECT_EQ(late->calls.size(), 1u);
}

TEST(DownloadFeedbackText, HelpersConvertAsTheCalibratorsRead) {
    EXPECT_EQ(IntToWString(-120), u"-120");
    // Leading blanks and a sign are accepted and reading stops at the first character that is no
    // digit: "  -12ab" gives -12. Text without a leading number gives 0.
    for (auto [text, value] : {std::pair{"  -12ab", -12}, {"+7", 7}, {"x1", 0}, {"", 0}})
        EXPECT_EQ(AnsiToLong(text), value) << text;
    EXPECT_EQ(AnsiToLong(nullptr), 0);
    EXPECT_EQ(Concat("ab", "cd"), "abcd");
    EXPECT_EQ(WideToAnsi(u"\u00e9t\u00e9"), "\xE9t\xE9");  // Windows-1252
    EXPECT_EQ(WideToAnsi(nullptr), "");
    EXPECT_EQ(WideToWString(nullptr), u"");
    // The euro sign is the byte 80 in Windows-1252, not its Unicode value.
    EXPECT_EQ(WStringToAnsi(u"\u20ac"), "\x80");
    com::Bstr number;
    // attach takes over the string returned, so it is not freed by hand here.
    number.attach(IntToBstr(-5));
    EXPECT_EQ(number.str(), u"-5");
    com::Bstr copy;
    copy.attach(WStringToBstr(u"abc"));
    EXPECT_EQ(copy.str(), u"abc");
    EXPECT_DOUBLE_EQ(WStringToDouble(u"12.5"), 12.5);
}

TEST(DownloadFeedbackLogger, TheTraceProducesNothingAndClosesNothing) {
    // Capturing starts before the logger exists and is read after the block has destroyed it, so
    // output from its constructor or destructor would be caught too.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    {
        CLogger logger(nullptr);
        logger.Log(1, 49, u"password %s", "SECRET");
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace download::test
