// The optimisations configuration of a set request: which texts are kept, which are refused
// with which text, and that a refused or ignored text changes nothing.
#include <string>

#include "caldata_fixtures.h"
#include "com/bstr.h"
#include "device/configuration.h"

namespace caldata::test {
namespace {

// A configuration document with the given MultiplePendingRequests content.
std::string pending(const std::string& content) {
    // Keeps the element path fixed, so the cases differ only in what stands inside
    // MultiplePendingRequests.
    return "<Configuration><Optimizations><SOR><MultiplePendingRequests>" + content +
           "</MultiplePendingRequests></SOR></Optimizations></Configuration>";
}

// The text every test starts from; finding it again later shows that a call stored nothing.
const std::string kKept = pending("<MaxPendingReplies>8</MaxPendingReplies>");

class CaldataSetRequestConfiguration : public CaldataTest {
  protected:
    // EXPECT is used because a fatal ASSERT cannot return from a constructor.
    CaldataSetRequestConfiguration() {
        // A set that already holds a configuration and is clean.
        EXPECT_EQ(configuration->put_Configuration(com::Bstr(kKept)), S_OK);
        // Has to come after the configuration, since storing one marks the set dirty.
        EXPECT_EQ(manage->put_Dirty(VARIANT_FALSE), S_OK);
    }

    // Returns a string, so it uses EXPECT too: ASSERT works only in functions returning void.
    std::string stored() {
        com::Bstr text;
        EXPECT_EQ(configuration->get_Configuration(text.out()), S_OK);
        return text.ansi();
    }

