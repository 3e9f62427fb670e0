// The format 2.0 calibration file: recognising it, its file checksum, its header records and
// their count, a load and a write against the golden file, and the level's configuration.
#include <gtest/gtest.h>

#include "cal_bin_image_wend20.h"
#include "hex_record.h"
#include "image/cal_bin_image_messages.h"
#include "image_fixtures.h"
#include "level_files.h"
#include "symtree/symbolic_data.h"

namespace image::test {
namespace {

using kernel::testsupport::MessageRecorder;

class ImageWend20 : public ImageTest {
  protected:
    bool load(const std::string& text) { return loadText(format_, text, headers_, list_); }
    // Passing false asks for a check alone; true would stamp the checksum into the stream, as the
    // golden file write does.
    bool checkFile(const std::string& text) { return format_.CheckFileCRC(streamOf(text), false); }

    CCalBinImageWend20Impl format_;
    HeaderRecordList headers_;
};

// The third line has a correct record checksum but type 10 instead of FF, so a sound record is not
// enough: the first one must be the master header record.
TEST_F(ImageWend20, RecognisesItsFilesAndLeavesTheReaderAtLineOne) {
    struct Case {
        std::string firstLine;
        bool right;
    } const cases[] = {
        {kGolden[0], true},
        {":04C023FF0100000018", false},  // record checksum wrong
        {":020000100102EB", false},      // no master header record
        {"[Header Records]", false},
    };
    for (const Case& c : cases) {
        com::Ptr<IStream> stream = streamOf(c.firstLine + "\r\n" + kGolden[3] + "\r\n");
        util::CStreamReader reader(stream, 1024);
        EXPECT_EQ(format_.IsTheRightFormat(reader), c.right) << c.firstLine;
        std::string line;
        // Recognition has to read line one and then go back, whether it accepts the file or not;
        // otherwise the next reader of the stream would miss the master record.
        ASSERT_EQ(reader.ReadLine(line), S_OK);
        EXPECT_EQ(line, c.firstLine);
    }
}

TEST_F(ImageWend20, ChecksTheFileChecksumWhateverTheLineEnds) {
    EXPECT_TRUE(checkFile(joined(kGolden, "\r\n")));
    EXPECT_TRUE(checkFile(joined(kGolden, "\n")));
    std::vector<std::string> changed = kGolden;
    // One data digit changes from 4 to 5 while the checksum stored in line one stays as it was.
    changed[2] = ":020100001235B7";
    EXPECT_FALSE(checkFile(joined(changed, "\r\n")));
}

TEST_F(ImageWend20, LoadsHeaderRecordsAndDataOfTheGoldenFile) {
    for (const char* eol : {"\r\n", "\n"}) {
        // Headers and blocks are emptied so that the second pass cannot succeed on what the first
        // one left behind.
        headers_.clear();
        ASSERT_EQ(list_.ClearImages(), S_OK);
        ASSERT_TRUE(load(joined(kGolden, eol)));
        // The master record is kept as the first header, followed by the calibration header; the
        // data record goes into the block list instead.
        EXPECT_EQ(headers_, (HeaderRecordList{kGolden[0], kGolden[1]}));
        EXPECT_EQ(layoutOf(list_), (std::vector<Block>{{0x0100, {0x12, 0x34}}}));
    }
}

TEST_F(ImageWend20, WritesAndStampsTheGoldenFileByteForByte) {
    ASSERT_TRUE(load(joined(kGolden, "\n")));
    // The checksum field is set to 0000, which makes the record's own checksum FC. Stamping must
    // therefore restore both C023 in the field and 19 at the end of the line to match the golden
    // file.
    headers_[0] = ":040000FF01000000FC";
    com::Ptr<IStream> stream = com::makeMemoryStream();
    ASSERT_TRUE(format_.WriteRecords(stream, headers_, list_));
    // Writing leaves the stream at its end, so it is rewound before the file checksum is computed
    // over the whole text.
    ASSERT_EQ(stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_TRUE(format_.CheckFileCRC(stream, true));
    EXPECT_EQ(textOf(stream), joined(kGolden, "\r\n"));
}

// The master record announces the number of header records that follow it in its first two data
// bytes, low byte first: 02 00 means 2 and 00 01 means 256. The master itself is not counted.
TEST_F(ImageWend20, LoadsOnlyWhenTheHeaderCountMatches) {
    struct Case {
        const char* name;
        unsigned low, high;
        std::size_t records;
        bool loads;
    } const cases[] = {
        {"2 announced, 2 present", 2, 0, 2, true},    {"2 announced, 1 present", 2, 0, 1, false},
        {"2 announced, 3 present", 2, 0, 3, false},   {"none announced or present", 0, 0, 0, true},
        {"01 00 announces 1", 1, 0, 1, true},         {"00 01 announces 256", 0, 1, 256, true},
        {"00 01 with 255 present", 0, 1, 255, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        headers_.clear();
        ASSERT_EQ(list_.ClearImages(), S_OK);
        std::vector<std::string> lines = {master(c.low, c.high)};
        // The repeated record has type 10 and the one after it type 00, so the change of type
        // marks where the header records end and the count can be compared.
        lines.insert(lines.end(), c.records, kGolden[1]);
        lines.push_back(kGolden[2]);
        lines.push_back(kGolden[3]);
        EXPECT_EQ(load(joined(lines, "\r\n")), c.loads);
        if (c.loads) {
            // One more than announced, because the master record is stored with the others.
            EXPECT_EQ(headers_.size(), c.records + 1);
        }
    }
}

// In the first case the count is right but the text stops before any data or end-of-file record.
// In the last, EC stands where the record's sum calls for EB.
TEST_F(ImageWend20, PostsWhyItsHeaderPartCannotBeRead) {
    struct Case {
        std::string text;
        int32_t message;
        const char* text_;
    } const cases[] = {
        {kGolden[0] + "\n" + kGolden[1] + "\n", MSG_DIAG_INCOMPLETE_FILE,
         "End of file record not found!"},
        {kGolden[0] + "\nnot a record\n" + kGolden[3], MSG_DIAG_FILE_FORMAT,
         "Invalid File Format."},
        {kGolden[0] + "\n:020000100102EC\n" + kGolden[3], MSG_DIAG_BAD_CHKSUM,
         "Bad checksum in data record"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text_);
        // The recorder has to exist before the load, since the message is posted while the load is
        // running.
        MessageRecorder recorder;
        EXPECT_FALSE(load(c.text));
        const auto message = waitForMessage(recorder, c.message);
        EXPECT_EQ(message.text, c.text_);
        // The same signature in all three cases shows that the failure comes from reading the
        // headers, before the data section is reached.
        EXPECT_EQ(message.signature, "CCalBinImageWend20Impl::ReadHeaderRecordData");
        EXPECT_EQ(message.originator, 12);
    }
}

// Elements the level does not need for itself, here splitBlocks, must come back exactly as they
// were given.
TEST_F(ImageWend20, KeepsItsConfigurationElementWhole) {
    com::Bstr text;
    format_.get_Configuration(text.out());
    EXPECT_EQ(text.ansi(), "<Configuration><Wend_Level>Wend2</Wend_Level></Configuration>");

    const char16_t given[] =
        u"<Configuration><Wend_Level>Wend2</Wend_Level><splitBlocks><NumOfBlocks>1</NumOfBlocks>"
        u"<Address>1010</Address></splitBlocks></Configuration>";
    format_.put_Configuration(com::Bstr(given));
    format_.get_Configuration(text.out());
    EXPECT_EQ(text.view(), given);

    // The element is never closed, so the text cannot be parsed. The chain begins with the cause
    // and goes on with the method that raised it.
    const Raised notXml =
        raisedBy([&] { format_.put_Configuration(com::Bstr(u"<Configuration>")); });
    EXPECT_EQ(notXml.hr, E_INVALIDARG);
    EXPECT_EQ(notXml.chain,
              (std::vector<std::string>{"Failed to load the input XML string into a DOM!",
                                        "CCalBinImageWend20Impl::put_Configuration"}));
    // A refused text must leave the configuration set before it untouched.
    format_.get_Configuration(text.out());
    EXPECT_EQ(text.view(), given);
    // The remaining calls raise too: a null out pointer gives E_POINTER, and attaching ASCII
    // headers gives E_NOTIMPL at this level, which has none.
    EXPECT_EQ(raisedBy([&] { format_.get_Configuration(nullptr); }).hr, E_POINTER);
    EXPECT_EQ(
        raisedBy([&] { format_.AttachASCIIHeaderRecordsToTree(nullptr, nullptr, nullptr); }).hr,
        E_NOTIMPL);
}

// The object is used through its interface alone, and reading its name back shows that the group
// name passed in has reached it.
TEST_F(ImageWend20, CreatesSymbolicDataThroughTheConfigurationFileComponent) {
    com::Ptr<IQzSymbolicData> data;
    format_.CreateNewSymbolicData(com::Bstr(u"CalHeaders"), tagQzSymbolicType::SymGrouping,
                                  data.put());
    ASSERT_TRUE(data);
    com::Bstr name;
    ASSERT_EQ(data->get_Name(name.out()), S_OK);
    EXPECT_EQ(name.ansi(), "CalHeaders");

    const Raised noName = raisedBy([&] {
        format_.CreateNewSymbolicData(com::Bstr(u""), tagQzSymbolicType::SymGrouping, data.put());
    });
    EXPECT_EQ(noName.hr, E_POINTER);
    EXPECT_EQ(noName.chain, (std::vector<std::string>{"Invalid Group Name",
                                                      "CCalBinImageImpl::CreateNewSymbolicData"}));
    // Just the first entry of the chain is compared, as it holds the cause that tells a missing
    // out pointer from a bad group name.
    EXPECT_EQ(raisedBy([&] {
                  format_.CreateNewSymbolicData(com::Bstr(u"x"), tagQzSymbolicType::SymGrouping,
                                                nullptr);
              }).chain[0],
              "Invalid IQzSymbolicData Pointer");
}

}  // namespace
}  // namespace image::test
