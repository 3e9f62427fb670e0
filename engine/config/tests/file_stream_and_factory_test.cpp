// Opening a configuration file (plain or gzip-compressed) and choosing its reader.
#include <gmock/gmock.h>

#include "com/activation.h"
#include "config_file_factory.h"
#include "config_file_wend20.h"
#include "config_file_wend38.h"
#include "config_file_wend45.h"
#include "config_texts.h"
#include "file_stream.h"

namespace config {
namespace {

using test::memoryStream;
using test::PrivateRoot;
using test::QuenfoldTest;
using test::raisedBy;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Follows a configuration file from disk to its reader. scanLevel reads the first lines of a
// stream to find the interface level, and ConfigFileFactory::create uses that level to make the
// matching reader and rewinds the stream. GetFileStream comes before both in use: it loads a file
// into a stream and expands it when it looks compressed. The first two parts work on streams in
// memory, the last on real files under a PrivateRoot, where no temporary file may be left behind.
TEST(QuenfoldFactory, ScanDecidesTheLevel) {
    // The level starts at 20 and a '[' line raises it to 38, but the scan goes on, so a later
    // InterfaceLevel=20 still wins. In the row with "[Data]", ",x" and "x," are passed over,
    // "[Data]" sets 38, and "a,b" with two filled fields ends the scan. A number is read up to its
    // first other character, so 3.8 gives 3.
    struct Case {
        std::vector<std::string> lines;
        int32_t level;
    } const cases[] = {
        {{"1A2B", "[Header Records]", "Name=Value", "a,b"}, 38},
        {{"1A2B", ";comment", "a,b"}, 20},
        {{"<?xml version=\"1.0\"?>", "<root/>"}, 45},
        {{"InterfaceLevel=38", "<?xml version=\"1.0\"?>"}, 38},
        {{"[Section]", "<?xml version=\"1.0\"?>", "a,b"}, 38},  // no XML after a '[' line
        {{"[Section]", "InterfaceLevel=20"}, 20},
        {{"  InterfaceLevel  =  45 ", "a,b"}, 45},
        {{"interfacelevel=38", "a,b"}, 20},  // another key: the scan goes on
        {{"InterfaceLevel=3.8"}, 3},
        {{"InterfaceLevel=x", "a,b"}, 20},    // no number: the level stays
        {{",x", "x,", "[Data]", "a,b"}, 38},  // an empty field does not stop the scan
        {{"a,,b", "[x]", "c,d"}, 38},         // nor an empty second field
        {{"=x", "x=", "a,b"}, 20},            // an empty key or value is no key line
        {{"no rule", "[x]"}, 38},             // the end of the text ends the scan
        {{}, 20},
    };
    for (const Case& c : cases) {
        com::Ptr<IStream> stream = memoryStream(test::joined(c.lines));
        // The last case has no lines, and calling front() on an empty vector is undefined, hence
        // the substitute text.
        EXPECT_EQ(ConfigFileFactory::scanLevel(stream), c.level)
            << (c.lines.empty() ? "(empty)" : c.lines.front());
    }
}

class QuenfoldFactoryReaders : public QuenfoldTest {};

TEST_F(QuenfoldFactoryReaders, MakesTheReaderAndRewinds) {
    ConfigFileFactory factory;
    std::unique_ptr<ConfigFile> reader;
    com::Ptr<IStream> stream = memoryStream(test::file38({}));
    ASSERT_EQ(factory.create(stream, reader), S_OK);
    EXPECT_TRUE(dynamic_cast<CConfigFileWend38*>(reader.get()));
    ULARGE_INTEGER position;
    // Starts at 99 so that the 0 expected below must come from Seek, which moves by nothing and
    // only reports the position. Without the rewind a reader would miss the lines the scan has
    // used up.
    position.QuadPart = 99;
    stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_CUR, &position);
    EXPECT_EQ(position.QuadPart, 0u);

    stream = memoryStream(test::file20({"P,rpm,1,0,0,N,0,2,0,U,1,0,0,0,0400199999;x"}));
    ASSERT_EQ(factory.create(stream, reader), S_OK);
    EXPECT_TRUE(dynamic_cast<ConfigFileWend20*>(reader.get()));

    stream = memoryStream("<?xml version=\"1.0\"?>\r\n<root/>");
    ASSERT_EQ(factory.create(stream, reader), S_OK);
    EXPECT_TRUE(dynamic_cast<CConfigFileWend45*>(reader.get()));

