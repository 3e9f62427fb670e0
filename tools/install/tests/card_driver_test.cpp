// Hollen over the card-driver stand-in installed as "mirrow.dll" in the system folder: the WDM
// answers for a machine without a card driver, cards found by the readers, removal of an ISA
// card the list no longer holds, and the registration of configured cards.
#include "hollen_fixture.h"
#include "win/ini_file.h"
#include "testsupport/build_paths.h"

namespace hollen_test {
namespace {

using namespace kavo;

class CardDriverLoaded : public HollenTest {
  protected:
    void SetUp() override {
        HollenTest::SetUp();
        placeFile(KAVO_MIRROW_LIBRARY, win::systemDirectory() / "mirrow.dll");
    }
    static void card(int n, const char* name, const char* id, const char* extra = "") {
        std::string section = "Card" + std::to_string(n);
        win::writePrivateProfileString("Cards", "Count", std::to_string(n).c_str(), "MIRROW.INI");
        win::writePrivateProfileString(section.c_str(), "Name", name, "MIRROW.INI");
        win::writePrivateProfileString(section.c_str(), "Id", id, "MIRROW.INI");
        std::string rest = extra;
        for (size_t at = 0; at < rest.size();) {
            size_t end = rest.find(';', at);
            std::string pair = rest.substr(at, end - at);
            size_t eq = pair.find('=');
            win::writePrivateProfileString(section.c_str(), pair.substr(0, eq).c_str(),
                                           pair.substr(eq + 1).c_str(), "MIRROW.INI");
            at = end == std::string::npos ? rest.size() : end + 1;
        }
    }
};

TEST_F(CardDriverLoaded, WdmWithoutCardsOrWithAnOldDriverIsQuiet) {
    List none;
    EXPECT_EQ(GetKAVOs(none.out()), 0);  // no MIRROW.INI: "no card driver" (10)
    card(1, "KAVO 1", "BRENLOW GmbH KAVOcard2 PCMCIA Interface");
    win::writePrivateProfileString("Cards", "Version", "0x50", "MIRROW.INI");
    List old;
    EXPECT_EQ(GetKAVOs(old.out()), 0);  // too old (2)
    EXPECT_EQ(logText(), "");
}

TEST_F(CardDriverLoaded, ReadersNameTheDriversCards) {
    card(1, "KAVOcard 1", "BRENLOW GmbH KAVOcard2 PCMCIA Interface",
         "MemAddress=0xD8000;MemSize=0x1000;Irq=11;Serial=4711");
    card(2, "WP7 card", "BRENLOW GmbH KAVO-WP-7 Interface", "MemAddress=0xD0000;Port=0x240");
    List list;
    ASSERT_EQ(GetKAVOs(list.out()), 2);
    auto entries = list.entries();
    EXPECT_EQ(entries[0]->type, kTypePcCard2);
    EXPECT_STREQ(entries[0]->virtName, "KC2_000004711");
    EXPECT_EQ(entries[0]->u.dpram.memAddress, 0xD8000u);
    EXPECT_EQ(entries[1]->type, kTypeIsaWp7);
    EXPECT_STREQ(entries[1]->virtName, "KWP7_240");
    char name[kMaxDeviceNameBuffer];
    ASSERT_EQ(FindKAVOIoPort(kTypeIsaWp7, 0x240, name), 1);
    EXPECT_STREQ(name, "WP7 card");
    ASSERT_EQ(FindKAVOSerNo(kTypePcCard2, 4711, name), 1);
    EXPECT_STREQ(name, "KAVOcard 1");
    ASSERT_EQ(FindKAVODpRam(kTypePcCard2, 0xD8000, 0x1000, name), 1);
}

// An ISA card the driver reports but the new list lacks is removed; one it keeps is not.
TEST_F(CardDriverLoaded, Wdm2000RemovesTheIsaCardsTheListDrops) {
    placeInstallers();
    card(1, "WP7 card", "BRENLOW GmbH KAVO-WP-7 Interface", "MemAddress=0xD0000;Port=0x240");
    List installed;
    ASSERT_EQ(GetKAVOs(installed.out()), 1);
    int32_t restart = 0;
    ASSERT_EQ(UpdateKAVOs(installed.head(), &restart), 1);
    EXPECT_TRUE(installerCalls().empty());
    List empty;
    ASSERT_EQ(UpdateKAVOs(empty.head(), &restart), 1);
    EXPECT_EQ(installerCalls(), (std::vector<std::string>{"RemoveHW|*KAVO-WP-7-Interface-240"}));
    win::writePrivateProfileString("RemoveHW", "Result", "5", "PENNOCK.INI");
    EXPECT_EQ(UpdateKAVOs(empty.head(), &restart), 0);
    EXPECT_NE(logText().find("Error while uninstalling *KAVO-WP-7-Interface-240\r\n"
                             "SysUninstallKAVO2K failed\r\n"),
              std::string::npos);
}

TEST_F(CardDriverLoaded, ReviveRegistersTheConfiguredIsaCards) {
    card(1, "KAVO 1", "BRENLOW GmbH KAVOcard2 PCMCIA Interface");
    for (int32_t os : {1, 2}) {
        SCOPED_TRACE(os);
        useOsClass(os);
        EXPECT_EQ(ReviveKAVOs(), 1);  // no HWKAVO.INI: nothing to register
        installFixture("hwkavo_isa.ini", "HWKAVO.INI");
        EXPECT_EQ(ReviveKAVOs(), 1);
        List list;
        EXPECT_EQ(UpdateKAVOs(list.head(), nullptr), 1);  // the discard succeeds
    }
    useOsClass(4);
    EXPECT_EQ(ReviveKAVOs(), 1);
    EXPECT_EQ(logText(), "");
}

}  // namespace
}  // namespace hollen_test
