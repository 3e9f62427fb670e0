// The format 2.0 reader: lines by their length, checksum, date and comment lines, records,
// tables linked to their axes, version and description from the stream, the file check, and
// attaching by active date.
#include "config_file_wend20.h"

#include <gmock/gmock.h>

#include "config/vocabulary.h"
#include "reader_fixtures.h"

namespace config {
namespace {

using test::file20;
using test::memoryStream;
using test::QuenfoldTest;
using test::raisedBy;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Item = IQzSymbolicData;

// name, letter, name table, related axis, size, dates and comment.
std::string record(const std::string& name, const std::string& letter,
                   const std::string& nameTable = "1", const std::string& related = "0",
                   const std::string& size = "2", const std::string& tail = "0400199999;c") {
    return name + ",rpm," + nameTable + ",0,0," + letter + ",0," + size + ",0,U,1,0,0," + related +
           "," + tail;
}

using QuenfoldWend20 = test::ReaderTest<ConfigFileWend20>;

TEST_F(QuenfoldWend20, LinesByTheirLength) {
    auto reader = read(file20({
        ";First comment",
        "04060",    // the date line: 29 February 2004
        "04A60",    // five characters that are no date: skipped
        "  123  ",  // six or fewer after trimming: ignored
        record("SPEED", "N"),
        ";Last comment",
    }));
    EXPECT_THAT(names(*reader), ElementsAre("SPEED"));
    EXPECT_EQ(reader->fileVersion(nullptr, false).ansi(), "022904");
    EXPECT_EQ(reader->fileDescription(nullptr, false).ansi(), ";Last comment");

    // Without a comment the description is the fixed text.
    EXPECT_EQ(read(file20({record("SPEED", "N")}))->fileDescription(nullptr, false).ansi(),
              "Halvard KZF file of version 2.0");
}

TEST_F(QuenfoldWend20, ChecksumLines) {
    const std::vector<std::string> lines{";Title", "04060", record("SPEED", "N")};
    const std::string sum = test::checksumOf({lines[0], lines[1], lines[2]});
    // The checksum line may stand anywhere (the last one counts); a file without one sums to 0.
    EXPECT_EQ(read(test::joined({lines[0], sum, lines[1], lines[2]}))->items().size(), 1u);
    EXPECT_EQ(read(test::joined({"0000", lines[0], lines[1], sum, lines[2]}))->items().size(), 1u);
    EXPECT_EQ(read("")->items().size(), 0u);

    struct Case {
        std::string text;
        const char* error;
    } const cases[] = {
        {test::joined({"0000", lines[0], lines[1], lines[2]}), "Bad CRC"},
        {test::joined({lines[1], ";abc", lines[2]}), "Bad CRC"},  // four characters: a checksum
        {file20({record("LONG", "N", "1", "0", "2", std::string(1010, '0'))}),
         ", Expected Length - 1026"},
        {file20({"P,rpm,1,0,0,N,0,2,0,U,1,0,0,0"}), "Unable to read the file"},
        {file20({record("P", "n")}), "Invalid Configuration data type field value"},
    };
    for (const Case& c : cases) {
        const test::Raised raised = failure(c.text);
        EXPECT_EQ(raised.hr, E_INVALIDARG) << c.error;
        EXPECT_THAT(raised.chain, HasSubstr(c.error));
        EXPECT_THAT(raised.chain, HasSubstr("ConfigFileWend20::readConfigFile"));
    }
}

TEST_F(QuenfoldWend20, RecordsAndEnumerations) {
    auto reader = read(file20({
        record("MODE", "S", "1", "0", "1", "0400199999,A=1:B=2:C=3;c"),
        record("MODE", "S", "1", "0", "1", "0400199999,D=4:E=5:F=6;c"),
        record("MODE", "S", "1", "0", "1", "0400199999,G=7:H=8:I=9;c"),
        record("NONE", "S", "1", "0", "1", "0400199999,;c"),  // no pairs: an empty table
        record("EMPTY", "N", "1", "0", "0"),                  // an integer of size 0
        record("ROM_DATE", "N"),
    }));
    ASSERT_THAT(names(*reader), ElementsAre("MODE", "NONE", "ROM_DATE"));
    const com::Variant mode = variantOf(&Item::get_NonAddressableData, reader->items()[0]);
    EXPECT_EQ(com::elementCount(mode.get().parray), 18u);
    const com::Variant none = variantOf(&Item::get_NonAddressableData, reader->items()[1]);
    EXPECT_EQ(none.vt(), VT_ARRAY | VT_VARIANT);
    EXPECT_EQ(com::elementCount(none.get().parray), 0u);
    uint8_t letter = 0;
    reader->items()[2]->get_ConfigFileType(&letter);
    EXPECT_EQ(letter, 'B');
    ASSERT_TRUE(messages_->lastDiagnostic);
    EXPECT_EQ(messages_->lastDiagnostic->group, kGroup);
    EXPECT_THAT(messages_->lastDiagnostic->programmerText, HasSubstr("for EMPTY"));
}

TEST_F(QuenfoldWend20, TablesAreLinkedToTheirAxes) {
    auto reader = read(file20({
        record("MAP", "Z", "30"), record("MAP_X", "X", "31", "30"),  // serves table 30
        record("MAP_Y", "Y", "32", "30"),                            // second axis of table 30
        record("BARE", "Z", "40"),                                   // no axes
        record("CURVE_X", "X", "51", "0"),                           // a curve's own x axis
        record("CURVE", "Y", "52", "51"), record("ORPHAN", "Y", "53", "99"),  // names no item
    }));
    const auto& items = reader->items();
    EXPECT_THAT(test::relatedAxesOf(items[0]), ElementsAre("MAP_X", "MAP_Y"));
    EXPECT_TRUE(test::relatedAxesOf(items[1]).empty());
    EXPECT_TRUE(test::relatedAxesOf(items[2]).empty());  // an axis: an X item serves the same table
    EXPECT_THAT(test::relatedAxesOf(items[3]), ElementsAre("(none)", "(none)"));
    EXPECT_THAT(test::relatedAxesOf(items[5]), ElementsAre("CURVE_X"));
    EXPECT_THAT(test::relatedAxesOf(items[6]), ElementsAre("(none)"));
}

TEST_F(QuenfoldWend20, ACurvesAxisIsAnyItemThatDoesNotLeadBackToIt) {
    // A curve naming itself, or a table whose second axis names the table back, would hold
    // its items in a ring of references (a leak under the sanitizer): the link that would close
    // the ring is left out. A curve may name another curve or a table.
    auto reader = read(file20({
        record("SELF", "Y", "60", "60"),
        record("MAP", "Z", "70"), record("MAP_Y", "Y", "71", "70"),
        record("CURVE", "Y", "80", "81"), record("OTHER", "Y", "81", "82"),
        record("OTHER_X", "X", "82", "0"), record("ON_MAP", "Y", "83", "84"),
        record("TABLE", "Z", "84"),
    }));
    const auto& items = reader->items();
    EXPECT_THAT(test::relatedAxesOf(items[0]), ElementsAre("(none)"));
    EXPECT_THAT(test::relatedAxesOf(items[1]), ElementsAre("(none)", "MAP_Y"));
    EXPECT_THAT(test::relatedAxesOf(items[2]), ElementsAre("(none)"));
    EXPECT_THAT(test::relatedAxesOf(items[3]), ElementsAre("OTHER"));
    EXPECT_THAT(test::relatedAxesOf(items[4]), ElementsAre("OTHER_X"));
    EXPECT_THAT(test::relatedAxesOf(items[6]), ElementsAre("TABLE"));
}

TEST_F(QuenfoldWend20, VersionAndDescriptionFromTheStream) {
    const std::string text = file20({"  ;First", "04A60", "03060", "04061", ";Second"});
    ConfigFileWend20 reader;
    com::Ptr<IStream> stream = memoryStream(text);
    com::Bstr version, description;
    EXPECT_EQ(reader.readRootVersion(stream, version), S_OK);
    // The first 5-character line that is no comment decides, converted or not.
    EXPECT_EQ(version.ansi(), "");
    stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    EXPECT_EQ(reader.readRootDescription(stream, description), S_OK);
    EXPECT_EQ(description.ansi(), ";Second");  // the first line that starts with ';'

    ConfigFileWend20 dated;
    com::Ptr<IStream> second = memoryStream(file20({";x", "03060", "04061"}));
    EXPECT_EQ(dated.fileVersion(second, true).ansi(), "030103");
    EXPECT_EQ(dated.fileVersion(nullptr, false).ansi(), "030103");  // and kept
}

TEST_F(QuenfoldWend20, VerifyFile) {
    const std::string good = file20({";Title", "04061", record("SPEED", "N")});
    const std::string sum = good.substr(0, 4);
    struct Case {
        std::string text;
        const char* version;
        const char* error;  // null: passes
    } const cases[] = {
        {good, "04061", nullptr},  // a YYDDD version is compared as MMDDYY
        {good, "030104", nullptr},
        {good, "04060", "The File versions does not match"},
        // Read accepts a checksum line in the middle; the file check wants it first.
        {test::joined({";Title", sum, "04061", record("SPEED", "N")}), "030104", "Bad CRC File"},
    };
    for (const Case& c : cases) {
        ConfigFileWend20 reader;
        com::Ptr<IStream> stream = memoryStream(c.text);
        const test::Raised raised = raisedBy([&] {
            EXPECT_EQ(reader.verifyFile(com::Bstr("f.kzf"), com::Bstr(c.version), stream), S_OK);
        });
        if (!c.error) {
            EXPECT_EQ(raised.hr, S_OK) << raised.chain;
            continue;
        }
        EXPECT_EQ(raised.hr, E_INVALIDARG) << c.error;
        EXPECT_THAT(raised.chain, HasSubstr(c.error));
    }
}

class QuenfoldWend20Attach : public QuenfoldWend20 {
  protected:
    com::Ptr<IQzSymbolicTree> tree_ = com::create<IQzSymbolicTree>("Halvard.SymbolicTree");
};

TEST_F(QuenfoldWend20Attach, ByActiveDate) {
    auto reader = read(file20({
        record("OLD", "N", "1", "0", "2", "9900103365;c"),  // 1999 to 2003
        record("NOW", "N", "1", "0", "2", "0400199999;c"),  // from 2004 on
        record("TABLE", "T", "2", "0", "4", "0400199999;c"),
        record("BYTES", "R", "3", "0", "6", "0400199999;c"),
    }));
    struct Case {
        const char* active;
        std::vector<std::string> attached;
    } const cases[] = {
        {"", {"BYTES", "TABLE", "NOW", "OLD"}},
        {"04061", {"BYTES", "TABLE", "NOW"}},
        {"02100", {"OLD"}},
        {"60001", {"BYTES", "TABLE", "NOW"}},  // 2060: the open-ended items stay
        {"79365", {"BYTES", "TABLE", "NOW"}},
        {"0406", {}},  // not a YYDDD date: nothing
        {"030104", {}},
    };
    for (const Case& c : cases) {
        com::Ptr<IQzSymbolicTree> tree = com::create<IQzSymbolicTree>("Halvard.SymbolicTree");
        ASSERT_EQ(reader->attachToTree(tree, u"Engine", com::Bstr(c.active), true), S_OK);
        EXPECT_EQ(test::childNames(test::nodeAt(tree, "Engine")), c.attached) << c.active;
        EXPECT_THAT(test::childNames(test::nodeAt(tree, "ConfigHeaders")),
                    ElementsAre("InterfaceLevel"));
        const com::Variant level = variantOf(&Item::get_NonAddressableData,
                                             test::itemAt(tree, "ConfigHeaders.InterfaceLevel"));
        EXPECT_EQ(com::bstrToAnsi(level.get().bstrVal), "20");
    }
}

TEST_F(QuenfoldWend20Attach, ArrayElements) {
    auto reader =
        read(file20({record("TABLE", "T", "2", "0", "4"), record("BYTES", "R", "3", "0", "6")}));
    for (int round = 0; round < 2; ++round) {
        com::Ptr<IQzSymbolicTree> tree = com::create<IQzSymbolicTree>("Halvard.SymbolicTree");
        ASSERT_EQ(reader->attachToTree(tree, u"ConfigFile", nullptr, false), S_OK);
        com::Ptr<Item> table = test::itemAt(tree, "ConfigFile.TABLE.TABLE_element");
        com::Ptr<Item> bytes = test::itemAt(tree, "ConfigFile.BYTES.BYTES_element");
        ASSERT_TRUE(table && bytes);
        EXPECT_EQ(variantOf(&Item::get_Size, table).get().lVal, 4) << round;
        EXPECT_EQ(variantOf(&Item::get_Size, bytes).get().lVal, 1) << round;
        EXPECT_EQ(variantOf(&Item::get_AddressingOffset, table).get().lVal, 0);
    }
}

}  // namespace
}  // namespace config