    // Must stay the first member: the two pointers below are queried from it, and members are
    // initialised in the order they are declared.
    com::Ptr<IQzSetRequest> set = create<IQzSetRequest>("Halvard.QzSetRequest");
    com::Ptr<IQzConfiguration> configuration = set.as<IQzConfiguration>();
    com::Ptr<IQzManageSetRequest> manage = set.as<IQzManageSetRequest>();
};

TEST_F(CaldataSetRequestConfiguration, TextsWithASettingAreKeptAndDirtyTheSet) {
    // Covers both ends of the range, 1 and 50, a count with a leading blank and trailing letters,
    // Enable in several letter cases, and a foreign element beside Optimizations. Each text must
    // be kept word for word, not in a tidied form.
    const std::string cases[] = {
        pending("<MaxPendingReplies>50</MaxPendingReplies>"),
        pending("<MaxPendingReplies>1</MaxPendingReplies>"),
        pending("<MaxPendingReplies> 12abc</MaxPendingReplies>"),
        pending("<Enable>TRUE</Enable>"),
        pending("<MaxPendingReplies>3</MaxPendingReplies><Enable>false</Enable>"),
        "<Configuration><Other/><Optimizations><SOR><MultiplePendingRequests><Enable>True"
        "</Enable></MultiplePendingRequests></SOR></Optimizations></Configuration>",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        // The previous case left the set dirty, so without this reset the check below would prove
        // nothing after the first round.
        ASSERT_EQ(manage->put_Dirty(VARIANT_FALSE), S_OK);
        ASSERT_EQ(configuration->put_Configuration(com::Bstr(text)), S_OK);
        EXPECT_EQ(stored(), text);
        EXPECT_EQ(dirtyOf(manage), VARIANT_TRUE);
    }
}

TEST_F(CaldataSetRequestConfiguration, TextsWithoutASettingAreAcceptedButNotKept) {
    // The last text holds a count of 0, which is refused under Configuration. Its root is Other,
    // so the setting is not found and the call succeeds without storing anything.
    const std::string cases[] = {
        "<Configuration/>",
        pending(""),
        "<Other><Optimizations><SOR><MultiplePendingRequests><MaxPendingReplies>0"
        "</MaxPendingReplies></MultiplePendingRequests></SOR></Optimizations></Other>",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(configuration->put_Configuration(com::Bstr(text)), S_OK);
        EXPECT_EQ(stored(), kKept);
        EXPECT_EQ(dirtyOf(manage), VARIANT_FALSE);
    }
}

TEST_F(CaldataSetRequestConfiguration, BadSettingsAreRefusedWithTheirTexts) {
    // The refusal texts contain a run of 21 blanks in the middle, and the text for Enable has tabs
    // and blanks of its own; both are part of what is compared.
    const std::string blanks(21, ' ');
    const std::string invalidCount =
        "Invalid MaxPendingReplies count specified in the configuration";
    const std::string badEnable =
        "Invalid value specifed for MultiplePendingReplies/Enable in the \t\t\t\t       XML "
        "configuration";
    struct Case {
        std::string content;
        std::string text;
    };
    // 0 and 51 lie just outside the range. The 23-digit number must count as too large and not
    // wrap into a valid or negative value. Invalid means that no number starts the text: "abc" is
    // refused here, while " 12abc" is accepted above.
    const Case cases[] = {
        {"<MaxPendingReplies>0</MaxPendingReplies>",
         "MaxPendingReplies count cannot be less than" + blanks + "minimum Limit : 1"},
        {"<MaxPendingReplies>-3</MaxPendingReplies>",
         "MaxPendingReplies count cannot be less than" + blanks + "minimum Limit : 1"},
        {"<MaxPendingReplies>51</MaxPendingReplies>",
         "MaxPendingReplies count cannot be greater" + blanks + "maximum limit : 50"},
        {"<MaxPendingReplies>99999999999999999999999</MaxPendingReplies>",
         "MaxPendingReplies count cannot be greater" + blanks + "maximum limit : 50"},
        {"<MaxPendingReplies>abc</MaxPendingReplies>", invalidCount},
        {"<MaxPendingReplies></MaxPendingReplies>", invalidCount},
        {"<Enable>yes</Enable>", badEnable},
        {"<Enable></Enable>", badEnable},
        // The count is checked first.
        {"<MaxPendingReplies>x</MaxPendingReplies><Enable>yes</Enable>", invalidCount},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.content);
        expectRaised(configuration->put_Configuration(com::Bstr(pending(t.content))), E_INVALIDARG,
                     t.text, "CQzSetRequest::put_Configuration", iidOf<IQzConfiguration>(),
                     "Halvard.QzSetRequest.1");
        // A refusal leaves both the text and the clean flag alone, so the cases need no reset
        // between them.
        EXPECT_EQ(stored(), kKept);
        EXPECT_EQ(dirtyOf(manage), VARIANT_FALSE);
    }
}

TEST_F(CaldataSetRequestConfiguration, TextThatIsNoXmlIsRefusedWithTheParsersDetails) {
    const std::string prefix =
        "Malformed/Invalid/Incorrect Data Link configuration. Details: File Position = ";
    // Text without markup, an element that is never closed, and an empty string, which has no root
    // element and so is no document either.
    for (const char* text : {"not xml at all", "<Configuration>", ""}) {
        SCOPED_TRACE(text);
        HRESULT hr = configuration->put_Configuration(com::Bstr(text));
        ThreadError error = takeThreadError(hr);
        EXPECT_EQ(hr, E_INVALIDARG);
        // Fatal, because the checks below index into the chain.
        ASSERT_EQ(error.chain.size(), 2u);
        // Position, code and reason depend on the parser and the text, so only the fixed parts are
        // checked. A search from position 0 that finds the prefix at 0 means the message starts
        // with it.
        EXPECT_EQ(error.chain[0].rfind(prefix, 0), 0u) << error.chain[0];
        EXPECT_NE(error.chain[0].find(",             Error Code = -"), std::string::npos);
        EXPECT_NE(error.chain[0].find(". Source = "), std::string::npos);
        EXPECT_NE(error.chain[0].find(", Reason = "), std::string::npos);
        EXPECT_EQ(stored(), kKept);
    }
    // A null BSTR usually counts as an empty string, but here it is told apart: it gets its own
    // text and never reaches the parser's message.
    expectRaised(configuration->put_Configuration(nullptr), E_INVALIDARG, "NULL pointer supplied.",
                 "CQzSetRequest::put_Configuration", iidOf<IQzConfiguration>(),
                 "Halvard.QzSetRequest.1");
}

}  // namespace
}  // namespace caldata::test
