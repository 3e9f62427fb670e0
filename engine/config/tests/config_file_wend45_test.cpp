// The format 4.5 reader: the checksum check, the read with its failures and messages, the
// stored version and description, and the DOM queries.
#include "config_file_wend45.h"

#include <gmock/gmock.h>

#include "com/safearray.h"
#include "config/quenfold_messages.h"
#include "config_texts.h"
#include "message_doubles.h"
#include "sax_error_handler.h"
#include "testsupport/stream_double.h"
#include "testsupport/temp_folder.h"
#include "wend45_texts.h"

namespace config {
namespace {

using test::file45;
using test::memoryStream;
using test::QuenfoldTest;
using test::Raised;
using test::raisedBy;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;

// Each test gets its own reader and its own recorder for the messages that reader posts. The
// helpers wrap a string in a memory stream, so a test gives the whole file as text and looks at
// the result code, the raised error chain and the posted messages.
class QuenfoldWend45 : public QuenfoldTest {
  protected:
    // Differs from the group 0 that a message carries when CheckFileCRC is called with no read
    // before it, so a test can tell that the group given to readConfigFile reached the message.
    static constexpr int32_t kGroup = 4;

    bool checks(const std::string& text) { return reader_.CheckFileCRC(memoryStream(text)); }
    // For reads that are expected to raise: gives the result code together with the error chain,
    // which a plain HRESULT from read() would not show.
    Raised failure(const std::string& text) {
        com::Ptr<IStream> stream = memoryStream(text);
        return raisedBy([&] { reader_.readConfigFile(stream, kGroup, nullptr); });
    }
    HRESULT read(const std::string& text) {
        com::Ptr<IStream> stream = memoryStream(text);
        return reader_.readConfigFile(stream, kGroup, nullptr);
    }
    std::vector<int32_t> postedIdentifiers() const { return messages_->postedIdentifiers(); }
    // A node of the reader's document holding the text.
    com::Ptr<IXMLDOMNode> nodeOf(const char* xml) {
        // Loading goes into the reader's own document and replaces what it held. The load is
        // checked with EXPECT because an ASSERT can only stand in a function that returns void.
        VARIANT_BOOL loaded = VARIANT_FALSE;
        EXPECT_EQ(reader_.document()->loadXML(com::Bstr(xml), &loaded), S_OK);
        com::Ptr<IXMLDOMElement> root;
        reader_.document()->get_documentElement(root.put());
        return root.as<IXMLDOMNode>();
    }

