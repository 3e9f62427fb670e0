// The Hollen double: all 47 names the interface API binds, and the operations it calls on
// the installed list that the INI files give.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "corrimet/corrimet.h"
#include "hollen/hollen.h"
#include "hollen/kavo_type.h"
#include "hollen_fake/hollen_rest.h"
#include "win/ini_file.h"
#include "win/install_root.h"
#include "win/library.h"

namespace {

namespace fs = std::filesystem;

// Gives each test an install root of its own, named after the process and the test, so that tests
// running side by side do not share INI files.
class HollenFakeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root_ = fs::temp_directory_path() /
                ("kavo-hollen-fake-" + std::to_string(::getpid()) + "-" + info->name());
        // Clears what an earlier run with the same process number may have left; a directory that
        // does not exist is no error here.
        fs::remove_all(root_);
        fs::create_directories(root_);
        // Set before InitHollen and before a test opens NETKAVO.INI, which is named without a
        // directory and so depends on the root.
        win::setInstallRoot(root_);
        // A fatal failure in SetUp makes GoogleTest skip the test body, while TearDown still runs.
        ASSERT_TRUE(InitHollen());
    }
    // The install root still names the removed directory afterwards, until the next SetUp sets a
    // new one.
    void TearDown() override { fs::remove_all(root_); }

    // NETKAVO.INI with one network interface per target.
    static void installNetwork(std::initializer_list<const char*> targets) {
        win::IniFile net("NETKAVO.INI");
        net.setInt("DESCRIPTION", "Version", 1);
        int n = 0;
        for (const char* target : targets) {
            // Sections count from 1: two targets give KAVO1 and KAVO2, and n ends as 2, the number
            // written below.
            std::string section = "KAVO" + std::to_string(++n);
            // The name comes from the library's own lookup, so the text in the file follows the
            // type constant.
            net.setString(section, "Type", GetKavoTypeName2(kavo::kTypeNet));
            net.setString(section, "Target", target);
            net.setInt(section, "IsName", 0);
        }
        // Written after the loop because n is the final count only then.
        net.setInt("KAVO", "NoOfKAVOs", n);
    }

    fs::path root_;
};

// Needs no install root, because it only looks names up and calls none of them.
TEST(HollenFakeExports, AllFortySevenNamesTheApiBindsAreItsOwn) {
    win::ModuleHandle module = win::loadLibrary("HOLLEN_FAKE.DLL");
    // Fatal, because the lookups below are pointless without a module. The lookups themselves use
    // EXPECT, so one run reports every missing name.
    ASSERT_NE(module, nullptr);
    for (const char* name : {"InitHollen",
                             "SetWindowHandle",
                             "GetKAVOs",
                             "UpdateKAVOs",
                             "GetConfigSysEntries",
                             "AddMemExcludeToConfigSys",
                             "AddKAVO",
                             "FreeDevInfos",
                             "FreeOneDevInfo",
                             "ReviveKAVOs",
                             "GetRessourceList",
                             "getWinOS",
                             "RemoveKAVO",
                             "IsKavoDPRAM",
                             "IsKavoTCPIP",
                             "IsKavoETHER",
                             "IsKavoUSB",
                             "IsKavoBLUE",
                             "GetKavoComType",
                             "FindDevInfoVirtName",
                             "FindDevInfoType",
                             "FindDevInfoMem",
                             "FindDevInfoAttribMem",
                             "FindDevInfoIrq",
                             "FindDevInfoIoPortBase",
                             "FindDevInfoSerialNumber",
                             "FindDevInfoTarget",
                             "FindDevInfoMemRange",
                             "FindDevInfoComPort",
                             "GetFreeMemRange",
                             "IsMemRangeFree2",
                             "IsMemRangeFree",
                             "GetFreeWP7Port",
                             "IsWP7PortFree2",
                             "IsWP7PortFree",
                             "GetFreeIrq",
                             "IsIrqFree2",
                             "IsIrqFree",
                             "FindKAVOVirtualName",
                             "FindKAVOSerNo",
                             "FindKAVOIoPort",
                             "FindKAVODpRam",
                             "FindKAVO",
                             "GetVersionOfFile",
                             "UpdateDrivers",
                             "CheckDrivers",
                             "IsAdmin"})
        EXPECT_NE(win::getProcAddress(module, name), nullptr) << name;
    win::freeLibrary(module);
}