    // The scan reads 3.8 as level 3, for which there is no reader, so create raises an error
    // instead of falling back to 20.
    const test::Raised raised =
        raisedBy([&] { factory.create(memoryStream("InterfaceLevel=3.8\r\n"), reader); });
    EXPECT_EQ(raised.hr, E_INVALIDARG);
    EXPECT_THAT(raised.chain, HasSubstr("Current version does not support this Wend"));
    EXPECT_THAT(raised.chain, HasSubstr("ConfigFileFactory::create"));
}

class QuenfoldFileStream : public QuenfoldTest {
  protected:
    struct Opened {
        // Stays E_FAIL when GetFileStream raises, since the assignment is then never reached.
        // Tests of failures therefore look at raised.hr.
        HRESULT hr = E_FAIL;
        std::string text;  // what the stream holds from its start
        test::Raised raised;
    };
    Opened open(const std::filesystem::path& file) {
        com::Ptr<IStream> stream = com::create<IStream>("Halvard.Scrivel");
        std::filesystem::path temporary;
        Opened out;
        out.raised = raisedBy([&] {
            out.hr = GetFileStream(stream, com::Bstr(file.string()), temporary);
            char buffer[4096];
            uint32_t got = 0;
            // Reads without seeking first, so the text is complete only if the stream was handed
            // over at its start.
            while (stream->Read(buffer, sizeof buffer, &got) == S_OK && got > 0)
                out.text.append(buffer, got);
        });
        // Reached after a failure too, because raisedBy has caught it. The path must be empty
        // afterwards in either case.
        ReleaseTemporaryFile(stream, temporary);
        EXPECT_TRUE(temporary.empty());
        return out;
    }

    PrivateRoot root_;
};

TEST_F(QuenfoldFileStream, PlainText) {
    // The first character that is not a blank decides, so "  A" counts as plain text just as "A"
    // does.
    for (const std::string first : {";", "<", "[", "7", "A", "  A"}) {
        const std::string text = first + " line\r\nsecond\r\n";
        const Opened opened = open(root_.file("plain.kzf", text));
        EXPECT_EQ(opened.hr, S_OK) << opened.raised.chain;
        EXPECT_EQ(opened.text, text);
    }
    const Opened empty = open(root_.file("empty.kzf", ""));
    // S_FALSE is a success code: an empty file is reported to the caller but raises nothing.
    EXPECT_EQ(empty.hr, S_FALSE);
    EXPECT_EQ(open(root_.file("blank.kzf", "   \r\nA,B\r\n")).hr, S_OK);
    EXPECT_THAT(root_.temporaryFiles(), IsEmpty());
}

TEST_F(QuenfoldFileStream, CompressedFilesAreExpanded) {
    const std::string text = test::file38({"P,rpm,1,0,0,N,0,2,0,U,1,0,u,u,0,0,1,V1,V9;c"});
    const Opened opened = open(root_.file("file.gz", test::gzipped(text)));
    EXPECT_EQ(opened.hr, S_OK) << opened.raised.chain;
    EXPECT_EQ(opened.text, text);
    EXPECT_THAT(root_.temporaryFiles(), IsEmpty());
}

TEST_F(QuenfoldFileStream, WhatLooksCompressedMustExpand) {
    std::string damaged = test::gzipped("some text\r\n");
    // A gzip stream ends with a 4-byte CRC followed by a 4-byte length, so the sixth byte from the
    // end lies inside the CRC.
    damaged[damaged.size() - 6] ^= 0x55;  // the stored CRC no longer matches
    const std::string zipped = test::gzipped(std::string(5000, 'x'));
    // A start that is not recognized as plain text is taken for compressed data, so even readable
    // lines that begin with a tab, a quote or a byte-order mark fail in the unzip step.
    const std::string cases[] = {
        "  \x1F\x8B not really gzip",
        "\tTabbed line\r\n",
        "\xEF\xBB\xBFText after a byte-order mark\r\n",
        "\"quoted\r\n",
        "#hash\r\n",
        "!bang\r\n",
        "-dash\r\n",
        damaged,
        zipped.substr(0, zipped.size() / 2),  // cut short
    };
    for (const std::string& bytes : cases) {
        const Opened opened = open(root_.file("bad.gz", bytes));
        EXPECT_EQ(opened.raised.hr, E_FAIL) << bytes.substr(0, 8);
        EXPECT_THAT(opened.raised.chain,
                    HasSubstr("CConfigFileComponent::GetFileStream - Unable to unzip the file."));
    }
    // Failed expansions must clean up after themselves as well.
    EXPECT_THAT(root_.temporaryFiles(), IsEmpty());
}

TEST_F(QuenfoldFileStream, AFileThatCannotBeOpened) {
    // The file "x" is written only to learn the directory; missing.kzf is never created there.
    const Opened opened = open(root_.file("x", "").parent_path() / "missing.kzf");
    EXPECT_EQ(opened.raised.hr, E_FAIL);
    EXPECT_THAT(opened.raised.chain, HasSubstr("An Error Occurred while opening the File /"));
    EXPECT_THAT(opened.raised.chain, HasSubstr("missing.kzf"));
}

}  // namespace
}  // namespace config
