// The format 3.8 calibration file: its sections and their errors, the ASCII header checks,
// the header record count, the conversions to and from the compatibility header, a write and
// a read back, and the headers in a symbolic tree.
#include <gtest/gtest.h>

#include <fstream>

#include "cal_bin_image_wend38.h"
#include "header_names.h"
#include "image/cal_bin_image_messages.h"
#include "image_fixtures.h"
#include "level_files.h"
#include "symtree/symbolic_data.h"
#include "testsupport/temp_folder.h"
#include "util/file_checksum.h"

namespace image::test {
namespace {

using kernel::testsupport::MessageRecorder;

// Matches by the start of the line, so the prefix should be a whole header name: a bare Module
// would remove both ModuleID and ModulePN. The list is a copy, which leaves kAscii as it is for
// other cases.
std::vector<std::string> without(std::vector<std::string> lines, std::string_view prefix) {
    std::erase_if(lines, [&](const std::string& l) { return l.starts_with(prefix); });
    return lines;
}

// The headers of this level live in two places: format_ keeps the ASCII lines of the header
// section, while headers_ receives the master and calibration header records.
class ImageWend38 : public ImageTest {
  protected:
    bool load(const std::string& text) { return loadText(format_, text, headers_, list_); }

    CCalBinImageWend38Impl format_;
    HeaderRecordList headers_;
};

TEST_F(ImageWend38, LoadsItsSectionsWhateverTheLineEnds) {
    std::vector<std::string> ascii = kAscii;
    ascii.push_back("Workshop=Bay 3");  // a name outside the table is kept
    for (const char* eol : {"\r\n", "\n"}) {
        headers_.clear();
        ASSERT_EQ(list_.ClearImages(), S_OK);
        const std::string text = file38(ascii, records({master(1, 0), kCalHeader}), eol);
        ASSERT_TRUE(load(text));
        // format_ is not reset between the passes, so the second one also shows that a load
        // replaces the ASCII headers of the load before instead of adding to them.
        EXPECT_EQ(format_.asciiHeaders(), ascii);
        EXPECT_EQ(headers_, (HeaderRecordList{master(1, 0), kCalHeader}));
        EXPECT_EQ(layoutOf(list_), (std::vector<Block>{{0x0100, {0x12, 0x34}}}));
        EXPECT_TRUE(format_.CheckFileCRC(streamOf(text), false));
    }
    std::string changed = golden38();
    // Turns ModuleID=ECM into FCM. The line stays a well-formed header, so the file checksum alone
    // reveals the change.
    changed[changed.find("ECM")] = 'F';
    EXPECT_FALSE(format_.CheckFileCRC(streamOf(changed), false));
}

// The error code tells two situations apart. STG_E_INVALIDHEADER means the text ended before the
// expected part came; E_INVALIDARG means another line stood in its place. A hex record inside the
// header section ends the search, so the data section is reported missing although its title
// follows.
TEST_F(ImageWend38, RefusesBrokenSectionsWithTheirErrors) {
    // The checksum line is a mere placeholder: recognition looks at the sections and does not
    // compare the value, so the cases fail on their structure.
    const std::string checksum = "0000";
    struct Case {
        const char* name;
        std::string text;
        HRESULT hr;
        const char* raised;
    } const cases[] = {
        {"no header section", checksum + "\r\n[Headers]\r\n[Data Records]\r\n" + master(0, 0),
         E_INVALIDARG, "[Header Records] section not found"},
        {"no data section", checksum + "\r\n[Header Records]\r\nModuleID=ECM\r\n",
         STG_E_INVALIDHEADER, "Invalid File format. [Data Records] section not found."},
        {"a record in the header section",
         checksum + "\r\n[Header Records]\r\n" + kCalHeader + "\r\n[Data Records]\r\n",
         E_INVALIDARG, "[Data Records] section not found"},
        {"nothing after the data section", checksum + "\r\n[Header Records]\r\n[Data Records]\r\n",
         STG_E_INVALIDHEADER, "Invalid File format. Master Header Record not found."},
        {"no master record first",
         checksum + "\r\n[Header Records]\r\n[Data Records]\r\n" + kCalHeader + "\r\n",
         E_INVALIDARG, "Master Header Record not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        com::Ptr<IStream> stream = streamOf(c.text);
        util::CStreamReader reader(stream, 1024);
        EXPECT_FALSE(format_.IsTheRightFormat(reader));
        // Recognition returns false rather than raising, so the reason is fetched from the failure
        // it leaves for the thread.
        const Raised failure = threadFailure();
        EXPECT_EQ(failure.hr, c.hr);
        ASSERT_FALSE(failure.chain.empty());
        EXPECT_EQ(failure.chain[0], c.raised);
        // Starts at 1 so that a Tell that wrote nothing could not pass for a reader set back to
        // the beginning.
        uint64_t position = 1;
        reader.Tell(&position);
        EXPECT_EQ(position, 0u);
    }
}

// Each list differs from kAscii in one point: a required name removed, a name used twice with
// different values, a value left out, or a line of 1029 characters. The posted text stays general,
// while the raised one names the header concerned.
TEST_F(ImageWend38, ChecksItsAsciiHeaders) {
    std::vector<std::string> twice = kAscii;
    twice.push_back("ModuleID=ECM2");
    std::vector<std::string> empty = kAscii;
    empty.push_back("Name=");
    std::vector<std::string> tooLong = kAscii;
    tooLong.push_back("Long=" + std::string(1024, 'x'));
    struct Case {
        std::vector<std::string> ascii;
        const char* posted;
        std::string raised;
    } const cases[] = {
        {without(kAscii, "FuelSystemID"), "Required ASCII Header Record not found.",
         "Required ASCII Header Record not found : FuelSystemID"},
        {twice, "Duplicate ASCII Header Record found.", "Duplicate ASCII Header Record : ModuleID"},
        {empty, "Invalid ASCII Header record.", "Invalid ASCII Header record : Name="},
        {tooLong, "Invalid ASCII Header record.",
         "Invalid ASCII Header record : " + tooLong.back()},
    };
    for (const Case& c : cases) {
        // Shortened because the message for the overlong header contains the whole line.
        SCOPED_TRACE(c.raised.substr(0, 60));
        MessageRecorder recorder;
        // The master record announces no header records and none follow, so the count is right and
        // just the ASCII headers can be at fault.
        EXPECT_FALSE(load(file38(c.ascii, records({master(0, 0)}))));
        const Raised failure = threadFailure();
        EXPECT_EQ(failure.hr, E_FAIL);
        // The front of the chain holds the cause and the back the outermost method, so both ends
        // are checked without fixing what lies between.
        EXPECT_EQ(failure.chain.front(), c.raised);
        EXPECT_EQ(failure.chain.back(), "CCalBinImageWend38Impl::ReadHeaderRecordData");
        const auto message = waitForMessage(recorder, MSG_DIAG_FILE_FORMAT);
        EXPECT_EQ(message.text, c.posted);
    }
}

// The count stands in the master record low byte first, and the master is not included in it:
// master(3, 0) with three calibration headers loads and leaves four entries in headers_.
TEST_F(ImageWend38, ChecksTheHeaderRecordCountOfTheMasterRecord) {
    const std::vector<std::string> three = {kCalHeader, kCalHeader, kCalHeader};
    std::vector<std::string> lowFirst = {master(3, 0)};
    lowFirst.insert(lowFirst.end(), three.begin(), three.end());
    ASSERT_TRUE(load(file38(kAscii, records(lowFirst))));
    EXPECT_EQ(headers_.size(), 4u);

    struct Case {
        unsigned low, high;
        int32_t posted;
        const char* raised;
    } const cases[] = {
        {0, 3, MSG_DIAG_INCOMPLETE_FILE,
         "Data Header record count mismatch. Master Header Record count :768, Actual Header "
         "Record Count: 3. The expected value appears to be byte swapped."},
        {2, 0, MSG_DIAG_INCOMPLETE_FILE,
         "Data Header record count mismatch. Master Header Record count :2, Actual Header "
         "Record Count: 3."},
    };
    // With bytes 0 and 3 the count reads as 3 * 256 = 768. Swapped it would be 3, the number
    // present, so the message adds its hint. With 2 and 0 the swapped value is 512, which does not
    // fit either, and the hint is left out.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raised);
        std::vector<std::string> front = {master(c.low, c.high)};
        front.insert(front.end(), three.begin(), three.end());
        MessageRecorder recorder;
        EXPECT_FALSE(load(file38(kAscii, records(front))));
        const Raised failure = threadFailure();
        EXPECT_EQ(failure.hr, E_INVALIDARG);
        EXPECT_EQ(failure.chain.front(), c.raised);
        waitForMessage(recorder, c.posted);
    }

    std::string badRecord = kCalHeader;
    // The checksum becomes EC instead of EB. One record is announced and one is present, so the
    // checksum is the single reason to refuse the file.
    badRecord.back() = 'C';
    EXPECT_FALSE(load(file38(kAscii, records({master(1, 0), badRecord}))));
    EXPECT_EQ(threadFailure().chain.front(), "Bad checksum in data header record : " + badRecord);
}

// ASCII dates run month, day, two-digit year, and the century has to be chosen: 03 becomes 2003
// and 95 becomes 1995. The way back drops it again. An interface level gains .0.0 at the end, and
// the way back keeps its first two digits.
TEST_F(ImageWend38, ConvertsHeaderValuesBothWays) {
    struct Case {
        HeaderValueForm form;
        const char* ascii;
        const char* compatibility;
    } const cases[] = {
        {HeaderValueForm::Date, "071503", "2003-07-15"},
        {HeaderValueForm::Date, "071595", "1995-07-15"},
        {HeaderValueForm::Interface, "31", "3.1.0.0"},
        {HeaderValueForm::Version, "01020304", "01.02.03.04"},
        {HeaderValueForm::Plain, "ECM", "ECM"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToCompatibilityValue(c.form, c.ascii), c.compatibility) << c.ascii;
        EXPECT_EQ(ToAsciiValue(c.form, c.compatibility), c.ascii) << c.compatibility;
    }
    // Short values give the characters they have and never more.
    EXPECT_EQ(ToCompatibilityValue(HeaderValueForm::Version, "012"), "01.2..");
    // With nothing but the month present, the year and day stay blank, yet the century and both
    // dashes are still written.
    EXPECT_EQ(ToCompatibilityValue(HeaderValueForm::Date, "07"), "20-07-");
    // The way back simply leaves out the dots and takes the digits there are, without filling up
    // to eight.
    EXPECT_EQ(ToAsciiValue(HeaderValueForm::Version, "01.0"), "010");
    EXPECT_EQ(ToAsciiValue(HeaderValueForm::Interface, ""), "");
}

// The configuration carries the headers in the form of the compatibility header, so this path runs
// through the value conversions in both directions: 071503 goes out as 2003-07-15 and must come
// back as 071503.
TEST_F(ImageWend38, ExchangesItsHeadersThroughTheConfiguration) {
    ASSERT_TRUE(load(golden38()));
    com::Bstr text;
    format_.get_Configuration(text.out());
    const std::string configuration = text.ansi();
    for (const char* part :
         {"<Wend_Level>Wend38</Wend_Level>",
          "<calibration_version>01.02.03.04</calibration_version>",
          "<interface_level>3.1.0.0</interface_level>", "<creation_date>2003-07-15</creation_date>",
          "<file_descriptor>Test file</file_descriptor>"})
        EXPECT_NE(configuration.find(part), std::string::npos) << part;

    // A second object that has loaded no file takes its headers from the configuration alone.
    // Comparing with kAscii also checks their order and their names.
    CCalBinImageWend38Impl other;
    other.put_Configuration(text);
    EXPECT_EQ(other.asciiHeaders(), kAscii);

    // The texts fail at successive stages: one that cannot be parsed, one without a compatibility
    // header, and one whose header has a single entry and so lacks the other required names. The
    // codes differ accordingly.
    struct Case {
        const char16_t* text;
        HRESULT hr;
    } const refused[] = {
        {u"", E_INVALIDARG},
        {u"<Configuration>", E_FAIL},
        {u"<Configuration><Wend_Level>Wend38</Wend_Level></Configuration>", E_POINTER},
        {u"<Configuration><compatibility_header><module_name>ECM</module_name>"
         u"</compatibility_header></Configuration>",
         E_FAIL},
    };
    for (const Case& c : refused) {
        EXPECT_EQ(raisedBy([&] { other.put_Configuration(com::Bstr(c.text)); }).hr, c.hr);
        // The new headers may replace the old ones just after the whole text has been accepted;
        // otherwise a refused configuration would leave the object with a partial set.
        EXPECT_EQ(other.asciiHeaders(), kAscii);
    }
    EXPECT_EQ(raisedBy([&] { other.get_Configuration(nullptr); }).hr, E_POINTER);
}

TEST_F(ImageWend38, WritesItsSectionsInOrderAndReadsThemBack) {
    std::vector<std::string> ascii = kAscii;
    ascii.push_back("Workshop=Bay 3");
    ASSERT_TRUE(load(file38(ascii, records({master(1, 0), kCalHeader}))));
    // The added block lies above 0x10000 and is longer than one line, so the write needs a linear
    // address record and several data records.
    ASSERT_EQ(list_.AddImageData(0x12340, record(0x12340, counting(40))), S_OK);
    // Taken before the write, so the final comparison would also notice a write that changed the
    // list.
    const std::vector<Block> layout = layoutOf(list_);

    com::Ptr<IStream> stream = com::makeMemoryStream();
    ASSERT_TRUE(format_.WriteRecords(stream, headers_, list_));
    // The order matters: write everything, rewind, then stamp, because the checksum covers lines
    // that do not exist until the write is done.
    ASSERT_EQ(stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_TRUE(format_.CheckFileCRC(stream, true));
    const std::string written = textOf(stream);

    std::vector<std::string> lines;
    // Splits at CR LF and fails if a remainder has no line end, so the last line must be
    // terminated as well.
    for (std::size_t at = 0; at < written.size();) {
        const std::size_t end = written.find("\r\n", at);
        ASSERT_NE(end, std::string::npos);
        lines.push_back(written.substr(at, end - at));
        at = end + 2;
    }
    // Guards the fixed positions used below, the highest of which is ascii.size() + 4.
    ASSERT_GT(lines.size(), ascii.size() + 4);
    // Line one holds the file checksum as four upper-case hex digits, and the two section titles
    // frame the ASCII headers after it.
    EXPECT_EQ(lines[0].size(), 4u);
    EXPECT_EQ(lines[0].find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(lines[1], "[Header Records]");
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.begin() + 2 + long(ascii.size())),
              ascii);
    EXPECT_EQ(lines[2 + ascii.size()], "[Data Records]");
    EXPECT_EQ(lines[3 + ascii.size()], master(1, 0));
    EXPECT_EQ(lines[4 + ascii.size()], kCalHeader);
    // The checksum line is dropped and computed anew by the test helper, so the stamped value is
    // compared with a result that does not come from the format class.
    EXPECT_EQ(withFileChecksum(std::vector<std::string>(lines.begin() + 1, lines.end()), "\r\n"),
              written);

    testsupport::TempFolder folder{"wend38"};
    // Binary mode keeps the CR LF pairs as they are. The unnamed stream closes at the end of the
    // statement, so the file is complete before the checksum function opens it.
    std::ofstream(folder / "written.cal", std::ios::binary) << written;
    EXPECT_TRUE(util::CheckFileChecksumFile(folder / "written.cal", util::kCheckFirstLine, 1));

    // A new format, header list and block list make sure that what is compared comes from the
    // written text and not from the first load.
    CCalBinImageWend38Impl reread;
    HeaderRecordList headers;
    image::ImageBlockList list(messenger_);
    ASSERT_TRUE(loadText(reread, written, headers, list));
    EXPECT_EQ(reread.asciiHeaders(), ascii);
    EXPECT_EQ(headers, headers_);
    EXPECT_EQ(layoutOf(list), layout);
}

TEST_F(ImageWend38, HangsItsHeadersIntoASymbolicTree) {
    ASSERT_TRUE(load(golden38()));
    com::Ptr<IQzSymbolicTree> tree;
    ASSERT_EQ(com::createInstance("Halvard.SymbolicTree", tree), S_OK);
    format_.AttachASCIIHeaderRecordsToTree(tree, com::Bstr(u"CalHeaders"), nullptr);

    // The item is reached by group name and header name joined with a dot. Its value keeps the
    // ASCII form, without the dots that the compatibility header would add.
    EXPECT_EQ(treeItemValue(tree, u"CalHeaders.CalibrationVersion"), "01020304");

    // A tree is required: unlike level 2.0, which does not implement the call, this level raises
    // E_POINTER when the tree is null.
    EXPECT_EQ(raisedBy([&] {
                  format_.AttachASCIIHeaderRecordsToTree(nullptr, com::Bstr(u"CalHeaders"),
                                                         nullptr);
              }).hr,
              E_POINTER);
}

}  // namespace
}  // namespace image::test
