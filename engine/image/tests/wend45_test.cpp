// The format 4.5 calibration file: recognising it, its compatibility header over several
// lines, the records skipped before the data, a header that is no XML, the configuration, a
// write and a read back, and the header in a symbolic tree.
#include <gtest/gtest.h>

#include <fstream>

#include "cal_bin_image_wend45.h"
#include "image/cal_bin_image_messages.h"
#include "image_fixtures.h"
#include "level_files.h"
#include "symtree/symbolic_data.h"
#include "testsupport/temp_folder.h"
#include "util/file_checksum.h"

namespace image::test {
namespace {

using kernel::testsupport::MessageRecorder;

// Runs the 4.5 format end to end: text built from a golden file or from header and record lists
// goes in as a stream, and the tests look at the blocks, header text, messages and bytes that come
// out. The format object keeps the compatibility header between calls, so a write uses the one
// left by the last load or put_Configuration. Round trips read the written text into a second
// format object with its own lists, so nothing left over from the first can make them pass. The
// line splitter used on written text yields no extra empty line after a final line feed.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

// googletest builds the fixture anew for each test, so every test starts with a format that has no
// compatibility header yet. Blocks land in list_, which comes from the base class.
class ImageWend45 : public ImageTest {
  protected:
    bool load(const std::string& text) { return loadText(format_, text, headers_, list_); }

