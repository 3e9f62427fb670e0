// The format 3.8 reader: checksum, header section, data records with their enumerations and
// axes, the version and description read from the header, the file check, and attaching.
#include "config_file_wend38.h"

#include <gmock/gmock.h>

#include "com/activation.h"
#include "config/quenfold_messages.h"
#include "config/vocabulary.h"
#include "reader_fixtures.h"

namespace config {
namespace {

using test::file38;
using test::headers38;
using test::memoryStream;
using test::QuenfoldTest;
using test::raisedBy;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using Item = IQzSymbolicData;

// name, letter, name table, size, related axes, versions and the rest.
std::string record(const std::string& name, char letter, const std::string& nameTable = "1",
                   const std::string& size = "2", const std::string& axes = "0",
                   const std::string& activation = "V1", const std::string& tail = "V9;c") {
    // With the defaults, record("SPEED", 'N') gives
    // "SPEED,rpm,1,0,0,N,0,2,0,U,1,0,u,u,0,0,1,V1,V9;c". The tail opens with the last active
    // version; an enumeration list may follow after a comma, and the comment starts at ';'.
    // Related axes are name table numbers joined by ':'.
    return name + ",rpm," + nameTable + ",0,0," + letter + ",0," + size + ",0,U,1,0,u,u,0," + axes +
           ",1," + activation + "," + tail;
}

using QuenfoldWend38 = test::ReaderTest<CConfigFileWend38>;

TEST_F(QuenfoldWend38, ReadsHeadersAndRecords) {
    auto reader = read(file38({record("SPEED", 'N'), record("TABLE", 'T')}));
    // A null stream with false asks for the value kept from the read that has just finished.
    EXPECT_EQ(reader->fileVersion(nullptr, false).ansi(), "CAL-07");
    EXPECT_EQ(reader->fileDescription(nullptr, false).ansi(), "Test engine file");
    EXPECT_THAT(names(*reader), ElementsAre("SPEED", "TABLE"));

    const auto& headers = reader->headers();
    EXPECT_EQ(headers.size(), 15u);
    // ModulePN is converted to an unsigned number while the header is read; MarketID below stays
    // text.
    const com::Variant& pn = headers.at(u"ModulePN");
    EXPECT_EQ(pn.vt(), VT_UI4);
    EXPECT_EQ(pn.get().ulVal, 4711u);
    EXPECT_EQ(headers.at(u"MarketID").vt(), VT_BSTR);
}

TEST_F(QuenfoldWend38, HeaderValues) {
    std::vector<std::string> headers = headers38();
    // The indexes 4 and 5 depend on the order of the lines in headers38(), so a change to that
    // order moves these replacements to other headers.
    headers[4] = "ModulePN=not a number";  // a number record that is none holds 0
    headers[5] = "MarketID= EU ";          // texts keep their blanks
    headers.push_back("Extra=A=B=C");      // the name ends at the first '='
    auto reader = read(file38({}, headers));
    EXPECT_EQ(reader->headers().at(u"ModulePN").get().ulVal, 0u);
    EXPECT_EQ(com::bstrToAnsi(reader->headers().at(u"MarketID").get().bstrVal), " EU ");
    EXPECT_EQ(com::bstrToAnsi(reader->headers().at(u"Extra").get().bstrVal), "A=B=C");
    EXPECT_TRUE(reader->items().empty());  // a file ending after [Data Records] is valid
}

TEST_F(QuenfoldWend38, ChecksumLine) {
    // Cutting four characters removes the checksum digits but keeps the line end, so each case
    // below puts its own text in as the complete first line.
    const std::string body = file38({record("SPEED", 'N')}).substr(4);
    struct Case {
        std::string first;
        bool accepted;
    } const cases[] = {
        {"12GZ", false},  // read as 0x12, which does not match (after every record)
        {"123", false},  {"12345", false}, {"GZ12", false}, {"", false},
    };
    // A malformed checksum line and a well-formed one with the wrong sum are both reported as "Bad
    // CRC", so one expectation covers every case.
    for (const Case& c : cases) {
        const test::Raised raised = failure(c.first + body);
        EXPECT_EQ(raised.hr, E_INVALIDARG) << c.first;
        EXPECT_THAT(raised.chain, HasSubstr("Bad CRC")) << c.first;
    }
    // "12GZ" reads as 0x12: a file whose lines sum to exactly that is good.
    std::vector<std::string> headers = headers38();
    uint16_t prefix = 0;
    // The checksum runs from line to line, each call starting from the previous result, and takes
    // in the text without line ends. [Data Records] is held back because the padding header must
    // be summed before it.
    for (const std::string& line : test::lines38({}, headers))
        if (line != "[Data Records]") prefix = util::TextChecksum16(prefix, line.c_str(), 0, 1);
    // Tries Pad=0, Pad=1 and so on until the whole file sums to 0x0012. The two nested calls add
    // the padding first and the section line second, the order in which they stand in the finished
    // file.
    for (int n = 0;; ++n) {
        const std::string pad = "Pad=" + std::to_string(n);
        const uint16_t sum = util::TextChecksum16(util::TextChecksum16(prefix, pad.c_str(), 0, 1),
                                                  "[Data Records]", 0, 1);
        if (sum != 0x0012) continue;
        headers.push_back(pad);
        break;
    }
    // The text is joined by hand because file38 would write the computed sum in place of "12GZ".
    // The 15 standard headers and the padding line make 16.
    EXPECT_EQ(read("12GZ\r\n" + test::joined(test::lines38({}, headers)))->headers().size(), 16u);

    // "12GZ" is a well-formed line: the sum is compared only after every record was read, so
    // a bad record is found first.
    const test::Raised badRecord =
        failure("12GZ" + file38({record("SPEED", 'N'), "BAD"}).substr(4));
    EXPECT_THAT(badRecord.chain, HasSubstr("Unable to read ConfigItem"));
    EXPECT_THAT(badRecord.chain, Not(HasSubstr("Bad CRC")));
}

TEST_F(QuenfoldWend38, BadHeaderSections) {
    std::vector<std::string> duplicate = headers38();
    duplicate.push_back("ModuleID=M2");
    std::vector<std::string> missing = headers38();
    // Position 6 must remain InterfaceLevel in headers38(), or the message expected below names
    // the wrong record.
    missing.erase(missing.begin() + 6);  // InterfaceLevel
    std::vector<std::string> noValue = headers38();
    noValue.push_back("Empty=");
    struct Case {
        std::string text;
        const char* error;
    } const cases[] = {
        {file38({}, duplicate),
         "Duplicate Header Record found : RecordName - ModuleID, LineNumber - 18"},
        {file38({}, missing), "Required Header Record not found : RecordName - InterfaceLevel"},
        {file38({}, noValue), "Invalid Header Record found : Line - Empty=, LineNumber - 18"},
        {file38({}, {}), "No header records found in [Header Records] section : LineNumber - 3"},
        {"0000\r\n[Header]\r\n", "[Header Records] section not found"},
        {"0000\r\n[Header Records]\r\nA=B\r\n", "[Data Records] section not found"},
    };
    for (const Case& c : cases) {
        const test::Raised raised = failure(c.text);
        EXPECT_EQ(raised.hr, E_INVALIDARG) << c.error;
        EXPECT_THAT(raised.chain, HasSubstr(c.error));
    }
}

TEST_F(QuenfoldWend38, LinesLongerThan511AreRefused) {
    // The default record is 43 characters long; one ';' and 467 times 'x' bring it to 511. The
    // filling stands behind the first ';', so it lengthens the comment and leaves the other fields
    // as they were.
    const std::string longest =
        record("P", 'N') + ";" + std::string(511 - record("P", 'N').size() - 1, 'x');
    // Guards the arithmetic above: at any other length the two checks below would miss the limit.
    ASSERT_EQ(longest.size(), 511u);
    EXPECT_EQ(read(file38({longest}))->items().size(), 1u);

    const test::Raised raised = failure(file38({longest + "x"}));
    EXPECT_EQ(raised.hr, E_INVALIDARG);
    EXPECT_THAT(raised.chain, HasSubstr("Invalid record length : Line - P,rpm"));
    EXPECT_THAT(raised.chain,
                HasSubstr(", LineNumber - 19, Actual Length - 512, Expected Length - 511"));
}

TEST_F(QuenfoldWend38, EnumerationsOverSeveralRecords) {
    auto reader = read(file38({
        record("MODE", 'S', "1", "1", "0", "V1", "V9,A=1:B=2:C=3;c"),
        record("MODE", 'S', "1", "1", "0", "V1", "V9,D=4:E=5:F=6;c"),
        record("MODE", 'S', "1", "1", "0", "V1", "V9,G=7:H=8:I=9;c"),
        record("GEAR", 'S', "1", "1", "0", "V1", "V9,1=a:2=b:3=c:4=d:5=e:6=f:7=g:8=h:9=i:10=j;c"),
        record("LEVEL", 'S', "1", "1", "0", "V1", "V9,LOW::HIGH=2:;c"),
        record("LEVEL", 'N'),
    }));
    // Successive S records of one name become a single item, so three MODE lines give one entry.
    // LEVEL appears twice because its second record has the letter N and starts an item of its
    // own.
    ASSERT_THAT(names(*reader), ElementsAre("MODE", "GEAR", "LEVEL", "LEVEL"));
    // Nine pairs from three records are all kept, in file order: the limit of 8 seen with GEAR
    // applies to one record and not to the finished table.
    EXPECT_THAT(test::enumerationPairs(reader->items()[0]),
                ElementsAre("A=1", "B=2", "C=3", "D=4", "E=5", "F=6", "G=7", "H=8", "I=9"));
    EXPECT_THAT(test::enumerationPairs(reader->items()[1]),  // at most 8 pairs of one record
                ElementsAre("1=a", "2=b", "3=c", "4=d", "5=e", "6=f", "7=g", "8=h"));
    // Empty pieces hold no pair, a piece without '=' is a name with an empty value; the table
    // is cut although the next record of the same name is no enumeration.
    EXPECT_THAT(test::enumerationPairs(reader->items()[2]), ElementsAre("LOW=", "HIGH=2"));
}

TEST_F(QuenfoldWend38, AnEnumerationStopsAt64Entries) {
    std::vector<std::string> records;
    for (int r = 0; r < 9; ++r) {
        std::string list;
        // Record r holds the names r*8 to r*8+7, so the last of the nine ends at 71. Eight pairs
        // stay within the limit for one record, which leaves the table's limit as the one being
        // reached.
        for (int p = 0; p < 8; ++p) list += (p ? ":" : "") + std::to_string(r * 8 + p) + "=v";
        records.push_back(record("BIG", 'S', "1", "1", "0", "V1", "V9," + list + ";c"));
    }
    auto reader = read(file38(records));
    ASSERT_EQ(reader->items().size(), 1u);
    const std::vector<std::string> table = test::enumerationPairs(reader->items()[0]);
    // 72 pairs are offered and the first 64 stay, the contents of the first eight records. The
    // ninth record is dropped without an error and without starting a second item.
    ASSERT_EQ(table.size(), 64u);
    EXPECT_EQ(table.back(), "63=v");
}

TEST_F(QuenfoldWend38, EveryReadingStartsItsOwnEnumeration) {
    // One reader serves both rounds on purpose: with a new one each time, nothing could be carried
    // over from the first reading.
    CConfigFileWend38 reader;
    for (const char* list : {"A=1:B=2", "C=3"}) {
        com::Ptr<IStream> stream = memoryStream(
            file38({record("MODE", 'S', "1", "1", "0", "V1", std::string("V9,") + list + ";c")}));
        ASSERT_EQ(reader.readConfigFile(stream, kGroup, messages_.as<IQzMsgManager>()), S_OK);
    }
    // The second reading replaces the items of the first. Both files use the name MODE, so an
    // enumeration left open would have continued as A=1, B=2, C=3.
    ASSERT_EQ(reader.items().size(), 1u);
    EXPECT_THAT(test::enumerationPairs(reader.items()[0]), ElementsAre("C=3"));
}

TEST_F(QuenfoldWend38, AnIntegerOfSizeZeroIsDroppedWithAWarning) {
    auto reader = read(file38({record("EMPTY", 'N', "1", "0"), record("NEXT", 'N')}));
    // Dropping the item does not stop the reading: the record after it is still taken.
    EXPECT_THAT(names(*reader), ElementsAre("NEXT"));
    ASSERT_TRUE(messages_->lastDiagnostic);
    const test::RecordingDiagnosticMsg& message = *messages_->lastDiagnostic;
    EXPECT_EQ(message.identifier, MSG_DIAG_INVALID_SYM_DATA);
    EXPECT_EQ(message.group, kGroup);
    EXPECT_EQ(message.originator, 11);
    EXPECT_EQ(message.requestType, MSGREQ_INFORMATION);
    EXPECT_EQ(message.severity, MSGSEV_WARNING);
    EXPECT_EQ(message.functionSignature, "Reading Configuration File");
    // The whole text is compared, spelling and spacing included, so a change to the reader's
    // message has to be made here too.
    EXPECT_EQ(message.programmerText,
              "Invalid symbolic data in configuraion file.Invalid parameter size specified in the "
              "configuration file for EMPTY");
    // Other letters of size 0 stay.
    EXPECT_EQ(read(file38({record("TABLE", 'T', "1", "0")}))->items().size(), 1u);
}

TEST_F(QuenfoldWend38, TablesAreLinkedToTheirAxes) {
    auto reader = read(file38({
        record("X_AXIS", 'X', "10"),
        record("Y_AXIS", 'Y', "11", "2", "10"),
        record("MAP", 'Z', "12", "2", "10:11"),
        record("HALF", 'Z', "13", "2", "10:99"),  // only the x axis is known
        record("NONE", 'Z', "14", "2", "0"),
        record("LOST", 'Z', "15", "2", "98:99"),
    }));
    const auto& items = reader->items();
    // Axes are found by the name table number in the third field and not by name: Y_AXIS relates
    // to 10, the number of X_AXIS.
    EXPECT_THAT(test::relatedAxesOf(items[1]), ElementsAre("X_AXIS"));
    // The order of the list matters: "10:11" puts the x axis in the first place and the y axis in
    // the second.
    EXPECT_THAT(test::relatedAxesOf(items[2]), ElementsAre("X_AXIS", "Y_AXIS"));
    // A missing second axis keeps its place as "(none)", so the position still tells x from y.
    EXPECT_THAT(test::relatedAxesOf(items[3]), ElementsAre("X_AXIS", "(none)"));
    EXPECT_TRUE(test::relatedAxesOf(items[4]).empty());
    // When neither number is found, the item has no axis list at all, the same result as for "0",
    // and not two empty places. The format 2.0 reader differs: there a table without axes has two
    // "(none)" places.
    EXPECT_TRUE(test::relatedAxesOf(items[5]).empty());
    EXPECT_TRUE(test::relatedAxesOf(items[0]).empty());
}

TEST_F(QuenfoldWend38, AnAxisThatLeadsBackCountsAsNotFound) {
    // An item naming itself, or a table its own axis, would hold its items in a ring of
    // references (a leak under the sanitizer): the link that would close the ring is left out.
    // Any other axis serves, whatever its letter.
    auto reader = read(file38({
        record("X_AXIS", 'X', "10"),
        record("SELF", 'Y', "20", "2", "20"),
        record("RING", 'Z', "21", "2", "21:22"),
        record("BACK", 'Y', "22", "2", "21"),
        record("SWAPPED", 'Z', "23", "2", "22:10"),
        record("ON_Y", 'Y', "24", "2", "25"),
        record("Y_AXIS", 'Y', "25", "2", "10"),
    }));
    const auto& items = reader->items();
    EXPECT_TRUE(test::relatedAxesOf(items[1]).empty());
    // In "21:22" the first number is RING itself and is left out, while 22 is linked to BACK.
    EXPECT_THAT(test::relatedAxesOf(items[2]), ElementsAre("(none)", "BACK"));
    // BACK names 21, but RING already holds BACK, so this second link would close the ring and is
    // the one left out.
    EXPECT_TRUE(test::relatedAxesOf(items[3]).empty());
    // A Y item in first place and an X item in second are both accepted, because the letters are
    // not compared with the positions.
    EXPECT_THAT(test::relatedAxesOf(items[4]), ElementsAre("BACK", "X_AXIS"));
    // Y_AXIS stands after ON_Y in the file, so an axis may be named before its own record appears.
    // The chain goes on from Y_AXIS to X_AXIS, which is allowed because it does not return.
    EXPECT_THAT(test::relatedAxesOf(items[5]), ElementsAre("Y_AXIS"));
    EXPECT_THAT(test::relatedAxesOf(items[6]), ElementsAre("X_AXIS"));
}

TEST_F(QuenfoldWend38, VersionAndDescriptionFromTheHeaderOnly) {
    CConfigFileWend38 reader;
    // The single data line does not have the form of a record, yet both calls below succeed, since
    // they need no more than the header section.
    com::Ptr<IStream> stream = memoryStream(file38({"NOT A RECORD"}));
    com::Bstr version, description;
    EXPECT_EQ(reader.readRootVersion(stream, version), S_OK);
    // Reading the version moves the stream, and the description has to be looked for from the
    // start again.
    stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    EXPECT_EQ(reader.readRootDescription(stream, description), S_OK);
    EXPECT_EQ(version.ansi(), "CAL-07");
    EXPECT_EQ(description.ansi(), "Test engine file");
    EXPECT_TRUE(reader.fileVersion(nullptr, false).empty());  // nothing stored
}

TEST_F(QuenfoldWend38, VerifyFile) {
    const std::string good = file38({record("SPEED", 'N')});
    struct Case {
        std::string text;
        const char* version;
        const char* error;  // null: passes
    } const cases[] = {
        {good, "CAL-07", nullptr},
        {good, "CAL-7", "The file versions does not match"},
        {"0000" + good.substr(4), "CAL-07", "Bad CRC File"},
    };
    // Each case gets a new reader and stream, so no position or stored value passes to the next.
    // "CAL-7" fails against "CAL-07" because versions must agree as text, with no allowance for
    // leading zeros.
    for (const Case& c : cases) {
        CConfigFileWend38 reader;
        com::Ptr<IStream> stream = memoryStream(c.text);
        const test::Raised raised = raisedBy([&] {
            EXPECT_EQ(reader.verifyFile(com::Bstr("file.kzf"), com::Bstr(c.version), stream), S_OK);
        });
        if (!c.error) {
            EXPECT_EQ(raised.hr, S_OK) << raised.chain;
            continue;
        }
        EXPECT_EQ(raised.hr, E_INVALIDARG);
        EXPECT_THAT(raised.chain, HasSubstr(c.error));
    }
    CConfigFileWend38 reader;
    com::Ptr<IStream> stream = memoryStream(good);
    // The stream and the version are good here; the null file name alone causes the error.
    EXPECT_THAT(raisedBy([&] { reader.verifyFile(nullptr, com::Bstr("CAL-07"), stream); }).chain,
                HasSubstr("Unable to read the file"));
}

class QuenfoldWend38Attach : public QuenfoldWend38 {
  protected:
    // The framework builds a new fixture for each test, so this tree starts empty. Tests that
    // attach more than once create further trees themselves.
    com::Ptr<IQzSymbolicTree> tree_ = com::create<IQzSymbolicTree>("Halvard.SymbolicTree");
};

TEST_F(QuenfoldWend38Attach, HeadersAndParametersInReverseOrder) {
    auto reader = read(file38({record("FIRST", 'N'), record("SECOND", 'N'), record("THIRD", 'N')}));
    // A null active version means no filtering: every parameter is attached.
    ASSERT_EQ(reader->attachToTree(tree_, u"ConfigFile", nullptr, false), S_OK);

    EXPECT_THAT(test::childNames(test::nodeAt(tree_, "ConfigFile")),
                ElementsAre("THIRD", "SECOND", "FIRST"));
    // The headers go under a node of their own beside the group named in the call, not inside it.
    const std::vector<std::string> headers = test::childNames(test::nodeAt(tree_, "ConfigHeaders"));
    ASSERT_EQ(headers.size(), 15u);
    EXPECT_EQ(headers.front(), "StartBootLoaderVersion");  // the map's last name comes first
    EXPECT_EQ(headers.back(), "AddressLength");

    com::Ptr<Item> group = test::itemAt(tree_, "ConfigHeaders");
    uint8_t type = 0;
    group->get_ConfigFileType(&type);
    EXPECT_EQ(type, 0x13);
    com::Ptr<Item> pn = test::itemAt(tree_, "ConfigHeaders.ModulePN");
    // The number keeps its type on the way from the header map to the tree, so it is read as ulVal
    // and not as text.
    EXPECT_EQ(variantOf(&Item::get_NonAddressableData, pn).get().ulVal, 4711u);
}

TEST_F(QuenfoldWend38Attach, TheActiveVersionFiltersParametersButNotElements) {
    auto reader = read(file38({
        record("EARLY", 'N', "1", "2", "0", "A", "C;c"),
        record("NOW", 'N', "1", "2", "0", "B", "D;c"),
        record("LATER", 'T', "1", "4", "0", "C", "D;c"),
    }));
    // Both ends of the active range count: with "C", EARLY (A to C) is still in and LATER (C to D)
    // is already in.
    ASSERT_EQ(reader->attachToTree(tree_, u"Engine", com::Bstr("C"), false), S_OK);
    EXPECT_THAT(test::childNames(test::nodeAt(tree_, "Engine")),
                ElementsAre("LATER", "NOW", "EARLY"));

    com::Ptr<IQzSymbolicTree> other = com::create<IQzSymbolicTree>("Halvard.SymbolicTree");
    // With "B", LATER is left out because it starts at C, while NOW, which starts at exactly B,
    // stays.
    ASSERT_EQ(reader->attachToTree(other, u"Engine", com::Bstr("B"), false), S_OK);
    EXPECT_THAT(test::childNames(test::nodeAt(other, "Engine")), ElementsAre("NOW", "EARLY"));
    // The array left out still gave its size to an element node.
    EXPECT_EQ(variantOf(&Item::get_Size, reader->items()[2]).vt(), VT_NULL);
}

TEST_F(QuenfoldWend38Attach, ArrayElementsInEveryTree) {
    auto reader = read(file38({record("BYTES", 'B', "1", "6"), record("TABLE", 'T', "2", "4")}));
    // Attaching takes the size away from the T item and gives it to its element node. The second
    // round therefore starts with a TABLE that has no size, and its element must still report 4.
    for (int round = 0; round < 2; ++round) {
        com::Ptr<IQzSymbolicTree> tree = com::create<IQzSymbolicTree>("Halvard.SymbolicTree");
        ASSERT_EQ(reader->attachToTree(tree, u"ConfigFile", nullptr, false), S_OK);
        com::Ptr<Item> bytes = test::itemAt(tree, "ConfigFile.BYTES.BYTES_element");
        com::Ptr<Item> table = test::itemAt(tree, "ConfigFile.TABLE.TABLE_element");
        ASSERT_TRUE(bytes && table) << round;
        // The two letters differ: the element of a B item has size 1 and the item keeps its 6,
        // while the element of a T item takes over the full 4.
        EXPECT_EQ(variantOf(&Item::get_Size, bytes).get().lVal, 1) << round;
        EXPECT_EQ(variantOf(&Item::get_Size, table).get().lVal, 4) << round;
        // 4294967295 is 2^32 - 1, the largest unsigned value that fits the element's 4 bytes.
        EXPECT_EQ(variantOf(&Item::get_UpperBound, table).get().dblVal, 4294967295.0) << round;
        EXPECT_EQ(variantOf(&Item::get_Size, test::itemAt(tree, "ConfigFile.TABLE")).vt(), VT_NULL);
        EXPECT_EQ(variantOf(&Item::get_Size, test::itemAt(tree, "ConfigFile.BYTES")).get().lVal, 6);
        tagQzSymbolicType type{};
        table->get_Type(&type);
        EXPECT_EQ(type, tagQzSymbolicType::SymInteger);
    }
}

TEST_F(QuenfoldWend38Attach, ExtraItemsComeAfterTheFilesOwn) {
    auto reader = read(file38({record("OWN", 'N')}));
    com::Ptr<IQzSymbolicData> extra;
    CreateSymbolicData(com::Bstr("EXTRA"), tagQzSymbolicType::SymInteger, extra.put());
    // Extra items are kept in a list apart from items() and must be added before attachToTree,
    // which places both lists in the tree.
    reader->extraItems().push_back(extra);
    ASSERT_EQ(reader->attachToTree(tree_, u"ConfigFile", nullptr, false), S_OK);
    // Children are listed in reverse order of attaching, so EXTRA in front means it was attached
    // after OWN.
    EXPECT_THAT(test::childNames(test::nodeAt(tree_, "ConfigFile")), ElementsAre("EXTRA", "OWN"));
}

}  // namespace
}  // namespace config
