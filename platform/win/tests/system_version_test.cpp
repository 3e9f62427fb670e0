// The system version: the default, the setting of the install root, and a child process
// that shares the root.
#include "win/system_version.h"

#include "temp_root.h"
#include "win/process.h"
#include "testsupport/build_paths.h"

namespace win_test {
namespace {

// The default-version test relies on the fresh root, because a version stored there by another
// test would be read back in its place.
class SystemVersion : public TempRootTest {};

TEST_F(SystemVersion, DefaultIsXpServicePack2InBothRecords) {
    win::OsVersionInfo plain;
    // Cleared first, so the 5 checked below has to come from the call and not from the record's
    // own initial value.
    plain.majorVersion = 0;
    ASSERT_TRUE(win::getVersionEx(plain));
    EXPECT_EQ(plain.majorVersion, 5u);
    EXPECT_EQ(plain.minorVersion, 1u);
    EXPECT_EQ(plain.buildNumber, 2600u);
    EXPECT_EQ(plain.platformId, win::kVerPlatformWin32Nt);
    EXPECT_EQ(plain.csdVersion, "Service Pack 2");

    win::OsVersionInfoEx extended;
    ASSERT_TRUE(win::getVersionEx(extended));
    EXPECT_EQ(extended.servicePackMajor, 2u);
    EXPECT_EQ(extended.servicePackMinor, 0u);
}

TEST_F(SystemVersion, SettingOfTheRootIsSeenHereAndByAChild) {
    win::OsVersionInfoEx vista;
    vista.majorVersion = 6, vista.minorVersion = 0, vista.buildNumber = 6000;
    vista.csdVersion = "", vista.servicePackMajor = 0;
    // Success is 0 here, while getVersionEx reports it as true.
    ASSERT_EQ(win::setSystemVersion(vista), 0u);
    const win::OsVersionInfoEx read = win::systemVersion();
    EXPECT_EQ(read.majorVersion, 6u);
    EXPECT_EQ(read.minorVersion, 0u);
    EXPECT_EQ(read.buildNumber, 6000u);
    EXPECT_EQ(read.csdVersion, "");
    EXPECT_EQ(read.servicePackMajor, 0u);

    // The child finds the root through $KAVO_ROOT.
    const std::string child = testsupport::buildProgramDir().string() + "/win_proc_child";
    // The expected version goes to the child as arguments and the answer comes back as its exit
    // code: 0 for the 6.0.6000 just set, 1 below for the default 5.1.2600, which this root no
    // longer reports. The second run shows that the child really compares.
    auto p = win::Process::spawn({child, "version", "6", "0", "6000", "2", ""});
    ASSERT_TRUE(p);
    EXPECT_EQ(p->wait(60000), 0u);
    auto q = win::Process::spawn({child, "version", "5", "1", "2600", "2", "Service Pack 2"});
    ASSERT_TRUE(q);
    EXPECT_EQ(q->wait(60000), 1u);
}

TEST_F(SystemVersion, PartialSettingKeepsTheDefaultsOfMissingKeys) {
    // The section has no key for the build number, so 2600 must come from the default, while the
    // keys present replace theirs.
    testsupport::writeFile(
        root_ / "system_version.ini",
        "[Version]\r\nMajor=4\r\nMinor=10\r\nPlatformId=1\r\nServicePack=\" A \"\r\n");
    const win::OsVersionInfoEx v = win::systemVersion();
    EXPECT_EQ(v.majorVersion, 4u);
    EXPECT_EQ(v.minorVersion, 10u);
    EXPECT_EQ(v.platformId, win::kVerPlatformWin32Windows);
    EXPECT_EQ(v.buildNumber, 2600u);
    // The quotes around the value are dropped, but the blanks inside them stay.
    EXPECT_EQ(v.csdVersion, " A ");
}

}  // namespace
}  // namespace win_test