    CCalBinImageWend45Impl format_;
    HeaderRecordList headers_;
};

// A rejected file lacks just one thing at a time. For the bad checksum, 02+01+00+00+12+34 is 49 in
// hex, so the record would need B7 at its end and B8 is off by one.
TEST_F(ImageWend45, RecognisesItsFilesAndLeavesTheReaderAtTheStart) {
    struct Case {
        const char* name;
        std::string text;
        bool right;
    } const cases[] = {
        {"a file of the level", golden45(), true},
        {"a header record first", file45(kHeader45, {master(0, 0), ":00000001FF"}), true},
        {"an end record first", file45(kHeader45, {":00000001FF"}), false},
        {"no record after the header", file45(kHeader45, {}), false},
        {"a bad record checksum", file45(kHeader45, {":020100001234B8"}), false},
        {"another level", file45({"[Header Records]"}, kDataRecords), false},
    };
    for (const Case& c : cases) {
        com::Ptr<IStream> stream = streamOf(c.text);
        util::CStreamReader reader(stream, 1024);
        EXPECT_EQ(format_.IsTheRightFormat(reader), c.right) << c.name;
        // Starts at 1, so a Tell that leaves the variable alone cannot pass for a reader back at
        // position 0.
        uint64_t position = 1;
        reader.Tell(&position);
        EXPECT_EQ(position, 0u) << c.name;
    }
}

TEST_F(ImageWend45, ReadsAHeaderOverManyLinesAndWritesItBackOnLineTwo) {
    ASSERT_TRUE(load(golden45()));
    EXPECT_TRUE(format_.CheckFileCRC(streamOf(golden45()), false));
    // The XML header is kept by the format object itself and adds nothing to the header record
    // list.
    EXPECT_TRUE(headers_.empty());
    const std::string header = format_.compatibilityHeaderText().ansi();
    EXPECT_TRUE(header.starts_with("<compatibility_header>")) << header;
    EXPECT_NE(header.find("<file_descriptor>Test file</file_descriptor>"), std::string::npos);
    // An address above FFFF is chosen so that the write has to put out a page record as well.
    ASSERT_EQ(list_.AddImageData(0x20000, record(0x20000, counting(40))), S_OK);
    const std::vector<Block> layout = layoutOf(list_);

    com::Ptr<IStream> stream = com::makeMemoryStream();
    ASSERT_TRUE(format_.WriteRecords(stream, headers_, list_));
    // The rewind makes the check begin at the checksum line, wherever the write left the stream.
    ASSERT_EQ(stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_TRUE(format_.CheckFileCRC(stream, true));
    const std::string written = textOf(stream);
    const std::vector<std::string> lines = linesOf(written);
    ASSERT_GT(lines.size(), 3u);
    EXPECT_EQ(lines[0].size(), 4u);
    EXPECT_EQ(lines[0].find_first_not_of("0123456789ABCDEF"), std::string::npos);
    // Four checksum digits and a two-character line end come first, which puts the header at
    // offset 6.
    EXPECT_EQ(written.substr(6, header.size()), header);
    // 2 bytes at 0100, then 40 bytes at 20000: a page record, then 32 and 8 bytes.
    const std::vector<std::string> tail(lines.end() - 5, lines.end());
    EXPECT_EQ(tail[0], ":020100001234B7");
    // The page record carries the upper half of the address: 0x20000 >> 16 is 0002. Its bytes add
    // up to 02+04+02 = 08, hence the checksum F8.
    EXPECT_EQ(tail[1], ":020000040002F8");
    EXPECT_TRUE(tail[2].starts_with(":20000000")) << tail[2];
    // The offset 0020 is 32, the number of bytes the record before it took.
    EXPECT_TRUE(tail[3].starts_with(":08002000")) << tail[3];
    EXPECT_EQ(tail[4], ":00000001FF");

    testsupport::TempFolder folder{"wend45"};
    // Binary mode keeps the line ends as written, so the file holds the same bytes as the stream.
    std::ofstream(folder / "written.cal", std::ios::binary) << written;
    EXPECT_TRUE(util::CheckFileChecksumFile(folder / "written.cal", util::kCheckFirstLine, 1));

    CCalBinImageWend45Impl reread;
    HeaderRecordList headers;
    image::ImageBlockList list(messenger_);
    ASSERT_TRUE(loadText(reread, written, headers, list));
    EXPECT_EQ(reread.compatibilityHeaderText().ansi(), header);
    EXPECT_EQ(layoutOf(list), layout);
}

TEST_F(ImageWend45, SkipsOtherRecordsBeforeTheDataWithAWarning) {
    MessageRecorder recorder;
    // The end record stands ahead of the data on purpose: it must be skipped like the other one
    // and not end the load, or the block at 0100 would be missing.
    std::vector<std::string> records = {master(0, 0), ":00000001FF"};
    records.insert(records.end(), kDataRecords.begin(), kDataRecords.end());
    ASSERT_TRUE(load(file45(kHeader45, records)));
    EXPECT_EQ(layoutOf(list_), (std::vector<Block>{{0x0100, {0x12, 0x34}}}));
    std::vector<kernel::testsupport::SeenMessage> warnings;
    // Each round asks for one more message than the last one returned, because other messages may
    // lie between the warnings: after 3 seen with one warning among them, it waits for 4. The
    // warnings are counted afresh each time, so none is counted twice.
    for (std::size_t n = 1; warnings.size() < 2; ++n) {
        warnings.clear();
        const auto seen = recorder.waitFor(n);
        for (const auto& m : seen)
            if (m.identifier == MSG_DIAG_FILE_FORMAT) warnings.push_back(m);
        n = seen.size();
    }
    for (const auto& m : warnings) {
        EXPECT_EQ(m.text, "Invalid header records found.");
        EXPECT_EQ(m.severity, MSGSEV_WARNING);
    }
}

TEST_F(ImageWend45, RaisesOutOfTheLoadWhenTheHeaderIsNoXml) {
    std::vector<std::string> broken = kHeader45;
    // Without its last line the header no longer parses as XML, while the data records after it
    // stay good.
    broken.pop_back();
    // Has to exist before the load, since the message is sent while the load runs.
    MessageRecorder recorder;
    // The result of load is not looked at, because this failure leaves by raising and not by
    // returning false.
    const Raised failure = raisedBy([&] { load(file45(broken, kDataRecords)); });
    EXPECT_EQ(failure.hr, E_FAIL);
    EXPECT_EQ(failure.chain,
              (std::vector<std::string>{"Unable to read the XML file.",
                                        "CCalBinImageWend45Impl::throwIXMLDOMParseError"}));
    const auto message = waitForMessage(recorder, MSG_DIAG_FILE_FORMAT);
    EXPECT_TRUE(message.text.starts_with("XMLDOMParseError occurred in XML file, filepos: "))
        << message.text;
    EXPECT_NE(message.text.find(", line: "), std::string::npos);
    EXPECT_NE(message.text.find(", linepos: "), std::string::npos);
    EXPECT_EQ(message.signature, "CCalBinImageWend45Impl::throwIXMLDOMParseError");
}

TEST_F(ImageWend45, GivesTheHeaderReadOrTheConfigurationGiven) {
    ASSERT_TRUE(load(golden45()));
    com::Bstr text;
    format_.get_Configuration(text.out());
    EXPECT_EQ(text.ansi(), "<Configuration><Wend_Level>Wend45</Wend_Level>" +
                               format_.compatibilityHeaderText().ansi() + "</Configuration>");

    const char16_t given[] =
        u"<Configuration><Wend_Level>Wend45</Wend_Level><compatibility_header><module_name>ECM"
        u"</module_name></compatibility_header></Configuration>";
    // What is put replaces the header read from the file, and the getter gives it back character
    // for character.
    format_.put_Configuration(com::Bstr(given));
    format_.get_Configuration(text.out());
    EXPECT_EQ(text.view(), given);
    EXPECT_EQ(format_.compatibilityHeaderText().ansi(),
              "<compatibility_header><module_name>ECM</module_name></compatibility_header>");

    EXPECT_EQ(raisedBy([&] { format_.put_Configuration(com::Bstr(u"<Configuration>")); }).hr,
              E_INVALIDARG);
    EXPECT_EQ(raisedBy([&] { format_.get_Configuration(nullptr); }).hr, E_POINTER);
}

TEST_F(ImageWend45, RefusesToWriteAFileWithoutACompatibilityHeader) {
    // With data in the list, the missing header is the one thing left that can stop the write.
    ASSERT_EQ(list_.AddImageData(0x100, record(0x100, counting(4))), S_OK);
    com::Ptr<IStream> stream = com::makeMemoryStream();
    EXPECT_FALSE(format_.WriteRecords(stream, headers_, list_));
    // A refused write returns false and leaves its cause with the thread, unlike the broken load
    // above, which raises.
    EXPECT_EQ(threadFailure().hr, E_FAIL);
}

// A header longer than a line the file's checksum takes is written in lines between its
// elements, and reads back the same; an element that alone is longer cannot be written.
TEST_F(ImageWend45, WritesALongHeaderInLinesItsChecksumTakes) {
    std::string elements;
    // Ends with 14 elements and 1506 characters: ten of 107 and, once the index has two digits,
    // four of 109. That is more than one line may hold, yet each element fits on a line by itself.
    for (int i = 0; elements.size() < 1500; ++i)
        elements += "<item_" + std::to_string(i) + ">" + std::string(90, char('a' + i % 26)) +
                    "</item_" + std::to_string(i) + ">";
    const std::string header = "<compatibility_header>" + elements + "</compatibility_header>";
    ASSERT_EQ(list_.AddImageData(0x100, record(0x100, counting(4))), S_OK);
    format_.put_Configuration(com::Bstr("<Configuration><Wend_Level>Wend45</Wend_Level>" +
                                        header + "</Configuration>"));
    com::Ptr<IStream> stream = com::makeMemoryStream();
    ASSERT_TRUE(format_.WriteRecords(stream, headers_, list_));
    ASSERT_EQ(stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_TRUE(format_.CheckFileCRC(stream, true));
    const std::string written = textOf(stream);
    std::string joined;
    const std::vector<std::string> lines = linesOf(written);
    for (std::size_t i = 1; i < lines.size() && !lines[i].starts_with(":"); ++i) {
        EXPECT_LE(lines[i].size(), util::kLongestChecksumLine) << i;
        joined += lines[i];
    }
    EXPECT_EQ(joined, header);
    EXPECT_TRUE(format_.CheckFileCRC(streamOf(written), false));

    CCalBinImageWend45Impl reread;
    HeaderRecordList headers;
    image::ImageBlockList list(messenger_);
    ASSERT_TRUE(loadText(reread, written, headers, list));
    EXPECT_EQ(reread.compatibilityHeaderText().ansi(), header);

    // The text of 1100 characters sits in a single element, which offers no place for a break.
    format_.put_Configuration(com::Bstr(
        "<Configuration><compatibility_header><file_descriptor>" + std::string(1100, 'x') +
        "</file_descriptor></compatibility_header></Configuration>"));
    EXPECT_FALSE(format_.WriteRecords(com::makeMemoryStream(), headers_, list_));
    const Raised raised = threadFailure();
    EXPECT_EQ(raised.hr, E_FAIL);
    ASSERT_FALSE(raised.chain.empty());
    EXPECT_NE(raised.chain.front().find("too long to be written"), std::string::npos)
        << raised.chain.front();
}

TEST_F(ImageWend45, HangsItsHeaderElementsIntoASymbolicTree) {
    com::Ptr<IQzSymbolicTree> tree;
    ASSERT_EQ(com::createInstance("Halvard.SymbolicTree", tree), S_OK);
    // No file has been loaded at this point, so there is no header to hang and the call must
    // raise.
    EXPECT_EQ(raisedBy([&] {
                  format_.AttachASCIIHeaderRecordsToTree(tree, com::Bstr(u"CalHeaders"), nullptr);
              }).chain.front(),
              "Unable to attach to tree, no calibration file is currently loaded.");

    ASSERT_TRUE(load(golden45()));
    format_.AttachASCIIHeaderRecordsToTree(tree, com::Bstr(u"CalHeaders"), nullptr);
    // The element is found under the name given to the attach call, joined to its own name by a
    // dot.
    EXPECT_EQ(treeItemValue(tree, u"CalHeaders.calibration_version"), "01.02.03.04");
}

}  // namespace
}  // namespace image::test