    // Must stay declared before reader_: members are built in declaration order, and the reader's
    // initializer already calls into this object.
    com::Ptr<test::RecordingMessageObject> messages_ = com::make<test::RecordingMessageObject>();
    CConfigFileWend45 reader_{messages_->controllingUnknown()};
};

// The stored digits are the checksum of this text. The test below uses the same 7514 with other
// line ends, with a tab before the element and without the last line feed, so none of these may
// add to the sum.
constexpr const char* kThreeLines = "<?xml version=\"1.0\"?>\n<a crc=\"7514\">\n</a>\n";

TEST_F(QuenfoldWend45, ChecksumOfTheThreeLineFile) {
    EXPECT_TRUE(checks(kThreeLines));
    EXPECT_TRUE(checks("<?xml version=\"1.0\"?>\r\n<a crc=\"7514\">\r\n</a>\r\n"));
    EXPECT_TRUE(checks("<?xml version=\"1.0\"?>\n\t<a crc=\"7514\">\n</a>"));
    EXPECT_TRUE(messages_->posted.empty());

    // One more than the right value. The recorder was empty until here, so exactly one message
    // must come from this single failed check.
    EXPECT_FALSE(checks("<?xml version=\"1.0\"?>\n<a crc=\"7515\">\n</a>\n"));
    EXPECT_THAT(postedIdentifiers(), ElementsAre(MSG_DIAG_FILE_HAS_INVALID_CRC));
    const test::RecordingDiagnosticMsg& message = *messages_->lastDiagnostic;
    EXPECT_EQ(message.programmerText, "The configuration file contains invalid CRC.");
    EXPECT_EQ(message.functionSignature, "CConfigFileWend45::CheckFileCRC( IStream &stream )");
    EXPECT_EQ(message.severity, MSGSEV_ERROR);
    EXPECT_EQ(message.group, 0);
}

TEST_F(QuenfoldWend45, ChecksumDigitsAndPlaces) {
    // Find a body whose checksum has letters among its digits.
    std::string body;
    // Counts n up until the four-digit uppercase form contains a letter. A checksum such as 7514
    // would pass even if the digits A to F were read wrongly.
    for (int n = 0; body.empty(); ++n) {
        const std::string candidate = "<a crc=\"0000\" n=\"" + std::to_string(n) + "\"/>";
        char digits[8];
        std::snprintf(digits, sizeof digits, "%04X", test::checksum45(candidate));
        if (std::string(digits).find_first_of("ABCDEF") != std::string::npos) body = candidate;
    }
    EXPECT_TRUE(checks(test::stamped(body)));
    EXPECT_TRUE(checks(test::stamped(body, true)));
    // Only the first crc attribute counts; a later one is text like any other.
    EXPECT_TRUE(checks(test::stamped(body + "\n<b crc=\"FFFF\"/>")));
    // Without the attribute a file is checked against 0.
    EXPECT_TRUE(checks("\t\r\n"));
    // The tab and line ends above add nothing, so their sum stays 0 and matches the 0 that is
    // expected without an attribute. Here the characters do count, and the sum is no longer 0.
    EXPECT_FALSE(checks("<a/>"));
    // A line far longer than the line buffer counts whole.
    const std::string longLine = "<a crc=\"0000\" x=\"" + std::string(25000, 'x') + "\"/>";
    EXPECT_TRUE(checks(test::stamped(longLine)));
    // The cut at 20000 lies beyond the line reader's first 10000 characters. A count that stopped
    // there would see the same beginning in both texts and would accept this one too.
    EXPECT_FALSE(checks(test::stamped(longLine).substr(0, 20000) + "\"/>"));
}

// The check takes a text written as text in one pass; on any text it must answer as the count
// line by line does, stamped right (the value that count gives) or not.
TEST_F(QuenfoldWend45, ChecksumOfAnyTextAsTheLinesCountIt) {
    // The slow count that serves as the reference. It returns the sum and puts the value read from
    // the file's own digits into `expected`.
    const auto byLines = [](const std::string& text, unsigned int& expected) {
        return CConfigFileWend45::checksumByLines(memoryStream(text), expected);
    };
    // `text` with the four characters after its last crc=" holding the count's value.
    const auto stampedByLines = [&](std::string text) {
        const std::size_t at = text.rfind("crc=\"") + 5;
        text.replace(at, 4, "0000");
        unsigned int ignored = 0;
        char digits[8];
        std::snprintf(digits, sizeof digits, "%04X", byLines(text, ignored));
        return text.replace(at, 4, digits);
    };
    const std::string longLine(30000, 'y');
    // A carriage return as the last byte of the line reader's first 10000.
    const std::string head = "<a crc=\"0000\">\r\n";
    // The head has 16 characters, so the filler gets 9983 and both together fill 9999 bytes. The
    // carriage return that follows in the first two texts is byte 10000, and its line feed or the
    // q comes only with the next piece.
    const std::string filler(10000 - 1 - head.size(), 'z');
    // The first two texts differ in what follows the carriage return at the buffer's end: a line
    // feed, which makes it part of a line end, or a q, which does not. The last two need an
    // explicit length because a string built from a plain literal would stop at the zero byte.
    const std::string texts[] = {
        head + filler + "\r\n</a>\r\n",
        head + filler + "\rq\n</a>\n",
        "<?xml version=\"1.0\"?>\r\n<a crc=\"0000\">\r\n\r\n</a>\r\n",
        "\n\n<a crc=\"0000\" x=\"" + longLine + "\"/>\n" + longLine + "\n</a>",
        // A line of nine characters is no place for the attribute; the next one is.
        "crc=\"1234\n<a crc=\"0000\"/>\n",
        // Carriage returns elsewhere than before a line feed, zero bytes: line by line.
        "<?xml?>\r<a crc=\"0000\">\r</a>\r",
        "<a crc=\"0000\">\r\r\n<b/>\rc\n</a>\n",
        std::string("<a crc=\"0000\">\n<b>x\0yz</b>\n</a>\n", 28),
        std::string("<a crc=\"0000\">\r\n<b>x\0y\rz</b>\n</a>\n", 31),
    };
    for (const std::string& text : texts) {
        // PrintToString shows carriage returns and zero bytes as escapes, and 60 characters are
        // enough to recognise a text without printing 30000.
        SCOPED_TRACE(::testing::PrintToString(text.substr(0, 60)));
        const std::string good = stampedByLines(text);
        EXPECT_TRUE(checks(good));
        std::string bad = good;
        // Flipping the lowest bit always gives another character, for example '6' becomes '7', so
        // the first digit no longer fits the sum while the length and the lines stay as they were.
        bad[bad.rfind("crc=\"") + 5] ^= 1;
        EXPECT_FALSE(checks(bad));
    }
    // Digits cut short by the line's end: what the count reads from them decides.
    for (const std::string& text :
         {std::string("<a b=\"1\" crc=\"7\n0\">\n"), std::string("<a b=\"1\" crc=\"\r\n\">")}) {
        unsigned int expected = 0;
        const uint16_t sum = byLines(text, expected);
        EXPECT_EQ(checks(text), sum == expected);
    }
}

TEST_F(QuenfoldWend45, ReadStoresVersionDescriptionAndRecords) {
    EXPECT_TRUE(reader_.fileVersion(nullptr, false).empty());
    // The description is written with an escaped ampersand and must come back as a plain one, so
    // the stored text is the parsed value and not the raw bytes of the file.
    const std::string text = file45("<parameter name=\"SPEED\"><id>5</id></parameter>",
                                    "version=\"V2\" description=\"Engine &amp; more\"");
    ASSERT_EQ(read(text), S_OK);
    EXPECT_EQ(reader_.fileVersion(nullptr, false).ansi(), "V2");
    EXPECT_EQ(reader_.fileDescription(nullptr, false).ansi(), "Engine & more");
    EXPECT_EQ(reader_.records().parameters().at(5).name.utf8(), "SPEED");
    EXPECT_TRUE(messages_->posted.empty());

    // A second read starts from empty tables; no version attribute leaves an empty version.
    ASSERT_EQ(read(file45("<group name=\"G\" id=\"1\"/>", "")), S_OK);
    EXPECT_TRUE(reader_.records().parameters().empty());
    EXPECT_EQ(reader_.records().groups().size(), 1u);
    EXPECT_TRUE(reader_.fileVersion(nullptr, false).empty());
}

TEST_F(QuenfoldWend45, ReadFailures) {
    // One file text with the result code, a part of the error chain and the exact list of messages
    // it must cause. In the first case a single space after the stamped text spoils the sum, since
    // a space counts where a tab does not. The last case fails while converting a value and posts
    // nothing.
    struct Case {
        std::string text;
        HRESULT hr;
        std::string chain;
        std::vector<int32_t> messages;
    } cases[] = {
        {test::stamped("<?xml version=\"1.0\"?>\n<file crc=\"0000\">\n<parameter name=\"P\"><id>1"
                       "</id></parameter>\n</file>") +
             " ",
         E_FAIL,
         "Bad CRC",
         {MSG_DIAG_FILE_HAS_INVALID_CRC}},
        {file45("<parameter name=\"A\"><id>5</id></parameter>"
                "<parameter name=\"B\"><id>5</id></parameter>"),
         E_FAIL,
         "Invalid configuration file - B has a duplicate ID.",
         {MSG_DIAG_FILE_HAS_DUPLICATEID}},
        {file45("<parameter name=\"A\"><id>1</id>"),
         E_FAIL,
         "Failed to parse the configuration file!",
         {MSG_DIAG_FILE_FORMAT_INVALID}},
        {file45("<parameter name=\"A\"><id>1</id><primary_tis_id>x</primary_tis_id></parameter>"),
         DISP_E_TYPEMISMATCH,
         "Type mismatch.",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chain);
        // The recorder and the reader live through all cases, so without this the identifiers of
        // earlier cases would be compared as well.
        messages_->posted.clear();
        const Raised raised = failure(c.text);
        EXPECT_EQ(raised.hr, c.hr);
        EXPECT_THAT(raised.chain, HasSubstr(c.chain));
        EXPECT_EQ(postedIdentifiers(), c.messages);
        // No case may leave a version behind, whether it failed at the checksum, in the parser or
        // while a record was built.
        EXPECT_TRUE(reader_.fileVersion(nullptr, false).empty());
    }
}

// A stream that gives at most `cap` bytes a read, as a stream with a limit of its own does.
class CappedReadStream : public testsupport::StreamDouble<CappedReadStream> {
  public:
    CappedReadStream(com::Ptr<IStream> inner, uint32_t cap) : inner_(std::move(inner)), cap_(cap) {}

