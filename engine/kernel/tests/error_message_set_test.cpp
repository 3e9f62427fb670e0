// The error message set as its callers see it: created by CLSID, walked with its cursor,
// filled field by field, printed and parsed back byte for byte.
#include "kernel/error_message_set.h"

#include <climits>
#include <functional>
#include <string>

#include "com/bstr.h"
#include "com/ole_date.h"
#include "kernel_fixtures.h"

namespace kernel {
namespace {

// Exercises an error message set purely through its COM interface, with expected markup written
// out in full. Each test takes a set from the fixture's newSet(), adds or loads records, and
// checks the result through the getters and the printed XML. The set keeps one current record:
// AddNew, loadXML and the Move calls place it, and the field calls act on it, so a test must
// position the set before it reads or writes. The small helpers check that a getter succeeded and
// hand back its value, or check a failed call together with the error information it left on the
// thread. Exact comparison of time stamps works because the fixture fixes the clock.
class ErrorMessageSetTest : public test::KernelTest {};
using test::kStamp;
using test::takeThreadError;

// Uses EXPECT because googletest's ASSERT macros need a function returning void. After a failed
// get_xml the test therefore goes on with whatever the string holds.
std::string xmlOf(IQzErrorMessageSet* set) {
    com::Bstr text;
    EXPECT_EQ(set->get_xml(text.out()), S_OK);
    return text.ansi();
}

// What a record starts with when AddNew made it on this thread at the fixture's time.
std::string stampOf(const std::string& threadId) {
    return std::string("<timeStamp>") + kStamp + "</timeStamp><threadID>" + threadId +
           "</threadID>";
}

// Takes the getter as a member pointer, so description, fileName and threadID share one check.
std::string textField(IQzErrorMessageSet* set, HRESULT (IQzErrorMessageSet::*get)(BSTR*)) {
    com::Bstr text;
    EXPECT_EQ((set->*get)(text.out()), S_OK);
    return text.ansi();
}

// The start value -12345 is one no test expects, so a getter that returns S_OK without storing
// anything still fails the caller's comparison.
int32_t numberField(IQzErrorMessageSet* set, HRESULT (IQzErrorMessageSet::*get)(int32_t*)) {
    int32_t value = -12345;
    EXPECT_EQ((set->*get)(&value), S_OK);
    return value;
}

// A failed call leaves its text, the class's ProgID and the interface on the thread.
void expectFailure(HRESULT got, HRESULT hr, const std::string& text) {
    // The tested call has already run as the argument `got`, so the thread's error information
    // must be taken now, before another call on the set can replace it.
    EXPECT_EQ(got, hr);
    test::ThreadError error = takeThreadError();
    // ASSERT leaves only this helper, not the calling test, and keeps the comparisons below from
    // reading an error that isn't there.
    ASSERT_TRUE(error.present);
    EXPECT_EQ(error.description, text);
    EXPECT_EQ(error.source, "Halvard.ErrorMessageSet.1");
    EXPECT_EQ(error.guid, iidOf<IQzErrorMessageSet>());
}

// The last three texts tell apart the ways a set can lack a current record: past the last one,
// before the first one, or with both flags clear but nothing to stand on. loadXML uses the last
// text too, but with E_INVALIDARG where the cursor errors give E_FAIL.
constexpr char kMessageSetNullOut[] = "NULL pointer passed as [out] parameter.";
constexpr char kAfterEnd[] = "End of XML data.";
constexpr char kBeforeStart[] = "Prior to XML data.";
constexpr char kNoData[] = "Invalid or missing XML data.";

TEST_F(ErrorMessageSetTest, ClassIsFoundByBothProgIds) {
    for (const char* progId : {"Halvard.ErrorMessageSet", "Halvard.ErrorMessageSet.1"}) {
        // Cleared on each pass, so the second lookup cannot succeed on the result of the first.
        CLSID clsid{};
        EXPECT_EQ(com::clsidFromProgId(progId, clsid), S_OK) << progId;
        EXPECT_EQ(clsid, CLSID_ErrorMessageSet) << progId;
    }
    // Each creation makes a new object.
    EXPECT_FALSE(com::sameObject(newSet(), newSet()));
}

TEST_F(ErrorMessageSetTest, NewSetIsEmptyBeforeAndAfter) {
    com::Ptr<IQzErrorMessageSet> set = newSet();
    // The flags are -1 for true and 0 for false, as VARIANT_BOOL has it. Only a set without
    // records shows both as true here; stepping off either end of a filled set raises just one.
    EXPECT_EQ(numberField(set, &IQzErrorMessageSet::get_MsgBOF), -1);
    EXPECT_EQ(numberField(set, &IQzErrorMessageSet::get_MsgEOF), -1);
    com::Bstr text;
    // With both flags up, the before-start text wins over the after-end text.
    expectFailure(set->get_description(text.out()), E_FAIL, kBeforeStart);
    EXPECT_TRUE(text.isNull());
    EXPECT_EQ(xmlOf(set), "<msgs/>");
}

TEST_F(ErrorMessageSetTest, AddNewStampsLocalTimeAndThread) {
    com::Ptr<IQzErrorMessageSet> set = newSet();
    ASSERT_EQ(set->AddNew(), S_OK);
    EXPECT_EQ(xmlOf(set), "<msgs><msg>" + stampOf(threadId()) + "</msg></msgs>");
    // AddNew makes the new record current, so the field calls work straight away without a Move.
    EXPECT_EQ(numberField(set, &IQzErrorMessageSet::get_MsgBOF), 0);
    EXPECT_EQ(numberField(set, &IQzErrorMessageSet::get_MsgEOF), 0);
    EXPECT_EQ(textField(set, &IQzErrorMessageSet::get_threadID), threadId());
    // A field that was never written reads as empty text or 0 with S_OK, not as an error.
    EXPECT_EQ(textField(set, &IQzErrorMessageSet::get_description), "");
    EXPECT_EQ(numberField(set, &IQzErrorMessageSet::get_errorCode), 0);

    // The fields follow SYSTEMTIME, where the third number is the weekday: Friday (5), 12 January
    // 2007, 10:15:59.
    base::CalendarTime local{2007, 1, 5, 12, 10, 15, 59, 0};
    DATE expected = 0;
    ASSERT_TRUE(SystemTimeToVariantTime(&local, &expected));
    DATE when = 0;
    EXPECT_EQ(set->get_timeStamp(&when), S_OK);
    EXPECT_DOUBLE_EQ(when, expected);
}

// Field writes as they print: each row writes onto a fresh record and expects the record's
// markup after the stamp.
TEST_F(ErrorMessageSetTest, FieldWritesPrintInTheOrderTheyWereFirstSet) {
    using Write = std::function<void(IQzErrorMessageSet*)>;
    // The returned lambda captures by copy because it outlives this call: it is stored in a row
    // and run later. Copying the bare pointer `value` is enough, since the rows pass string
    // literals.
    auto text = [](HRESULT (IQzErrorMessageSet::*put)(BSTR), const char* value) -> Write {
        return [=](IQzErrorMessageSet* s) { EXPECT_EQ((s->*put)(com::Bstr(value)), S_OK); };
    };
    auto number = [](HRESULT (IQzErrorMessageSet::*put)(int32_t), int32_t value) -> Write {
        return [=](IQzErrorMessageSet* s) { EXPECT_EQ((s->*put)(value), S_OK); };
    };
    const auto description = &IQzErrorMessageSet::put_description;
    const auto fileName = &IQzErrorMessageSet::put_fileName;
    const auto line = &IQzErrorMessageSet::put_lineNumber;
    const auto code = &IQzErrorMessageSet::put_errorCode;
    // Elements appear in the order of their first write, and a later write changes the text
    // without moving the element. In the third row the writes a, 1, b, 2 leave description before
    // errorCode, holding b and 2. lineNumber is nested inside fileName, so writing only a line
    // creates a fileName with no text of its own. E_FAIL prints as the signed decimal -2147467259.
    struct Row {
        const char* name;
        std::vector<Write> writes;
        std::string markup;
    } rows[] = {
        {"catch site",
         {text(description, "CMsgManager::ProcessMessage"), text(fileName, "MsgManager"),
          number(line, 229), number(code, E_FAIL)},
         "<description>CMsgManager::ProcessMessage</description><fileName>MsgManager"
         "<lineNumber>229</lineNumber></fileName><errorCode>-2147467259</errorCode>"},
        {"line without file name",
         {number(line, 151)},
         "<fileName><lineNumber>151</lineNumber></fileName>"},
        {"a second write replaces in place",
         {text(description, "a"), number(code, 1), text(description, "b"), number(code, 2)},
         "<description>b</description><errorCode>2</errorCode>"},
        {"reference id", {number(&IQzErrorMessageSet::put_refID, -7)}, "<refID>-7</refID>"},
        {"text is escaped",
         {text(description, "a<b & \"c\">d")},
         "<description>a&lt;b &amp; \"c\"&gt;d</description>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh set per row keeps the element order of one row from affecting the next.
        com::Ptr<IQzErrorMessageSet> set = newSet();
        ASSERT_EQ(set->AddNew(), S_OK);
        for (const Write& write : row.writes) write(set);
        EXPECT_EQ(xmlOf(set), "<msgs><msg>" + stampOf(threadId()) + row.markup + "</msg></msgs>");
    }
}

TEST_F(ErrorMessageSetTest, FieldsReadBackWhatWasWritten) {
    com::Ptr<IQzErrorMessageSet> set = newSet();
    ASSERT_EQ(set->AddNew(), S_OK);
    ASSERT_EQ(set->put_errorCode(-2147467259), S_OK);
    ASSERT_EQ(set->put_fileName(com::Bstr("Filter")), S_OK);
    ASSERT_EQ(set->put_lineNumber(151), S_OK);
    ASSERT_EQ(set->put_description(com::Bstr("a<b")), S_OK);
    EXPECT_EQ(numberField(set, &IQzErrorMessageSet::get_errorCode), -2147467259);
    // The line number is stored inside the fileName element, so this getter must return only the
    // element's own text: "Filter", not "Filter151".
    EXPECT_EQ(textField(set, &IQzErrorMessageSet::get_fileName), "Filter");
    EXPECT_EQ(numberField(set, &IQzErrorMessageSet::get_lineNumber), 151);
    // Escaping exists only in the printed XML; the getter returns the plain character.
    EXPECT_EQ(textField(set, &IQzErrorMessageSet::get_description), "a<b");
    EXPECT_EQ(numberField(set, &IQzErrorMessageSet::get_refID), 0);  // never set
}

TEST_F(ErrorMessageSetTest, CursorWalksForwardAndBack) {
    com::Ptr<IQzErrorMessageSet> set = newSet();
    // After the loop the current record is "three", the last one added.
    for (const char* name : {"one", "two", "three"}) {
        ASSERT_EQ(set->AddNew(), S_OK);
        ASSERT_EQ(set->put_description(com::Bstr(name)), S_OK);
    }
    auto here = [&] { return textField(set, &IQzErrorMessageSet::get_description); };
    auto bof = [&] { return numberField(set, &IQzErrorMessageSet::get_MsgBOF); };
    auto eof = [&] { return numberField(set, &IQzErrorMessageSet::get_MsgEOF); };

    ASSERT_EQ(set->MoveFirst(), S_OK);
    EXPECT_EQ(here(), "one");
    ASSERT_EQ(set->MoveNext(), S_OK);
    ASSERT_EQ(set->MoveNext(), S_OK);
    EXPECT_EQ(here(), "three");
    // Stepping off the last record succeeds and raises MsgEOF; only a further step from there
    // fails.
    ASSERT_EQ(set->MoveNext(), S_OK);
    EXPECT_EQ(eof(), -1);
    EXPECT_EQ(bof(), 0);
    com::Bstr none;
    expectFailure(set->get_description(none.out()), E_FAIL, kAfterEnd);
    // A refused move leaves the position alone, which is why the MovePrevious that follows lands
    // on "three".
    expectFailure(set->MoveNext(), E_FAIL, kAfterEnd);
    ASSERT_EQ(set->MovePrevious(), S_OK);  // from after the end: the last record
    EXPECT_EQ(here(), "three");

    ASSERT_EQ(set->MoveFirst(), S_OK);
    ASSERT_EQ(set->MovePrevious(), S_OK);
    EXPECT_EQ(bof(), -1);
    EXPECT_EQ(eof(), 0);
    expectFailure(set->MovePrevious(), E_FAIL, kBeforeStart);
    // Writing needs a current record just as reading does.
    expectFailure(set->put_description(com::Bstr("x")), E_FAIL, kBeforeStart);
    ASSERT_EQ(set->MoveNext(), S_OK);  // from before the start: the first record
    EXPECT_EQ(here(), "one");

    ASSERT_EQ(set->MoveLast(), S_OK);
    EXPECT_EQ(here(), "three");
    ASSERT_EQ(set->AddNew(), S_OK);  // appended at the end wherever the cursor stood
    ASSERT_EQ(set->MoveFirst(), S_OK);
    EXPECT_EQ(here(), "one");
}

TEST_F(ErrorMessageSetTest, EmptyRootLeavesNoRecordToRead) {
    com::Ptr<IQzErrorMessageSet> set = newSet();
    ASSERT_EQ(set->MoveFirst(), S_OK);  // flags clear, but no cursor
    EXPECT_EQ(numberField(set, &IQzErrorMessageSet::get_MsgBOF), 0);
    com::Bstr text;
    // Neither flag is set, so neither end-of-data text applies and the third one is reported.
    expectFailure(set->get_description(text.out()), E_FAIL, kNoData);
    expectFailure(set->MoveNext(), E_FAIL, kNoData);
}

TEST_F(ErrorMessageSetTest, LoadXmlReproducesAnotherSetAndStandsOnItsFirstRecord) {
    com::Ptr<IQzErrorMessageSet> source = newSet();
    for (int32_t i = 1; i <= 2; ++i) {
        ASSERT_EQ(source->AddNew(), S_OK);
        ASSERT_EQ(source->put_description(com::Bstr("hop " + std::to_string(i))), S_OK);
        ASSERT_EQ(source->put_fileName(com::Bstr("File.cpp")), S_OK);
        ASSERT_EQ(source->put_lineNumber(10 * i), S_OK);
        ASSERT_EQ(source->put_errorCode(E_POINTER), S_OK);
    }
    // The source still stands on "hop 2" here. The copy must start on "hop 1", since the text
    // carries the records but no position.
    const std::string chain = xmlOf(source);

    com::Ptr<IQzErrorMessageSet> copy = newSet();
    ASSERT_EQ(copy->loadXML(com::Bstr(chain)), S_OK);
    EXPECT_EQ(xmlOf(copy), chain);
    EXPECT_EQ(textField(copy, &IQzErrorMessageSet::get_description), "hop 1");
    EXPECT_EQ(numberField(copy, &IQzErrorMessageSet::get_lineNumber), 10);
    EXPECT_EQ(numberField(copy, &IQzErrorMessageSet::get_errorCode), E_POINTER);
    EXPECT_EQ(textField(copy, &IQzErrorMessageSet::get_threadID), threadId());
}

// After a chain has been printed and parsed, an empty file name leaves `fileName` starting
// with its `lineNumber` element: the file name must still read as empty, and writing it must
// keep the line.
TEST_F(ErrorMessageSetTest, FileNameAndLineSurviveTheTextRoundTrip) {
    // fileName is written before description, and that order must still show in the final markup,
    // although both receive their real texts only after the parse.
    com::Ptr<IQzErrorMessageSet> source = newSet();
    ASSERT_EQ(source->AddNew(), S_OK);
    ASSERT_EQ(source->put_fileName(com::Bstr("")), S_OK);
    ASSERT_EQ(source->put_lineNumber(77), S_OK);
    ASSERT_EQ(source->put_description(com::Bstr("")), S_OK);

    com::Ptr<IQzErrorMessageSet> copy = newSet();
    ASSERT_EQ(copy->loadXML(com::Bstr(xmlOf(source))), S_OK);
    EXPECT_EQ(textField(copy, &IQzErrorMessageSet::get_fileName), "");
    EXPECT_EQ(numberField(copy, &IQzErrorMessageSet::get_lineNumber), 77);

    // The new text has to go in front of the nested lineNumber element and must not replace it.
    ASSERT_EQ(copy->put_fileName(com::Bstr("Late.cpp")), S_OK);
    ASSERT_EQ(copy->put_description(com::Bstr("late")), S_OK);
    EXPECT_EQ(textField(copy, &IQzErrorMessageSet::get_fileName), "Late.cpp");
    EXPECT_EQ(numberField(copy, &IQzErrorMessageSet::get_lineNumber), 77);
    EXPECT_EQ(textField(copy, &IQzErrorMessageSet::get_description), "late");
    EXPECT_EQ(xmlOf(copy), "<msgs><msg>" + stampOf(threadId()) +
                               "<fileName>Late.cpp<lineNumber>77</lineNumber></fileName>"
                               "<description>late</description></msg></msgs>");
}

// Texts read back as written after a print and a parse; what XML cannot carry becomes '?'
// rather than making the chain unreadable for the next hop.
TEST_F(ErrorMessageSetTest, TextsSurviveTheTextRoundTrip) {
    // White space alone and "\r\n" are listed because XML parsers commonly drop the one and turn
    // the other into "\n". The control characters are octal since a hex escape would swallow the
    // following "b" as another digit. "\xe9" covers a character outside ASCII, which passes
    // through the ANSI conversions in both directions.
    struct Row {
        const char* written;
        const char* read;
    } rows[] = {{" ", " "},           {"\t", "\t"},           {"  x ", "  x "},
                {"a\r\nb", "a\r\nb"}, {"a\001b\037", "a?b?"}, {"\xe9t\xe9", "\xe9t\xe9"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.written);
        com::Ptr<IQzErrorMessageSet> source = newSet();
        ASSERT_EQ(source->AddNew(), S_OK);
        ASSERT_EQ(source->put_description(com::Bstr(row.written)), S_OK);
        // The same text also goes into fileName, where it shares the element with lineNumber, so
        // it is tested as mixed content as well.
        ASSERT_EQ(source->put_fileName(com::Bstr(row.written)), S_OK);
        ASSERT_EQ(source->put_lineNumber(5), S_OK);
        com::Ptr<IQzErrorMessageSet> copy = newSet();
        ASSERT_EQ(copy->loadXML(com::Bstr(xmlOf(source))), S_OK);
        EXPECT_EQ(textField(copy, &IQzErrorMessageSet::get_description), row.read);
        EXPECT_EQ(textField(copy, &IQzErrorMessageSet::get_fileName), row.read);
        EXPECT_EQ(numberField(copy, &IQzErrorMessageSet::get_lineNumber), 5);
    }
}

TEST_F(ErrorMessageSetTest, LoadXmlOfBadTextEmptiesTheSet) {
    // The cast gives the null entry the same type as the literals; a plain nullptr would keep the
    // list's element type from being deduced.
    for (const char* bad :
         {"<msgs><msg></msgs>", "not xml", "", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(bad ? bad : "(null)");
        com::Ptr<IQzErrorMessageSet> set = newSet();
        // Gives the set a record to lose: a failed load does not keep the old contents but returns
        // the set to the state of a new one.
        ASSERT_EQ(set->AddNew(), S_OK);
        expectFailure(set->loadXML(com::Bstr(bad)), E_INVALIDARG, kNoData);
        EXPECT_EQ(numberField(set, &IQzErrorMessageSet::get_MsgBOF), -1);
        EXPECT_EQ(numberField(set, &IQzErrorMessageSet::get_MsgEOF), -1);
        EXPECT_EQ(xmlOf(set), "<msgs/>");
    }
}

// Number fields read the text as a signed decimal, stopping at the first other character and
// clamped to 32 bits; the time stamp needs all six numbers.
TEST_F(ErrorMessageSetTest, StoredTextsConvertWhenRead) {
    // In "  -17abc" the leading spaces are skipped, the sign and digits are read, and the "a" ends
    // the number at -17. "x9" stops before any digit and gives 0. 99999999999 is beyond 2147483647
    // and is clamped to it.
    struct Row {
        const char* stored;
        int32_t number;
    } numbers[] = {{"", 0},
                   {"42", 42},
                   {"  -17abc", -17},
                   {"+5", 5},
                   {"x9", 0},
                   {"99999999999", INT32_MAX},
                   {"-99999999999", INT32_MIN}};
    for (const Row& row : numbers) {
        com::Ptr<IQzErrorMessageSet> set = newSet();
        // The texts are loaded as XML because the put methods take an int32_t and could not store
        // them.
        std::string chain = std::string("<msgs><msg><errorCode>") + row.stored +
                            "</errorCode><refID>" + row.stored + "</refID></msg></msgs>";
        ASSERT_EQ(set->loadXML(com::Bstr(chain)), S_OK);
        EXPECT_EQ(numberField(set, &IQzErrorMessageSet::get_errorCode), row.number) << row.stored;
        EXPECT_EQ(numberField(set, &IQzErrorMessageSet::get_refID), row.number) << row.stored;
    }

    // 2 January 2007, 03:04:05; the 1 before the day is the weekday field.
    base::CalendarTime early{2007, 1, 1, 2, 3, 4, 5, 0};
    DATE earlyDate = 0;
    ASSERT_TRUE(SystemTimeToVariantTime(&early, &earlyDate));
    // Zero padding is optional, so the first two rows give the same date. "2007-01-02" holds three
    // of the six numbers and reads as 0. The last row has all six, but they form no real date, so
    // it reads as 0 too.
    struct Stamp {
        const char* stored;
        DATE date;
    } stamps[] = {{"2007-1-2T3:4:5", earlyDate},
                  {"2007-01-02T03:04:05", earlyDate},
                  {"2007-01-02", 0},
                  {"", 0},
                  {"2007-13-40T99:99:99", 0}};
    for (const Stamp& row : stamps) {
        com::Ptr<IQzErrorMessageSet> set = newSet();
        std::string chain =
            std::string("<msgs><msg><timeStamp>") + row.stored + "</timeStamp></msg></msgs>";
        ASSERT_EQ(set->loadXML(com::Bstr(chain)), S_OK);
        // Starts at -1 so that the rows expecting 0 prove the getter stored it.
        DATE when = -1;
        EXPECT_EQ(set->get_timeStamp(&when), S_OK);
        EXPECT_DOUBLE_EQ(when, row.date) << row.stored;
    }
}

TEST_F(ErrorMessageSetTest, NullOutPointersAreRefused) {
    com::Ptr<IQzErrorMessageSet> set = newSet();
    ASSERT_EQ(set->AddNew(), S_OK);
    IQzErrorMessageSet* s = set.get();
    // The calls are wrapped so that each runs just before its own check; the thread holds one
    // error object at a time, and running them together would leave only the last. The record
    // added above rules out a cursor error as the cause of failure.
    const std::function<HRESULT()> calls[] = {
        [&] { return s->get_MsgBOF(nullptr); },      [&] { return s->get_MsgEOF(nullptr); },
        [&] { return s->get_description(nullptr); }, [&] { return s->get_fileName(nullptr); },
        [&] { return s->get_lineNumber(nullptr); },  [&] { return s->get_xml(nullptr); },
        [&] { return s->get_errorCode(nullptr); },   [&] { return s->get_refID(nullptr); },
        [&] { return s->get_threadID(nullptr); },    [&] { return s->get_timeStamp(nullptr); },
    };
    for (const auto& call : calls) expectFailure(call(), E_POINTER, kMessageSetNullOut);
}

TEST_F(ErrorMessageSetTest, LateBoundCallersReachTheMembersByName) {
    com::Ptr<IQzErrorMessageSet> set = newSet();
    ASSERT_EQ(set->AddNew(), S_OK);
    ASSERT_EQ(set->put_description(com::Bstr("by name")), S_OK);
    // The const_cast below is needed because GetIDsOfNames takes its names as non-const pointers,
    // though it only reads them.
    const char16_t* name = u"description";
    DISPID id = 0;
    ASSERT_EQ(set->GetIDsOfNames(IID_NULL, const_cast<LPOLESTR*>(&name), 1, 0, &id), S_OK);
    // The number is part of the interface's contract: late-bound callers may keep an id and use it
    // without asking again.
    EXPECT_EQ(id, 3);
    DISPPARAMS none{};
    com::Variant result;
    ASSERT_EQ(
        set->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, result.out(), nullptr, nullptr),
        S_OK);
    // ASSERT, because bstrVal is a member of a union and may be read only when the type is
    // VT_BSTR.
    ASSERT_EQ(result.vt(), VT_BSTR);
    EXPECT_EQ(com::bstrToAnsi(result.get().bstrVal), "by name");

    // A member without parameters: MoveFirst (11) after stepping before the first record.
    ASSERT_EQ(set->MovePrevious(), S_OK);
    // Confirms the flag is up first, so that the 0 read after Invoke proves MoveFirst really ran.
    ASSERT_EQ(numberField(set, &IQzErrorMessageSet::get_MsgBOF), -1);
    EXPECT_EQ(set->Invoke(11, IID_NULL, 0, DISPATCH_METHOD, &none, result.out(), nullptr, nullptr),
              S_OK);
    EXPECT_EQ(numberField(set, &IQzErrorMessageSet::get_MsgBOF), 0);
}

}  // namespace
}  // namespace kernel