TEST_F(HollenFakeTest, FindKavoHandsOverTheNamedInterfaceDetached) {
    installNetwork({"10.0.0.1", "10.0.0.2"});
    TDevInfo* list = nullptr;
    // GetKAVOs returns the count and hands over a linked list, which the caller frees. The exact
    // count has to hold before the second node is used.
    ASSERT_EQ(GetKAVOs(&list), 2);
    ASSERT_NE(list->next, nullptr);
    // Copied into a string because the name is needed after FreeDevInfos has released the node.
    std::string second = list->next->virtName;
    EXPECT_NE(list->altName, nullptr);
    FreeDevInfos(list);

    // Case does not matter; the node comes alone, owned by the caller.
    std::string asked = second;
    // std::tolower is undefined for negative values, which a plain char can hold, hence the step
    // through unsigned char.
    for (char& c : asked) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    TDevInfo* node = nullptr;
    ASSERT_TRUE(FindKAVO(asked.c_str(), &node));
    EXPECT_EQ(node->virtName, second);
    EXPECT_EQ(node->next, nullptr);
    EXPECT_STREQ(node->u.net.target, "10.0.0.2");
    EXPECT_TRUE(IsKavoTCPIP(node));
    EXPECT_FALSE(IsKavoDPRAM(node));
    EXPECT_EQ(GetKavoComType(node), kavo::kClassTcpIp);
    // Frees a single node, where FreeDevInfos above releases a whole list.
    FreeOneDevInfo(node);

    // Any non-null value would do: the node's own address is just a marker, so that the null check
    // below proves FindKAVO wrote to it.
    node = reinterpret_cast<TDevInfo*>(&node);  // cleared on failure
    EXPECT_FALSE(FindKAVO("KNET_nowhere", &node));
    EXPECT_EQ(node, nullptr);
    // The star stands for the only installed interface, so with two it is ambiguous and fails. An
    // empty name and a null output are refused as well.
    EXPECT_FALSE(FindKAVO("*", &node));  // two installed
    EXPECT_FALSE(FindKAVO("", &node));
    EXPECT_FALSE(FindKAVO("x", nullptr));
}

// The counterpart of the ambiguous case above: the star fails with none installed and succeeds
// with exactly one.
TEST_F(HollenFakeTest, StarFindsTheOnlyInstalledInterface) {
    TDevInfo* node = nullptr;
    EXPECT_FALSE(FindKAVO("*", &node));  // none installed
    // Written after InitHollen has run, so this also shows that the list follows the file without
    // a second initialisation.
    installNetwork({"kavonet.local"});
    ASSERT_TRUE(FindKAVO("*", &node));
    EXPECT_STREQ(node->u.net.target, "kavonet.local");
    // The found node has no successor, so freeing it as a list releases just this one.
    FreeDevInfos(node);
}

// Pins the fixed return values, and also that output parameters are cleared when there is nothing
// to report.
TEST_F(HollenFakeTest, TheOperationsTheApiNeverCallsGiveFixedAnswers) {
    EXPECT_EQ(ReviveKAVOs(), 1);
    EXPECT_EQ(SetWindowHandle(0x1234), 0x1234u);
    // Starts as a non-null marker, so the null expected below must come from AddKAVO. The 7 in
    // type serves the same purpose.
    TDevInfo* clash = reinterpret_cast<TDevInfo*>(&clash);
    EXPECT_EQ(AddKAVO(nullptr, nullptr, &clash), 0);
    EXPECT_EQ(clash, nullptr);
    EXPECT_EQ(UpdateKAVOs(nullptr, nullptr), 0);
    uint32_t type = 7;
    EXPECT_EQ(FindKAVOVirtualName("x", nullptr, &type), 0);
    EXPECT_EQ(type, 0u);
    EXPECT_EQ(CheckDrivers(), 0);
    EXPECT_EQ(UpdateDrivers(nullptr), 1);
    EXPECT_EQ(IsAdmin(), 0);
}

}  // namespace