    // Asking for more than the cap gives a short read with a successful result, so the caller has
    // to go by the count in pcbRead and read on. Fewer bytes than asked for do not mean the end of
    // the file.
    HRESULT Read(void* pv, uint32_t cb, uint32_t* pcbRead) override {
        return inner_->Read(pv, std::min(cb, cap_), pcbRead);
    }
    // The inner stream keeps the only position, so a seek needs no adjustment for the cap.
    HRESULT Seek(LARGE_INTEGER move, uint32_t origin, ULARGE_INTEGER* position) override {
        return inner_->Seek(move, origin, position);
    }

  protected:
    ~CappedReadStream() = default;

  private:
    com::Ptr<IStream> inner_;
    uint32_t cap_;
};

TEST_F(QuenfoldWend45, AFileCutIntoReadsAnywhereReadsWhole) {
    // Reads of a little more than the line reader's buffer: the cut between the first two
    // walks over the attribute's line (its digits, its carriage return), and a description
    // spans several reads.
    constexpr uint32_t kCap = 10007;
    const std::string description(3 * kCap, 'd');
    const std::string head = "<?xml version=\"1.0\"?>\n<!--";
    // The comment is padded so that the first read ends `shift` bytes after its closing mark.
    // Shift 12 ends it just before the four digits, 13 to 15 split them, and 19 ends it between
    // the carriage return and the line feed. The 24 values thus cover the whole line and the first
    // bytes of the next.
    for (std::size_t shift = 0; shift < 24; ++shift) {
        SCOPED_TRACE(shift);
        const std::string text = test::stamped(
            head + std::string(kCap - head.size() - 3 - shift, 'c') +
            "-->\n<file crc=\"0000\">\r\n<parameter name=\"P\"><id>1</id><description>" +
            description + "</description></parameter>\r\n</file>\r\n");
        const auto capped = [&](const std::string& bytes) {
            return com::Ptr<IStream>(com::make<CappedReadStream>(memoryStream(bytes), kCap).get());
        };
        ASSERT_EQ(reader_.readConfigFile(capped(text), kGroup, nullptr), S_OK);
        EXPECT_EQ(reader_.records().parameters().at(1).description.utf8(), description);
        // The same cuts must not hide a wrong digit either, so the damaged text goes through the
        // check in the same pieces.
        std::string bad = text;
        bad[bad.find("crc=\"") + 5] ^= 1;
        EXPECT_FALSE(reader_.CheckFileCRC(capped(bad)));
    }
}

TEST_F(QuenfoldWend45, ABadChecksumFailsBeforeAnyElementIsParsed) {
    const std::string text = file45("<parameter name=\"A\"><id>1</id></parameter>");
    std::string broken = text;
    // Replaces eight characters with eight, so only the letter changes and the XML stays well
    // formed. Nothing but the checksum can stop this read.
    broken.replace(broken.find("name=\"A\""), 8, "name=\"Z\"");
    EXPECT_THAT(failure(broken).chain, HasSubstr("Bad CRC"));
    // The root name would be the first thing recorded, so its being empty shows that the parser
    // had not started on the elements.
    EXPECT_TRUE(reader_.records().file().rootName.empty());
    EXPECT_TRUE(reader_.records().parameters().empty());
}

TEST_F(QuenfoldWend45, MalformedXmlIsReportedWithItsPlace) {
    ASSERT_EQ(failure(file45("<parameter name=\"A\"></oops>")).hr, E_FAIL);
    ASSERT_THAT(postedIdentifiers(), ElementsAre(MSG_DIAG_FILE_FORMAT_INVALID));
    const test::RecordingDiagnosticMsg& message = *messages_->lastDiagnostic;
    // The wording after the dash and the column are the parser's own and are left open; the line
    // number is fixed. MatchesRegex compares the whole text, so nothing may stand before or after
    // it.
    EXPECT_THAT(message.programmerText,
                MatchesRegex("Fatal error - .+, happened at line: 3 , column: [0-9]+\\."));
    EXPECT_EQ(message.functionSignature, "Parse the Configuration File.");
    EXPECT_EQ(message.severity, MSGSEV_ERROR);
    EXPECT_EQ(message.group, kGroup);
}

TEST_F(QuenfoldWend45, HostileDocumentsAreRefused) {
    testsupport::TempFolder folder("wend45");
    const std::filesystem::path secret = folder.path() / "secret.txt";
    testsupport::writeFile(secret, "SECRET");
    // The text is stamped so that it passes the checksum and reaches the parser. The entity refers
    // to a file outside the document.
    const Raised external = failure(test::stamped(
        "<?xml version=\"1.0\"?>\n<!DOCTYPE file [<!ENTITY ext SYSTEM \"file://" + secret.string() +
        "\">]>\n<file crc=\"0000\">\n<parameter name=\"P\"><id>1</id>"
        "<description>&ext;</description></parameter>\n</file>\n"));
    // Both outcomes are accepted: the read may fail, or it may succeed without the entity's
    // content. Only the other file's text turning up in the description is an error.
    if (external.hr == S_OK) {
        EXPECT_THAT(std::string(reader_.records().parameters().at(1).description.utf8()),
                    ::testing::Not(HasSubstr("SECRET")));
    }

    std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE file [<!ENTITY a \"aaaaaaaaaa\">";
    // Each entity consists of ten references to the one before it. With ten characters in a, b
    // stands for 100 and j for 10 to the power of 10, from a document that is itself small. The
    // read has to fail instead of expanding it.
    for (char c = 'b'; c <= 'j'; ++c) {
        std::string refs;
        for (int i = 0; i < 10; ++i) refs += std::string("&") + char(c - 1) + ";";
        laughs += std::string("<!ENTITY ") + c + " \"" + refs + "\">";
    }
    laughs +=
        "]>\n<file crc=\"0000\"><parameter name=\"P\"><id>1</id><description>&j;"
        "</description></parameter></file>\n";
    EXPECT_NE(failure(test::stamped(laughs)).hr, S_OK);
}

TEST_F(QuenfoldWend45, DomQueries) {
    com::Ptr<IXMLDOMNode> node = nodeOf(
        "<data_type><element_type><inner><description>Deep</description></inner>"
        "</element_type><value numeric_value=\"26\" symbolic_value=\"ON\">"
        "<x><description>On</description></x></value><value numeric_value=\"7\"/></data_type>");
    com::Bstr text;
    // The node has no description as a direct child. With true the search reaches the nested ones
    // and takes the first in document order, "Deep" and not "On". With false it finds none, which
    // is still S_OK, and the text left from the first call must be emptied.
    ASSERT_EQ(reader_.getChildText(node, u"description", text, true), S_OK);
    EXPECT_EQ(text.ansi(), "Deep");
    ASSERT_EQ(reader_.getChildText(node, u"description", text, false), S_OK);
    EXPECT_TRUE(text.empty());

    com::Ptr<IXMLDOMNode> value;
    // Picks the first of the two value elements, the one that has a symbolic_value.
    node->selectSingleNode(com::Bstr("value"), value.put());
    ASSERT_EQ(reader_.getAttributeText(value, u"symbolic_value", text), S_OK);
    EXPECT_EQ(text.ansi(), "ON");
    ASSERT_EQ(reader_.getAttributeText(value, u"missing", text), S_OK);
    EXPECT_TRUE(text.empty());

    com::Variant table;
    // The first dimension holds three columns and the second one row for each value element, so
    // the upper bounds are 2 and 1.
    ASSERT_EQ(reader_.getEnumerationTable(node, u"value", table.ptr()), S_OK);
    ASSERT_EQ(table.vt(), VT_ARRAY | VT_VARIANT);
    int32_t upper = -1;
    SafeArrayGetUBound(table.get().parray, 1, &upper);
    EXPECT_EQ(upper, 2);
    SafeArrayGetUBound(table.get().parray, 2, &upper);
    ASSERT_EQ(upper, 1);
    std::vector<std::string> cells;
    for (int32_t i = 0; i <= 1; ++i)
        for (int32_t column = 0; column < 3; ++column) {
            com::Variant cell;
            // The indices go in the order of the dimensions, column first and then row.
            const int32_t at[2] = {column, i};
            SafeArrayGetElement(table.get().parray, at, cell.ptr());
            cells.push_back(com::bstrToAnsi(cell.get().bstrVal));
        }
    // The columns are the number in hexadecimal, the symbolic value and the nested description: 26
    // becomes "1A" and 7 stays "7". What the second element lacks comes back as empty strings.
    EXPECT_THAT(cells, ElementsAre("1A", "ON", "On", "7", "", ""));

    com::Variant none;
    ASSERT_EQ(reader_.getEnumerationTable(node, u"nothing", none.ptr()), S_OK);
    SafeArrayGetUBound(none.get().parray, 1, &upper);
    EXPECT_EQ(upper, 2);
    SafeArrayGetUBound(none.get().parray, 2, &upper);
    // An upper bound of -1 means no rows: a query that matches nothing still gives a table with
    // its three columns. The variable held 2 just before, so the -1 really comes from the call.
    EXPECT_EQ(upper, -1);
}

TEST_F(QuenfoldWend45, ErrorHandlerReportsFatalErrorsAndWarningsAlike) {
    auto handler = com::make<CSAXErrorHandlerImpl>();
    handler->setMessageObject(messages_->controllingUnknown());
    EXPECT_EQ(handler->SetMsgGroup(3), 0);
    // A recoverable error is passed over without a message. A warning is posted with the "Fatal
    // error" wording but returns S_OK, and only fatalError hands back the failure code it was
    // given. The null locator makes line and column 0.
    EXPECT_EQ(handler->error(nullptr, u"recoverable", E_FAIL), S_OK);
    EXPECT_TRUE(messages_->posted.empty());
    EXPECT_EQ(handler->ignorableWarning(nullptr, u"odd", E_FAIL), S_OK);
    EXPECT_EQ(messages_->lastDiagnostic->programmerText,
              "Fatal error - odd, happened at line: 0 , column: 0.");
    EXPECT_EQ(handler->fatalError(nullptr, u"broken", E_FAIL), E_FAIL);
    EXPECT_THAT(postedIdentifiers(),
                ElementsAre(MSG_DIAG_FILE_FORMAT_INVALID, MSG_DIAG_FILE_FORMAT_INVALID));
    EXPECT_EQ(messages_->lastDiagnostic->group, 3);
    EXPECT_EQ(messages_->lastDiagnostic->severity, MSGSEV_ERROR);
}

}  // namespace
}  // namespace config
