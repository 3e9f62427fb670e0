// OS class and real OS from the version information, and the dispatch on the class.
#include "hollen_fixture.h"
#include "win/system_version.h"

namespace hollen_test {
namespace {

TEST(OsProfile, ClassAndRealOsFromVersion) {
    struct Case {
        const char* system;
        uint32_t platform, major, minor;
        int32_t osClass, realOs;
    };
    const Case cases[] = {
        {"Windows 95", 1, 4, 0, 1, 1},   {"Windows 98", 1, 4, 10, 4, 1},
        {"Windows ME", 1, 4, 90, 4, 1},  {"NT 4", 2, 4, 0, 2, 2},
        {"Windows 2000", 2, 5, 0, 4, 4}, {"XP", 2, 5, 1, 4, 4},
        {"Vista", 2, 6, 0, 4, 5},        {"Windows 10", 2, 10, 0, 4, 5},
        {"Win32s", 0, 3, 10, 0, 0},
    };
    for (const Case& c : cases) {
        hollen::OsProfile p;
        p.platformId = c.platform, p.majorVersion = c.major, p.minorVersion = c.minor;
        EXPECT_EQ(hollen::osClassOf(p), c.osClass) << c.system;
        EXPECT_EQ(hollen::realOsOf(p), c.realOs) << c.system;
    }
    EXPECT_EQ(hollen::osClassOf(hollen::OsProfile{}), 4);  // the default profile
}

class OsDispatch : public HollenTest {};

// The suite shares its name with the platform's tests of the setting.
class SystemVersion : public HollenTest {};

TEST_F(SystemVersion, HollenFollowsTheSettingOfTheInstallRoot) {
    hollen::resetOsProfile();  // what a process starting on this root sees: XP
    EXPECT_EQ(getWinOS(), 4);
    EXPECT_EQ(getRealWinOS(), 4);

    win::OsVersionInfoEx vista;
    vista.majorVersion = 6, vista.minorVersion = 0, vista.buildNumber = 6000;
    ASSERT_EQ(win::setSystemVersion(vista), 0u);
    hollen::resetOsProfile();
    EXPECT_EQ(getWinOS(), 4);
    EXPECT_EQ(getRealWinOS(), 5);
}

TEST_F(OsDispatch, ExportsFollowTheInstalledProfile) {
    useOsClass(2);
    EXPECT_EQ(getWinOS(), 2);
    EXPECT_EQ(getRealWinOS(), 2);
    char buffer[64] = "x";
    int32_t changed = 7;
    EXPECT_EQ(GetConfigSysEntries(nullptr, buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(AddMemExcludeToConfigSys(nullptr, &changed), 1);
    EXPECT_EQ(changed, 7);

    useOsClass(0);  // a system of no known class: the dispatching exports do nothing
    EXPECT_EQ(GetConfigSysEntries(nullptr, buffer, sizeof buffer), 0);
    EXPECT_EQ(AddMemExcludeToConfigSys(nullptr, &changed), 0);
}

}  // namespace
}  // namespace hollen_test
