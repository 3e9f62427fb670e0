// NAMEMAPKAVO.INI and the name-map exports.
#include "hollen_fixture.h"
#include "win/ini_file.h"

namespace hollen_test {
namespace {

// Follows name maps, pairs of a virtual and an alternative name, between NAMEMAPKAVO.INI and
// memory. ReadNameMapIni turns the file into a record with a count and a linked list, which the
// find and remove calls work on and WriteNameMapIni stores again. The add, remove and lookup
// exports that take plain names go through the file on each call, so the tests can watch their
// effect there. Reader and writer both refuse a map that breaks the rules, and the caller frees
// the records and strings handed out.
class NameMap : public HollenTest {
  protected:
    fs::path file() const { return win::windowsDirectory() / "NAMEMAPKAVO.INI"; }
    std::string altFor(const char* virtName) {
        char* alt = nullptr;
        // A return of 0 means that no name was found, and alt is then neither read nor freed. On
        // success the string belongs to the caller, so it is copied before the free.
        if (!GetAltNameForVirtName(virtName, &alt)) return "<none>";
        std::string result = alt;
        std::free(alt);
        return result;
    }
};

TEST_F(NameMap, RoundTripFromFixture) {
    installFixture("namemap.ini", "NAMEMAPKAVO.INI");
    TNameMapIni* record = nullptr;
    ASSERT_EQ(ReadNameMapIni(&record), 1);
    EXPECT_EQ(record->version, 1);
    EXPECT_EQ(record->count, 2);
    // Writing the record and reading it again makes the lookups below check the writer's output,
    // not just the fixture.
    ASSERT_EQ(WriteNameMapIni(record), 1);
    FreeNameMapIni(record);

    record = nullptr;
    ASSERT_EQ(ReadNameMapIni(&record), 1);
    TNameMap* found = nullptr;
    // Both lookups ignore case; the name is given here in another case than the usual KNET_
    // prefix.
    ASSERT_EQ(FindVirtNameMap(record->maps, "knet_10.0.0.5", &found), 1);
    EXPECT_STREQ(found->altName, "Bay 3");
    ASSERT_EQ(FindAltNameMap(record->maps, "BENCH LEFT", &found), 1);
    EXPECT_STREQ(found->virtName, "KUSB_000000042");
    TNameMap* unchanged = found;
    // A failed search returns 0 and leaves the caller's pointer as it was.
    EXPECT_EQ(FindAltNameMap(record->maps, "nobody", &unchanged), 0);
    EXPECT_EQ(unchanged, found);

    // Removal only unlinks the entry: the count drops to 1, next is cleared and the entry itself
    // stays valid. It then belongs to the caller, which is why it is freed apart from the record.
    // A second removal finds nothing in the list and returns 0.
    ASSERT_EQ(RemoveNameMap(found, record), 1);
    EXPECT_EQ(record->count, 1);
    EXPECT_EQ(found->next, nullptr);
    EXPECT_EQ(RemoveNameMap(found, record), 0);
    FreeNameMap(found);
    FreeNameMapIni(record);
    FreeNameMapIni(nullptr);
}

// An install root in a folder with an accented name: the path Hollen hands out names the file
// that its own readers and writers then use.
TEST_F(NameMap, AnInstallRootInAnAccentedFolderKeepsItsFile) {
    const testsupport::InstallRootScope accented(root_ / u8"\u00DCbungen");
    installFixture("namemap.ini", "NAMEMAPKAVO.INI");
    TNameMapIni* record = nullptr;
    ASSERT_EQ(ReadNameMapIni(&record), 1);
    EXPECT_EQ(record->count, 2);
    ASSERT_EQ(WriteNameMapIni(record), 1);
    FreeNameMapIni(record);
    // A writer that spelled the accented folder or the file differently from the reader could
    // leave a second file, so the directory must hold exactly one entry.
    EXPECT_EQ(
        std::distance(fs::directory_iterator(win::windowsDirectory()), fs::directory_iterator()),
        1);
    EXPECT_EQ(win::IniFile::atNativePath(file()).getInt("NAMEMAPS", "NoOfNameMaps", 0), 2);
}

TEST_F(NameMap, ChecksInOrder) {
    struct Case {
        const char* what;
        std::string file;
        const char* logLine;  // nullptr: valid
    };
    // Each invalid case breaks one rule and names the message it should log. In "virt name twice"
    // the names are A and a, so duplicates are found without regard to case. The count of
    // 2147483647 has no sections behind it, so the reader has to stop at the first missing one and
    // not work through the count.
    const Case cases[] = {
        {"no file", "", "CheckNameMapIni: Version key not found"},
        {"empty map", "[DESCRIPTION]\r\nVersion=1\r\n", nullptr},
        {"count without maps", "[DESCRIPTION]\r\nVersion=1\r\n[NAMEMAPS]\r\nNoOfNameMaps=-1\r\n",
         "NoOfNameMaps is greater zero (-1), but maps are NULL"},
        {"wrong version",
         "[DESCRIPTION]\r\nVersion=12\r\n[NAMEMAPS]\r\nNoOfNameMaps=1\r\n[NAMEMAP1]\r\nVirtName="
         "A\r\nAltName=B\r\n",
         "CheckNameMapIni: Wrong version (12)"},
        {"second section missing",
         "[DESCRIPTION]\r\nVersion=1\r\n[NAMEMAPS]\r\nNoOfNameMaps=2\r\n[NAMEMAP1]\r\nVirtName="
         "A\r\nAltName=B\r\n",
         "CheckNameMapIni: VirtName not found"},
        {"no alt name",
         "[DESCRIPTION]\r\nVersion=1\r\n[NAMEMAPS]\r\nNoOfNameMaps=1\r\n[NAMEMAP1]\r\nVirtName="
         "A\r\n",
         "CheckNameMapIni: AltName not found"},
        {"virt name twice",
         "[DESCRIPTION]\r\nVersion=1\r\n[NAMEMAPS]\r\nNoOfNameMaps=2\r\n[NAMEMAP1]\r\nVirtName="
         "A\r\n"
         "AltName=B\r\n[NAMEMAP2]\r\nVirtName=a\r\nAltName=B\r\n",
         "CheckNameMapIni: VirtName 'A' exists more than once"},
        {"huge count stops at the first missing section",
         "[DESCRIPTION]\r\nVersion=1\r\n[NAMEMAPS]\r\nNoOfNameMaps=2147483647\r\n",
         "VirtName not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The file of the previous case must go first, because the "no file" case writes none of
        // its own.
        fs::remove(file());
        if (!c.file.empty()) writeFile(file(), c.file);
        TNameMapIni* record = nullptr;
        EXPECT_EQ(ReadNameMapIni(&record), c.logLine ? 0 : 1);
        ASSERT_NE(record, nullptr);  // handed out valid or not
        // The writer applies the same rules as the reader, so a record that was read as invalid is
        // refused here too. It still has to be freed.
        EXPECT_EQ(WriteNameMapIni(record), c.logLine ? 0 : 1);
        FreeNameMapIni(record);
    }
    // The log collects the messages of all the cases, so it is read once after the loop.
    std::string log = logText();
    for (const Case& c : cases) {
        if (c.logLine && std::string(c.logLine) != "CheckNameMapIni: Version key not found") {
            EXPECT_NE(log.find(c.logLine), std::string::npos) << c.logLine;  // level 1 only
        }
    }
    EXPECT_EQ(CheckNameMapIni(nullptr), 0);
    EXPECT_EQ(WriteNameMapIni(nullptr), 0);
}

TEST_F(NameMap, AddRemoveAndLookUp) {
    EXPECT_EQ(AddNameMap("KUSB_000000042", "kusb_000000042"), 0);  // differ only in case
    EXPECT_EQ(AddNameMap("", "x"), 0);
    // The two refused calls must not leave even an empty map file behind.
    EXPECT_FALSE(fs::exists(file()));

    ASSERT_EQ(AddNameMap("KUSB_000000042", "Bench left"), 1);
    ASSERT_EQ(AddNameMap("KNET_host", "Bay 3"), 1);
    // The virtual name matches without regard to case, so Bench left gives way to Bench right and
    // the count checked below stays at 2.
    ASSERT_EQ(AddNameMap("kusb_000000042", "Bench right"), 1);  // replaces the mapping
    EXPECT_EQ(altFor("KUSB_000000042"), "Bench right");
    char* virtName = nullptr;
    ASSERT_EQ(GetVirtNameForAltName("bay 3", &virtName), 1);
    EXPECT_STREQ(virtName, "KNET_host");
    std::free(virtName);
    EXPECT_EQ(win::IniFile(file().string()).getString("NAMEMAPS", "NoOfNameMaps"), "2");

    EXPECT_EQ(AddNameMap("KUSB_000000043", "two\r\nlines"), 0);  // would break the file
    // The refused name must leave the mappings already stored intact.
    EXPECT_EQ(altFor("KNET_host"), "Bay 3");

    EXPECT_EQ(RemoveAltNameMap("Bay 3"), 1);
    EXPECT_EQ(RemoveAltNameMap("Bay 3"), 0);
    EXPECT_EQ(altFor("KNET_host"), "<none>");
    EXPECT_EQ(RemoveVirtNameMap("KUSB_000000042"), 1);
    EXPECT_EQ(altFor("KUSB_000000042"), "<none>");
}

TEST_F(NameMap, DamagedMapIsReplacedByTheNextAdd) {
    writeFile(file(),
              "[DESCRIPTION]\r\nVersion=1\r\n[NAMEMAPS]\r\nNoOfNameMaps=3\r\n"
              "[NAMEMAP1]\r\nVirtName=A\r\nAltName=B\r\n");
    // The file announces three maps but has one section, so the check fails as a whole and even
    // the complete pair A and B is not found.
    EXPECT_EQ(altFor("A"), "<none>");  // readers find nothing in a damaged map
    EXPECT_EQ(RemoveVirtNameMap("A"), 0);
    // Adding does not fail on the damaged file but starts a new map: the count is 1 and holds only
    // C, so A is gone.
    ASSERT_EQ(AddNameMap("C", "D"), 1);
    TNameMapIni* record = nullptr;
    ASSERT_EQ(ReadNameMapIni(&record), 1);
    EXPECT_EQ(record->count, 1);
    EXPECT_STREQ(record->maps->virtName, "C");
    FreeNameMapIni(record);
}

}  // namespace
}  // namespace hollen_test
