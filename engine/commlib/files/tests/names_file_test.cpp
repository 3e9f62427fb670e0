// The names file: header keys, section recognition, the order rules of the index, each kind
// of lookup, the checksum and the token file check; on files the tests write.
#include "commlib/names_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "files_fixture.h"
#include "stub_sources.h"
#include "tvldata/text_files.h"
#include "tvldata/writer.h"

namespace {

using commlib_files_test::FilesTest;
using commlib_files_test::nameOf;
using commlib_files_test::str;
using Strings = std::vector<std::string>;
using tvldata::NamesText;

NamesText header() {
    NamesText n;
    n.key("Filename", "names_en.txt").key("FormatVersion", "1.0");
    return n;
}

class CommlibTextNamesFile : public FilesTest {
  protected:
    std::string path() const { return (dir_ / "names_en.txt").string(); }
    // Writes to the same path each time, so a second open() in a test replaces the text under a
    // reader that is still alive.
    std::unique_ptr<tvlNamesFile> open(const std::string& file) {
        put("names_en.txt", file);
        return std::make_unique<tvlNamesFile>(str(path()));
    }
};

TEST_F(CommlibTextNamesFile, ReadsTheHeaderKeys) {
    auto f = open(header()
                      .raw("; leading comment")
                      .raw("")
                      .key("Lang", "12")  // a leading part of a key name counts as it
                      .key("FileVersion", "300")
                      .key("MinTokenFileVer", "4")
                      .key("LastModDate", "3/14/2004")
                      .key("Colour", "blue")  // unknown keys are passed over
                      .raw("7, \"a row outside any section\"")
                      .file());
    ASSERT_EQ(f->status(), TVL_NO_ERROR);
    const tvlTextFileInfo& info = f->fileInfo();
    EXPECT_STREQ(info.fileName.at(0), "names_en.txt");
    EXPECT_EQ(info.language, 12);
    EXPECT_EQ(info.fileVersion, 300);
    EXPECT_EQ(info.minTokenFileVersion, 4);
    EXPECT_EQ(info.lastModDate.year, 2004);
    EXPECT_EQ(info.formatVersion, tvlVersion(1, 0));
    // Six bits for the six known keys. The unknown key Colour and the row before the first section
    // leave no trace.
    EXPECT_EQ(info.flags, 0x1 | 0x4 | 0x200 | 0x400 | 0x800 | 0x4000);
    EXPECT_TRUE(reports_.take().empty());
}

// Files refused at construction, with what they report; each answers no name afterwards.
TEST_F(CommlibTextNamesFile, RefusesBrokenFiles) {
    const std::string p = path();
    const struct {
        const char* what;
        std::string file;
        TVLStatus status;
        Strings reports;
    } rows[] = {
        {"key without value",
         NamesText().key("FormatVersion", "1.0").raw("Filename").file(), TVL_FILE_FMT,
         {p + ": 3: Syntax error"}},
        {"key with = and a comment: an empty value",
         NamesText().raw("Filename = ;").key("FormatVersion", "1.0").file(), TVL_FILE_FMT,
         {p + ": Parameter 'Filename=' does not match file name"}},
        {"another file's name", NamesText().key("Filename", "NAMES_EN.TXT").file(), TVL_FILE_FMT,
         {p + ": Parameter 'Filename=NAMES_EN.TXT' does not match file name"}},
        {"format 1.1",
         NamesText().key("Filename", "names_en.txt").key("FormatVersion", "1.1").file(),
         TVL_FILE_FMT, {p + ": Unsupported names file format [1.1]"}},
        {"no format", NamesText().key("Filename", "names_en.txt").file(), TVL_FILE_FMT,
         {p + ": Unsupported names file format [0.0]"}},
        {"broken row", header().section("Units").raw("7, \"km\" x").file(), TVL_FILE_FMT,
         {"Syntax error in names file", p + ": 5: Syntax error"}},
        {"descending keys", header().section("Units").row(5, "a").row(3, "b").file(),
         TVL_FILE_FMT, {p + ": 6: Record out of order"}},
        {"a key again after another",
         header().section("Arrays").row(3, "a").row(5, "b").row(3, 1, "c").file(), TVL_FILE_FMT,
         {p + ": 7: Record out of order"}},
        {"open quote on the last line",
         header().section("Units").file() + "7, \"km", TVL_FILE_FMT,
         {"Syntax error in names file", p + ": 5: Syntax error"}},
        {"checksum", header().section("Units").row(7, "km").file() + "\r\n8, \"mi\"\r\n",
         TVL_FILE_CRC, {p + ": Failed CRC check"}},
        {"no checksum line", "", TVL_FILE_FMT, {"File CRC missing: " + p}},
    };
    for (const auto& r : rows) {
        auto f = open(r.file);
        EXPECT_EQ(f->status(), r.status) << r.what;
        EXPECT_EQ(reports_.take(), r.reports) << r.what;
        // Unit 7 is present in some of these files, yet a refused file must not answer from what
        // it had already indexed.
        EXPECT_EQ(nameOf(f->getUnitsAbbrev(7)), "<none>") << r.what;
        // The failure was reported at opening; lookups afterwards stay silent.
        EXPECT_TRUE(reports_.take().empty()) << r.what;
    }
    // One changed character breaks the checksum.
    std::string file = header().section("Units").row(7, "km").file();
    // Replaces the first letter in place. Length and line structure stay the same, so nothing but
    // the checksum can notice.
    file[file.find("km")] = 'K';
    EXPECT_EQ(open(file)->status(), TVL_FILE_CRC);
}

TEST_F(CommlibTextNamesFile, RecognisesSectionsByTheirLeadingCharacters) {
    // UnitsFamily also begins with Units, so the longer name has to be recognised first or its
    // rows would land among the units. Blanks around a name do not count, and SetsExtra is taken
    // as Sets.
    auto f = open(header()
                      .section("UnitsFamily")
                      .row(1, "Pressure")
                      .section(" Units ")
                      .row(1, "kPa", "kilopascal")
                      .section("SetsExtra")
                      .row(2, "Gears")
                      .section("J1587MIDs")
                      .row(128, "Engine")
                      .section("Colours")  // named nothing: its rows are read over
                      .row(1, "red")
                      .row(0, "out of order would fail")
                      .section("Languages")
                      .row(9, "English")
                      .section("Maps")
                      .row(2, "Fuel map")
                      .section("Adapters")
                      .row(4, "Bench adapter")
                      .section("DeviceProtocols")
                      .row(2, "J1708")
                      .section("DetectRules")
                      .row(3, "By address")
                      .file());
    ASSERT_EQ(f->status(), TVL_NO_ERROR);
    // Key 1 exists in both sections with different texts, so a mix-up of the two would show in
    // this line or the next.
    EXPECT_EQ(nameOf(f->getUnitsFamilyName(1)), "Pressure");
    EXPECT_EQ(nameOf(f->getUnitsAbbrev(1)), "kPa");
    EXPECT_EQ(nameOf(f->getUnitsName(1)), "kilopascal");
    EXPECT_EQ(nameOf(f->getSetName(2)), "Gears");
    EXPECT_EQ(nameOf(f->getJ1587MIDName(128)), "Engine");
    EXPECT_EQ(nameOf(f->getLanguageName(9)), "English");
    EXPECT_EQ(nameOf(f->getMapName(2)), "Fuel map");
    // The constant's number is the row's key: TVL_DLA_TESK finds row 4, and TVL_PROT_J1708 below
    // finds row 2.
    EXPECT_EQ(nameOf(f->getAdapterName(TVL_DLA_TESK)), "Bench adapter");
    EXPECT_EQ(nameOf(f->getDevProtName(TVL_PROT_J1708)), "J1708");
    EXPECT_EQ(nameOf(f->getDetectRuleName(3)), "By address");
    EXPECT_TRUE(reports_.take().empty());
}

TEST_F(CommlibTextNamesFile, ScansRowsByQualifier) {
    // The row for qualifier 1 stands first on purpose: a scan that took the first row of token
    // 1000 without looking at its qualifier would answer "only for 1".
    auto f = open(header()
                      .section("Tokens")
                      .row(1000, 1, "only for 1")
                      .row(1000, "plain")
                      .row(1000, 0, "zero")
                      .row(1000, 2, "for 2")
                      .row(1000, 3, "for 3")
                      .row(1001, "next token")
                      .section("Arrays")
                      .row(5, "Log")
                      .row(5, 7, "Log of 7")
                      .section("Usages")
                      .row(1, "Service")
                      .section("Features")
                      .row(4, "Cruise")
                      .file());
    ASSERT_EQ(f->status(), TVL_NO_ERROR);
    // For a qualifier other than 0 the scan goes on after a match, so a later special row
    // overrides the plain one. With 2 it meets "plain", passes "zero", then takes "for 2"; "for 3"
    // does not match. With 0 it stops at the first match.
    const struct {
        uint32_t token;
        uint16_t qualifier;
        const char* name;
    } tokens[] = {
        {1000, 0, "plain"},       // the first plain or 0 row
        {1000, 2, "for 2"},       // the last plain or 2 row
        {1000, 3, "for 3"},
        {1000, 9, "plain"},       // a plain row matches any qualifier
        {1001, 0, "next token"},
        {999, 0, "<none>"},       // below the first index entry
        {1002, 0, "<none>"},
    };
    for (const auto& t : tokens)
        EXPECT_EQ(nameOf(f->getTokenName(t.token, t.qualifier)), t.name)
            << t.token << "/" << t.qualifier;
    // Arrays follow the same rule: the plain row serves qualifier 0, and the later row for 7
    // replaces it when 7 is asked for.
    EXPECT_EQ(nameOf(f->getArrayName(5, 0)), "Log");
    EXPECT_EQ(nameOf(f->getArrayName(5, 7)), "Log of 7");
    EXPECT_EQ(nameOf(f->getArrayName(6, 0)), "<none>");
    EXPECT_EQ(nameOf(f->getUsageName(1, 0)), "Service");
    EXPECT_EQ(nameOf(f->getFeatureName(4, 0)), "Cruise");
    // Names that were not found are a normal answer and leave no report.
    EXPECT_TRUE(reports_.take().empty());
}

// Only every tenth distinct token is indexed, so only those are checked for order, and a
// token between them is found from the nearest lower entry.
TEST_F(CommlibTextNamesFile, IndexesEveryTenthToken) {
    NamesText n = header();
    n.section("Tokens");
    // Keys 10 to 250 in steps of 10. The first, eleventh and twenty-first are indexed: 10, 110 and
    // 210.
    for (long t = 1; t <= 25; ++t) n.row(t * 10, "T" + std::to_string(t * 10));
    // This is the twenty-sixth distinct key; the next to be indexed would be the thirty-first. It
    // therefore passes unchecked.
    n.row(15, "out of order, not indexed");
    auto f = open(n.file());
    ASSERT_EQ(f->status(), TVL_NO_ERROR);
    // 20 is reached by reading on from the entry for 10, and 250 from the one for 210. 115 starts
    // at 110 and meets no row of its own.
    EXPECT_EQ(nameOf(f->getTokenName(20, 0)), "T20");
    EXPECT_EQ(nameOf(f->getTokenName(250, 0)), "T250");
    EXPECT_EQ(nameOf(f->getTokenName(115, 0)), "<none>");

    NamesText late = header();
    late.section("Tokens");
    for (long t = 1; t <= 10; ++t) late.row(t * 10, "T");
    late.row(5, "the eleventh distinct key is indexed");
    EXPECT_EQ(open(late.file())->status(), TVL_FILE_FMT);
    EXPECT_EQ(reports_.take(), Strings{path() + ": 15: Record out of order"});
}

TEST_F(CommlibTextNamesFile, AnswersSetsAndUnits) {
    // The blank line inside set 3 must neither end the set nor count as a value.
    auto f = open(header()
                      .section("Sets")
                      .row(3, "Gears")
                      .row(3, 1, "First")
                      .raw("")
                      .row(3, 2, "Second")
                      .row(3, 3, "Third")
                      .row(4, "Empty set")
                      .section("Units")
                      .row(7, "km/h")
                      .row(8, "mi", "miles")
                      .file());
    ASSERT_EQ(f->status(), TVL_NO_ERROR);
    EXPECT_EQ(nameOf(f->getSetCount(3)), "3");
    EXPECT_EQ(nameOf(f->getSetCount(4)), "0");
    EXPECT_EQ(nameOf(f->getSetCount(5)), "<none>");
    EXPECT_EQ(nameOf(f->getSetValueName(3, 2)), "Second");
    EXPECT_EQ(nameOf(f->getSetValueName(3, 4)), "<none>");
    EXPECT_EQ(nameOf(f->getSetValueName(3, 0)), "<none>");  // the name row is no value
    EXPECT_EQ(nameOf(f->getUnitsName(8)), "miles");
    EXPECT_EQ(nameOf(f->getUnitsAbbrev(7)), "km/h");
    EXPECT_TRUE(reports_.take().empty());
    // The abbreviation is the first text of a row and the name the second. Unit 7 exists but has
    // one text, so this is reported, with -1 in place of a line number because a lookup does not
    // count lines.
    EXPECT_EQ(nameOf(f->getUnitsName(7)), "<none>");
    EXPECT_EQ(reports_.take(), Strings{path() + ": -1: Missing second record value"});
    EXPECT_EQ(nameOf(f->getUnitsAbbrev(9)), "<none>");  // no index entry: no message
    EXPECT_TRUE(reports_.take().empty());
}

TEST_F(CommlibTextNamesFile, ReportsAnIndexedLineThatIsNotItsRow) {
    // The rows behind the unit keep the unit's line out of the buffer the reading left.
    NamesText n = header();
    n.section("Units").row(7, "km");
    n.section("Arrays");
    for (long a = 1; a <= 60; ++a) n.row(a, "Array number " + std::to_string(a));
    auto f = open(n.file());
    ASSERT_EQ(f->status(), TVL_NO_ERROR);
    std::string changed = n.file();
    // The new text is seven characters long like the old, so the rows keep their positions. The
    // index still points at this line, but the line now starts with 8 and not with the 7 the index
    // promised.
    changed.replace(changed.find("7, \"km\""), 7, "8, \"km\"");
    put("names_en.txt", changed);
    EXPECT_EQ(nameOf(f->getUnitsAbbrev(7)), "<none>");
    // The lookup notices the wrong key and does not hand out the other unit's text. It is not
    // reported as a checksum failure, since that was tested at opening.
    EXPECT_EQ(reports_.take(), Strings{path() + ": -1: Unable to locate units [7]"});
}

// The end of the text closes an open field as a line end would.
TEST_F(CommlibTextNamesFile, LastLineWithoutLineEnd) {
    // The body comes without its checksum line, so that the checksum can be made over the text
    // including the unfinished last line.
    const std::string body = header().key("Language", "9").section("Units").body();
    const struct {
        const char* last;
        TVLStatus status;
        const char* abbrev;
        uint16_t language;
    } rows[] = {
        {"7, \"km\"", TVL_NO_ERROR, "km", 9},
        {"7, \"km\", \"kilometres\"", TVL_NO_ERROR, "km", 9},
        {"Language = 12", TVL_NO_ERROR, "<none>", 12},
        {"Language", TVL_FILE_FMT, "<none>", 9},  // a key without value
    };
    for (const auto& r : rows) {
        auto f = open(tvldata::checksummedText(body + r.last));
        EXPECT_EQ(f->status(), r.status) << r.last;
        EXPECT_EQ(f->fileInfo().language, r.language) << r.last;
        EXPECT_EQ(nameOf(f->getUnitsAbbrev(7)), r.abbrev) << r.last;
    }
    // One report for all four rows: the three files that end in a complete field must be silent.
    EXPECT_EQ(reports_.take(), Strings{path() + ": 6: Syntax error"});
}

TEST_F(CommlibTextNamesFile, ChecksTheTokenFileVersion) {
    commlib_files_test::StubTokenFile tokens;
    tokens.info.fileName = str("tokens.qzc");
    auto plain = open(header().file());
    EXPECT_EQ(plain->checkTokenSource(tokens), TVL_NO_ERROR);  // no minimum: any token file

    auto f = open(header().key("MinTokenFileVer", "4").file());
    // The minimum is 4, so 3 is too old and 4 just enough. The last row has version 9 but not the
    // flag 0x400 that marks a version as given, so the number does not count and the token file is
    // refused.
    const struct {
        uint16_t flags, version;
        TVLStatus status;
    } rows[] = {{0x400, 3, TVL_FILE_FMT}, {0x400, 4, TVL_NO_ERROR}, {0, 9, TVL_FILE_FMT}};
    for (const auto& r : rows) {
        tokens.info.flags = r.flags;
        tokens.info.fileVersion = r.version;
        EXPECT_EQ(f->checkTokenSource(tokens), r.status) << r.version;
        // The report quotes the number as it stands, so the last row says version 9 although it
        // was not accepted as one.
        EXPECT_EQ(reports_.take(),
                  r.status == TVL_NO_ERROR
                      ? Strings{}
                      : Strings{path() + ": Token file [tokens.qzc] version [" +
                                std::to_string(r.version) + "] too old for names file [4]"});
    }
}

TEST_F(CommlibTextNamesFile, StopsAnIndexPastItsLargestSize) {
    NamesText n = header();
    n.section("Sets");
    // Keys 0 to 65535 make 65536 entries, one more than a 16-bit count can hold. They ascend, so
    // the order rule is not what stops the file.
    for (long s = 0; s <= 0xFFFF; ++s) n.raw(std::to_string(s) + ",\"\"");
    EXPECT_EQ(open(n.file())->status(), TVL_MEM_ERR);
}

// One file answers several threads: each lookup seeks and reads under the file's lock.
TEST_F(CommlibTextNamesFile, LookupsFromThreads) {
    auto f = open(tvldata::namesFile("names_en.txt", 400));
    ASSERT_EQ(f->status(), TVL_NO_ERROR);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    // Thread t takes rows t, t + 4, t + 8 and so on, so the four together cover all 400 rows
    // without overlap while sharing one reader.
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop goes on changing it. The rest may be captured by
        // reference, as the threads are joined before the test ends.
        threads.emplace_back([&, t] {
            for (uint32_t i = uint32_t(t); i < 400; i += 4) {
                // Tokens are three apart: row 0 is 1000, row 1 is 1003, and row 399 is 2197.
                const uint32_t token = 1000 + i * 3;
                if (nameOf(f->getTokenName(token, 0)) != "Parameter number " + std::to_string(token))
                    ++wrong;
                // Asking for a unit between two tokens moves the read position to another section,
                // so a seek by one thread between another's seek and read would give a wrong text.
                // The units repeat after 80.
                if (nameOf(f->getUnitsAbbrev(uint16_t(i % 80))) != "u" + std::to_string(i % 80))
                    ++wrong;
            }
        });
    }
    // All threads must be done before the count is read and the shared reader goes away.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
