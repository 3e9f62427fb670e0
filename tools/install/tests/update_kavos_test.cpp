// UpdateKAVOs by OS class: what it installs and removes through the installers, the registry
// keys of NT 4, the INI files and the name map it writes, and the restart flag.
#include "hollen_fixture.h"
#include "win/ini_file.h"
#include "win/registry.h"

namespace hollen_test {
namespace {

using namespace kavo;

constexpr const char* kServices = "System\\CurrentControlSet\\Services\\";

bool keyExists(const std::string& key) {
    win::RegKey k;
    return win::RegKey::open(win::RegHive::LocalMachine, key, k) == 0;
}

uint32_t dword(const std::string& key, const char* name) {
    win::RegKey k;
    uint32_t value = 0xDEAD;
    if (win::RegKey::open(win::RegHive::LocalMachine, key, k) == 0) k.queryDword(name, value);
    return value;
}

void createKey(const std::string& key) {
    win::RegKey k;
    ASSERT_EQ(win::RegKey::create(win::RegHive::LocalMachine, key, k), 0u);
}

class UpdateKavos : public HollenTest {
  protected:
    // The installed list with two cards added.
    void wantedList(List& list) {
        GetKAVOs(list.out());
        TDevInfo* clash = nullptr;
        ASSERT_EQ(AddKAVO(dpram(kTypeIsaWp7, 0xD0000, 0x4000, 5, 0x240), list.out(), &clash), 1);
        ASSERT_EQ(AddKAVO(dpram(kTypeIsaDrumeth, 0xDC000, 0x1000), list.out(), &clash), 1);
    }
    static void script(const char* section, const char* key, const char* value) {
        win::writePrivateProfileString(section, key, value, "PENNOCK.INI");
    }
};

TEST_F(UpdateKavos, Wdm2000InstallsNewIsaCardsThroughPennock2k) {
    placeInstallers();
    installFixture("hwkavo_wdm.ini", "HWKAVO.INI");
    installFixture("netkavo.ini", "NETKAVO.INI");
    script("installer2", "Restart", "1");
    SetWindowHandle(77);
    List list;
    wantedList(list);
    free(list.entries()[2]->altName);  // the first Bluetooth entry, KBLUE_COM4
    list.entries()[2]->altName = heapText("Van 2");
    int32_t restart = 0;
    ASSERT_EQ(UpdateKAVOs(list.head(), &restart), 1);
    EXPECT_EQ(restart, 1);
    EXPECT_EQ(installerCalls(),
              (std::vector<std::string>{
                  "FindOEMInf|*KAVO-VASKDrumeth-Interface|260",
                  "installer2|C:\\WINDOWS\\inf\\oem7.inf|*KAVO-VASKDrumeth-Interface|77",
                  "FindOEMInf|*KAVO-WP-7-Interface-240|260",
                  "installer2|C:\\WINDOWS\\inf\\oem7.inf|*KAVO-WP-7-Interface-240|77"}));
    // The files follow the list: Bluetooth entries in HWKAVO.INI, the user's name in the map.
    win::IniFile hw("HWKAVO.INI");
    EXPECT_EQ(hw.getInt("KAVO", "NoOfKAVOs", -1), 2);
    EXPECT_EQ(hw.getString("KAVO1", "ComPort"), "COM4");
    EXPECT_EQ(win::IniFile("NETKAVO.INI").getInt("KAVO", "NoOfKAVOs", -1), 3);
    char* alt = nullptr;
    ASSERT_EQ(GetAltNameForVirtName("KBLUE_COM4", &alt), 1);
    EXPECT_STREQ(alt, "Van 2");
    free(alt);

    // Applying the same list again installs nothing more; a default name drops the mapping.
    free(list.entries()[2]->altName);
    list.entries()[2]->altName = heapText(" ");
    fs::remove(win::windowsDirectory() / "PENNOCK.LOG");
    // The driver reports no ISA cards (no card driver here), so both are new again.
    ASSERT_EQ(UpdateKAVOs(list.head(), &restart), 1);
    EXPECT_EQ(installerCalls().size(), 4u);
    EXPECT_EQ(GetAltNameForVirtName("KBLUE_COM4", &alt), 0);
}

TEST_F(UpdateKavos, MissingInstallerFailsEachCardButWritesTheFiles) {
    List list;
    wantedList(list);
    int32_t restart = 0;
    EXPECT_EQ(UpdateKAVOs(list.head(), &restart), 0);
    EXPECT_EQ(restart, 0);
    std::string log = logText();
    for (const char* line :
         {"pennock2k DLL could not be loaded\r\nRFindOEMInf failed\r\n"
          "INF file for *KAVO-VASKDrumeth-Interface not found\r\nSysInstallKAVO2K failed\r\n",
          "INF file for *KAVO-WP-7-Interface-240 not found\r\n", "UpdateKAVOs2K failed\r\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    EXPECT_EQ(win::IniFile("HWKAVO.INI").getInt("KAVO", "NoOfKAVOs", -1), 0);
}

// Windows 98 and ME install through the Pennock9x program with the class INF; the arguments go
// as an argument vector, so blanks in a path stay one argument.
TEST_F(UpdateKavos, Wdm98RunsPennock9xWithTheClassInf) {
    hollen::OsProfile me;
    me.platformId = hollen::kPlatformWin32Windows, me.majorVersion = 4, me.minorVersion = 90;
    hollen::setOsProfile(me);
    placeInstallers();
    fs::path inf = win::windowsDirectory() / "inf" / "other" / "my kavo.inf";
    writeFile(inf, "[Version]\r\nClass=BrenlowVehicleInterface\r\n");
    List list;
    list.out()[0] = dpram(kTypeIsaWp7, 0xD0000, 0x4000, 5, 0x244);
    int32_t restart = 0;
    ASSERT_EQ(UpdateKAVOs(list.head(), &restart), 1);
    EXPECT_EQ(installerCalls(), (std::vector<std::string>{"pennock9x|" + inf.string() +
                                                          "|*KAVO-WP-7-Interface-244"}));
}

TEST_F(UpdateKavos, Nt4WritesTheCardRegistryAndAssignsTheRestartFlag) {
    useOsClass(2);
    createKey(std::string(kServices) + "Kavo\\Parameters\\3");
    TDevInfo* card = dpram(kTypePcCard2, 0xD0000, 0x1000, 11);
    card->attribMemAddress = 0xD1000;
    card->attribMemSize = 0x1000;
    List list{card, dpram(kTypeIsaWp7, 0xC8000, 0x4000, 5, 0x240)};
    int32_t restart = 7;
    ASSERT_EQ(UpdateKAVOs(list.head(), &restart), 1);
    EXPECT_EQ(restart, 1);
    EXPECT_FALSE(keyExists(std::string(kServices) + "Kavo\\Parameters\\3"));
    EXPECT_EQ(dword(std::string(kServices) + "Kavo", "Start"), 2u);
    std::string parameters = std::string(kServices) + "Kavo1\\Parameters";
    EXPECT_EQ(dword(parameters, "MemoryMappedBaseAddress"), 0xD0000u);
    EXPECT_EQ(dword(parameters, "PCCARDAttributeMemoryAddress"), 0xD1000u);
    EXPECT_EQ(dword(parameters, "Address_16"), 1u);
    EXPECT_EQ(
        dword(std::string(kServices) + "Pcmcia\\DataBase\\Brenlow GmbH\\KAVOcardC PCMCIA Interface",
              "CardMemorySize"),
        0x1000u);
    win::IniFile hw("HWKAVO.INI");
    EXPECT_EQ(hw.getInt("KAVO", "NoOfKAVOs", -1), 1);
    EXPECT_EQ(hw.getString("KAVO1", "Type"), "KAVO-WP7");

    // Nothing changes the second time: the flag is assigned 0.
    ASSERT_EQ(UpdateKAVOs(list.head(), &restart), 1);
    EXPECT_EQ(restart, 0);

    // Without a PC card the Kavo1 keys go.
    List isaOnly{dpram(kTypeIsaWp7, 0xC8000, 0x4000, 5, 0x240)};
    ASSERT_EQ(UpdateKAVOs(isaOnly.head(), &restart), 1);
    EXPECT_EQ(restart, 1);
    EXPECT_FALSE(keyExists(std::string(kServices) + "Kavo1"));
}

TEST_F(UpdateKavos, Win95LeavesTheRestartFlagAndReportsTheDiscard) {
    useOsClass(1);
    createKey(std::string(kServices) + "Vxd\\Kavo\\Parameters\\0");
    List list{dpram(kTypeIsaWp7, 0xC8000, 0x4000, 5, 0x240)};
    int32_t restart = 5;
    // No card driver: the registrations cannot be discarded.
    EXPECT_EQ(UpdateKAVOs(list.head(), &restart), 0);
    EXPECT_EQ(restart, 5);
    EXPECT_NE(logText().find("UpdateKAVOs9x failed\r\n"), std::string::npos);
    EXPECT_FALSE(keyExists(std::string(kServices) + "Vxd\\Kavo\\Parameters\\0"));
    EXPECT_EQ(win::IniFile("HWKAVO.INI").getInt("KAVO", "NoOfKAVOs", -1), 1);
}

}  // namespace
}  // namespace hollen_test
