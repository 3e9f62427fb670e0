// The error-report helper: chains as the raise and the catch sites write them, compared as
// the text the caller receives.
#include "kernel/error_report.h"

#include <string>
#include <thread>

#include "com/hresult_text.h"
#include "kernel_fixtures.h"
#include "testsupport/install_root.h"

// An interface of the component under test, for the IID its raises name.
struct IQzProbe : IUnknown {
  protected:
    ~IQzProbe() = default;
};
KAVO_DECLARE_IID(IQzProbe, "0B6D9C40-3F11-4E7A-9C1D-2A5E8F7B1C01");

namespace kernel {
namespace {

using test::takeThreadError;

constexpr char kThisFile[] = "error_report_test.cpp";

class ErrorReportTest : public test::KernelTest {
  protected:
    // The records as the helper writes them, on this thread at the fixture's time.
    std::string stamp() const {
        return std::string("<timeStamp>") + test::kStamp + "</timeStamp><threadID>" + threadId() +
               "</threadID>";
    }
    std::string raised(const std::string& text, const std::string& file, int32_t line) const {
        return "<msg>" + stamp() + "<description>" + text + "</description><fileName>" + file +
               "<lineNumber>" + std::to_string(line) + "</lineNumber></fileName></msg>";
    }
    std::string caught(const std::string& method, const std::string& file, int32_t line,
                       HRESULT hr) const {
        return "<msg>" + stamp() + "<description>" + method + "</description><fileName>" + file +
               "<lineNumber>" + std::to_string(line) + "</lineNumber></fileName><errorCode>" +
               std::to_string(hr) + "</errorCode></msg>";
    }
    // The first record made from an error that carried no chain.
    std::string opened(const std::string& text, HRESULT hr) const {
        return "<msg>" + stamp() + "<description>" + text + "</description><errorCode>" +
               std::to_string(hr) + "</errorCode><fileName><lineNumber>0</lineNumber>" +
               "</fileName></msg>";
    }
    static std::string chain(const std::string& records) { return "<msgs>" + records + "</msgs>"; }

    // The chain a raise throws (also left on the thread).
    template <class Raise>
    static com::ComError thrown(Raise&& raise) {
        try {
            raise();
        } catch (const com::ComError& e) {
            return e;
        }
        ADD_FAILURE() << "nothing thrown";
        return com::ComError(S_OK);
    }
};

// A method that fails its own check: the raise's record, then the method's.
TEST_F(ErrorReportTest, OwnCheckGivesTwoRecords) {
    int32_t catchLine = 0;
    auto method = [&] {
        catchLine = __LINE__ + 1;
        return guardMethod("CProbe::Check", CLSID_ErrorMessageSet, [&] {
            raiseError(__FILE__, 93, E_POINTER, iidOf<IQzProbe>(), "No out pointer.");
            return S_OK;
        });
    };
    EXPECT_EQ(method(), E_POINTER);
    test::ThreadError error = takeThreadError();
    EXPECT_EQ(error.description, chain(raised("No out pointer.", kThisFile, 93) +
                                       caught("CProbe::Check", kThisFile, catchLine, -2147467261)));
    EXPECT_EQ(error.guid, iidOf<IQzProbe>());
    EXPECT_EQ(error.source, "Halvard.ErrorMessageSet.1");  // the ProgID of the CLSID given
}

// Raised two routines deep and returned through one method: four records, innermost first.
TEST_F(ErrorReportTest, NestedRoutinesGrowTheChainOnTheWayOut) {
    int32_t raiseLine = 0, innerLine = 0, outerLine = 0, methodLine = 0;
    auto inner = [&]() -> int {
        innerLine = __LINE__ + 1;
        return guardRoutine("CProbe::inner", [&]() -> int {
            raiseLine = __LINE__ + 1;
            raiseError(E_FAIL, iidOf<IQzProbe>(), "Device %d is gone.", 3);
        });
    };
    auto outer = [&] {
        outerLine = __LINE__ + 1;
        return guardRoutine("CProbe::outer", [&] { return inner() + 1; });
    };
    methodLine = __LINE__ + 1;
    HRESULT hr = guardMethod("CProbe::Run", GUID_NULL, [&] { return outer() ? S_OK : S_FALSE; });

    EXPECT_EQ(hr, E_FAIL);
    test::ThreadError error = takeThreadError();
    EXPECT_EQ(error.description, chain(raised("Device 3 is gone.", kThisFile, raiseLine) +
                                       caught("CProbe::inner", kThisFile, innerLine, E_FAIL) +
                                       caught("CProbe::outer", kThisFile, outerLine, E_FAIL) +
                                       caught("CProbe::Run", kThisFile, methodLine, E_FAIL)));
    EXPECT_EQ(error.guid, iidOf<IQzProbe>());
    EXPECT_EQ(error.source, "");  // no coclass named
}

TEST_F(ErrorReportTest, GuardsPassSuccessThrough) {
    EXPECT_EQ(guardMethod("CProbe::Ok", GUID_NULL, [] { return S_FALSE; }), S_FALSE);
    EXPECT_EQ(guardRoutine("CProbe::value", [] { return 42; }), 42);
    EXPECT_FALSE(takeThreadError().present);
}

TEST_F(ErrorReportTest, OtherExceptionsCountAsUnexpected) {
    const int32_t line = __LINE__ + 1;
    HRESULT hr = guardMethod("CProbe::Throw", GUID_NULL, []() -> HRESULT { throw 5; });
    EXPECT_EQ(hr, E_UNEXPECTED);
    EXPECT_EQ(takeThreadError().description,
              chain(opened(com::systemMessageText(E_UNEXPECTED & 0xFFFF), E_UNEXPECTED) +
                    caught("CProbe::Throw", kThisFile, line, E_UNEXPECTED)));
}

// A callee's chain of three records continues with the caller's raise when it says "APPEND",
// exactly so; any other mode, or a description that is no chain, starts anew.
TEST_F(ErrorReportTest, AppendContinuesTheCalleesChain) {
    const std::string three =
        raised("a", "A.cpp", 1) + raised("b", "B.cpp", 2) + raised("c", "C.cpp", 3);
    struct Row {
        const char* mode;
        std::string calleeDescription;
        std::string before;  // the records kept ahead of the new one
    } rows[] = {
        {"APPEND", chain(three), three},
        {"append", chain(three), ""},
        {"START", chain(three), ""},
        {"APPEND", "Plain words from a callee.", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mode + (" / " + row.calleeDescription));
        SetErrorInfo(0, com::makeErrorInfo(com::Bstr(row.calleeDescription).view(), GUID_NULL,
                                           u"Halvard.Callee.1"));
        com::ComError e = thrown([&] {
            raiseChainedError("/src/Caller.cpp", 50, row.mode, E_ACCESSDENIED, iidOf<IQzProbe>(),
                              "Callee %s failed.", "X");
        });
        EXPECT_EQ(e.hr(), E_ACCESSDENIED);
        const std::string expected =
            chain(row.before + raised("Callee X failed.", "Caller.cpp", 50));
        EXPECT_EQ(e.description().ansi(), expected);
        test::ThreadError error = takeThreadError();
        EXPECT_EQ(error.description, expected);
        EXPECT_EQ(error.guid, iidOf<IQzProbe>());
        // APPEND fills the callee's error object again, so its source stays.
        EXPECT_EQ(error.source, std::string(row.mode) == "APPEND" ? "Halvard.Callee.1" : "");
    }
}

TEST_F(ErrorReportTest, RecordsTheBaseNameOfTheSourcePath) {
    struct Row {
        const char* path;
        const char* base;
    } rows[] = {
        {".\\Filter.cpp", "Filter.cpp"},    {"C:\\src\\kernel\\Msg.cpp", "Msg.cpp"},
        {"/src/kernel/Msg.cpp", "Msg.cpp"}, {"src\\odd/Mixed.cpp", "Mixed.cpp"},
        {"Plain.cpp", "Plain.cpp"},         {"dir/", ""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(sourceBaseName(row.path), row.base) << row.path;
        com::ComError e = thrown([&] { raiseError(row.path, 7, E_FAIL, iidOf<IQzProbe>(), "t"); });
        EXPECT_EQ(e.description().ansi(), chain(raised("t", row.base, 7))) << row.path;
    }
}

// Lines are carried as 16-bit signed values, at the raise and at the catch site.
TEST_F(ErrorReportTest, LinesAreCarriedAsSixteenBitValues) {
    struct Row {
        int32_t line;
        int32_t recorded;
    } rows[] = {{93, 93}, {32767, 32767}, {32768, -32768}, {40000, -25536}, {65535, -1}};
    for (const Row& row : rows) {
        com::ComError e =
            thrown([&] { raiseError("F.cpp", row.line, E_FAIL, iidOf<IQzProbe>(), "t"); });
        EXPECT_EQ(e.description().ansi(), chain(raised("t", "F.cpp", row.recorded)));
        EXPECT_EQ(reportCaughtError(e, "G.cpp", row.line, "C::M", GUID_NULL, false), E_FAIL);
        EXPECT_EQ(takeThreadError().description,
                  chain(raised("t", "F.cpp", row.recorded) +
                        caught("C::M", "G.cpp", row.recorded, E_FAIL)));
    }
}

// Texts are formatted once: a '%' that comes in an argument, or in a method name, stays.
TEST_F(ErrorReportTest, TextsAreFormattedExactlyOnce) {
    com::ComError e = thrown([] {
        raiseError("F.cpp", 1, E_FAIL, iidOf<IQzProbe>(), "Cannot open %s (%d%%).",
                   "C:\\data\\100%d%s.txt", 50);
    });
    EXPECT_EQ(e.description().ansi(),
              chain(raised("Cannot open C:\\data\\100%d%s.txt (50%).", "F.cpp", 1)));
    EXPECT_THROW(reportCaughtError(e, "G.cpp", 2, "C::M%s%n", GUID_NULL, true), com::ComError);
    try {
        reportCaughtError(e, "G.cpp", 2, "C::M%s%n", GUID_NULL, true);
    } catch (const com::ComError& grown) {
        EXPECT_EQ(grown.description().ansi(),
                  chain(raised("Cannot open C:\\data\\100%d%s.txt (50%).", "F.cpp", 1) +
                        caught("C::M%s%n", "G.cpp", 2, E_FAIL)));
    }
}

TEST_F(ErrorReportTest, LongTextsAreCutAt4095Characters) {
    const std::string long5000(5000, 'x');
    const std::string cut(4095, 'x');
    com::ComError formatted =
        thrown([&] { raiseError("F.cpp", 1, E_FAIL, iidOf<IQzProbe>(), "%s", long5000.c_str()); });
    EXPECT_EQ(formatted.description().ansi(), chain(raised(cut, "F.cpp", 1)));
    com::ComError given = thrown(
        [&] { raiseChainedText("F.cpp", 1, kChainStart, E_FAIL, iidOf<IQzProbe>(), long5000); });
    EXPECT_EQ(given.description().ansi(), chain(raised(cut, "F.cpp", 1)));
}

// A caught error that came without a chain opens one: its own text if it has one, else the
// system's text for the low 16 bits of its code, with the code, an empty file and line 0.
TEST_F(ErrorReportTest, ErrorWithoutChainOpensOneFromItsText) {
    struct Row {
        com::ComError error;
        std::string text;
    } rows[] = {
        {com::ComError(E_ACCESSDENIED), "Access is denied."},
        {com::ComError(E_POINTER), com::systemMessageText(E_POINTER & 0xFFFF)},
        {com::ComError(E_FAIL, com::makeErrorInfo(u"Not a chain & not XML")),
         "Not a chain &amp; not XML"},
        {com::ComError(E_FAIL, com::makeErrorInfo(u"")), com::systemMessageText(E_FAIL & 0xFFFF)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(reportCaughtError(row.error, "/x/Site.cpp", 12, "CProbe::Call",
                                    CLSID_ErrorMessageSet, false),
                  row.error.hr());
        test::ThreadError error = takeThreadError();
        EXPECT_EQ(error.description, chain(opened(row.text, row.error.hr()) +
                                           caught("CProbe::Call", "Site.cpp", 12, row.error.hr())));
        EXPECT_EQ(error.source, "Halvard.ErrorMessageSet.1");
    }
}

TEST_F(ErrorReportTest, RecordsNameTheThreadThatWroteThem) {
    com::ComError e = thrown([] { raiseError("F.cpp", 1, E_FAIL, iidOf<IQzProbe>(), "t"); });
    ASSERT_TRUE(takeThreadError().present);  // the raise leaves its chain here too
    std::string otherThread;
    std::string grown;
    std::thread([&] {
        otherThread = std::to_string(win::currentThreadId());
        reportCaughtError(e, "G.cpp", 2, "C::M", GUID_NULL, false);
        grown = takeThreadError().description;
    }).join();
    ASSERT_NE(otherThread, threadId());
    EXPECT_EQ(grown, chain(raised("t", "F.cpp", 1) + "<msg><timeStamp>" + test::kStamp +
                           "</timeStamp><threadID>" + otherThread +
                           "</threadID><description>C::M</description><fileName>G.cpp"
                           "<lineNumber>2</lineNumber></fileName><errorCode>-2147467259"
                           "</errorCode></msg>"));
    EXPECT_FALSE(takeThreadError().present);  // the other thread's information stayed there
}

TEST_F(ErrorReportTest, SetAccessFailuresCarryTheSetsInformation) {
    com::Ptr<IQzErrorMessageSet> set = newSet();
    try {
        loadErrorSetXml(set, com::Bstr("<msgs>"));
        ADD_FAILURE() << "not thrown";
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.hr(), E_INVALIDARG);
        EXPECT_EQ(e.guid(), iidOf<IQzErrorMessageSet>());
        EXPECT_EQ(e.description().ansi(), "Invalid or missing XML data.");
    }
    EXPECT_EQ(getErrorSetXml(set).ansi(), "<msgs/>");
}

// Without a registered error message set: a raise throws E_POINTER, and a catch site passes
// the caught error on as it came.
TEST(ErrorReportWithoutGaffel, RaiseThrowsPointerErrorAndCatchPassesOn) {
    testsupport::TempRoot root("nogaffel");

    SetErrorInfo(0, com::makeErrorInfo(u"<msgs><msg/></msgs>"));
    try {
        raiseChainedError("F.cpp", 1, kChainAppend, E_FAIL, iidOf<IQzProbe>(), "t");
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.hr(), E_POINTER);
        EXPECT_EQ(e.errorInfo(), nullptr);
    }

    com::ComError callee(E_ACCESSDENIED, com::makeErrorInfo(u"<msgs><msg/></msgs>"));
    EXPECT_EQ(reportCaughtError(callee, "G.cpp", 2, "C::M", GUID_NULL, false), E_ACCESSDENIED);
    EXPECT_EQ(takeThreadError().description, "<msgs><msg/></msgs>");
    try {
        guardRoutine("C::r", [&] { throw callee; });
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.hr(), E_ACCESSDENIED);
        EXPECT_EQ(e.description().ansi(), "<msgs><msg/></msgs>");
    }
}

}  // namespace
}  // namespace kernel
