// The installed list per OS class on fixture roots: card driver (absent), USB and Trelm
// interfaces from the simulated USB driver, HWKAVO.INI, NETKAVO.INI and the name map; and the
// lookups that read it.
#include <gmock/gmock.h>

#include <memory>

#include "hollen_fixture.h"
#include "usb_plug.h"

namespace hollen_test {
namespace {

using namespace kavo;

// Builds installed lists from INI fixtures and simulated USB interfaces, then checks their
// contents and the lookups over them. The fixture class puts the network and name map files in
// place for each test, while HWKAVO.INI and USB interfaces are added by the tests that need them.
// GetKAVOs chains the readers' results in a fixed order, so tests can address entries by index.
// Seen is a copy of the three fields that are compared for an entry.
struct Seen {
    uint16_t type;
    std::string virtName;
    std::string altName;
};

// A null name becomes an empty string, so a missing name and an empty one look alike here. The
// strings are copies and do not depend on the list afterwards.
std::vector<Seen> seen(const List& list) {
    std::vector<Seen> out;
    for (TDevInfo* e : list.entries())
        out.push_back({e->type, e->virtName ? e->virtName : "", e->altName ? e->altName : ""});
    return out;
}

MATCHER_P3(Is, type, virtName, altName, "") {
    return arg.type == type && arg.virtName == virtName && arg.altName == altName;
}

class InstalledList : public HollenTest {
  protected:
    void SetUp() override {
        HollenTest::SetUp();
        installFixture("netkavo.ini", "NETKAVO.INI");
        installFixture("namemap.ini", "NAMEMAPKAVO.INI");
    }
    void TearDown() override {
        // The simulated driver goes before the base class takes down its own part, the reverse of
        // the order in which they were set up.
        usb_.reset();
        HollenTest::TearDown();
    }
    // Plugs interfaces into the simulated USB driver.
    void plug(std::initializer_list<std::pair<uint16_t, uint32_t>> devices) {
        // The first number of a pair decides the type and the second is the serial number. In
        // these tests 0x150 is read as Travet USB, 0x160 as Glimmet USB, 0x210 as Trelm, 0x220 as
        // Gorsand and 0x230 as ROLT-VCI USB. A second call replaces the driver of the first.
        usb_ = install_test::plugUsb(devices);
        ASSERT_TRUE(usb_);
    }
    std::unique_ptr<usbsim::UsbSimServer> usb_;
};

TEST_F(InstalledList, Win95AndNt4ReadTheIsaCardsAndTheNetwork) {
    for (int32_t os : {1, 2}) {
        SCOPED_TRACE(os);
        useOsClass(os);
        installFixture("hwkavo_isa.ini", "HWKAVO.INI");
        List list;
        // Four ISA cards come first, then three network entries at indexes 4 to 6. An entry
        // without a mapped name has a single blank as its altName.
        ASSERT_EQ(GetKAVOs(list.out()), 7);
        auto all = seen(list);
        EXPECT_THAT(all[0], Is(kTypeIsaWp7, "KWP7_240", " "));
        EXPECT_THAT(all[3], Is(kTypeIsaJorvastRolt, "KJORVAST_ROLT", "KAVO-JORVAST-ROLT ISA card"));
        EXPECT_THAT(all[4], Is(kTypeNet, "KNET_10.0.0.5", "Bay 3"));  // mapped name
        EXPECT_THAT(all[6], Is(kTypeRoltVciNet, "KTCP_192.168.1.20", " "));
    }
}

// The USB reader takes Travet, Glimmet, VASKGorsand and ROLT-VCI interfaces, the Trelm reader
// the KAVO-TRELM ones; the layer reports "KAVO-Trelm" and "VaskGorsand" in its own case.
TEST_F(InstalledList, WdmChainsCardsUsbBluetoothNetworkAndTrelm) {
    // The order of plugging does not decide the order of the list: Trelm is plugged first and ends
    // up last. The total of 8 is two USB, two Bluetooth, three network and one Trelm entry.
    plug({{0x210, 7}, {0x150, 12345}, {0x220, 8}});
    installFixture("hwkavo_wdm.ini", "HWKAVO.INI");
    List list;
    ASSERT_EQ(GetKAVOs(list.out()), 8);
    auto all = seen(list);
    EXPECT_THAT(all[0], Is(kTypeTravetUsb, "KUSB_000012345", " "));
    EXPECT_THAT(all[1], Is(kTypeGorsandUsb, "KAVOGorsand_USB_000000008", " "));
    EXPECT_THAT(all[2], Is(kTypeGlimmetBlue, "KBLUE_COM4", " "));
    EXPECT_THAT(all[3], Is(kTypeTravetBlue, "KUSB_BLUE_COM5", " "));
    EXPECT_THAT(all[4], Is(kTypeNet, "KNET_10.0.0.5", "Bay 3"));
    EXPECT_THAT(all[7], Is(kTypeTrelmUsb, "KTRLM_000000007", " "));
    const TDevInfo& usb = *list.entries()[0];
    EXPECT_EQ(usb.u.usb.serialNumber, 12345u);
    EXPECT_EQ(usb.u.usb.channels, 2u);
    EXPECT_STREQ(usb.name, "KUSB_000012345");
}

TEST_F(InstalledList, UsbReaderTakesAtMostFourInterfaces) {
    plug({{0x150, 1}, {0x150, 2}, {0x160, 3}, {0x150, 4}, {0x150, 5}});
    // Without the network entries the count is that of the USB reader alone: five are plugged and
    // four are returned.
    fs::remove(win::windowsDirectory() / "NETKAVO.INI");
    List list;
    EXPECT_EQ(GetKAVOs(list.out()), 4);
}

TEST_F(InstalledList, WdmHidesTheWlanTwinOfAnInstalledVci) {
    // The network fixture already holds a ROLT-VCI network entry. It is hidden only while a
    // ROLT-VCI USB interface is present, so the filtered list is one shorter.
    plug({{0x230, 99}});
    List filtered, unfiltered;
    int32_t all = GetKAVOsUnfiltered(unfiltered.out());
    EXPECT_EQ(GetKAVOs(filtered.out()), all - 1);
    TDevInfo* twin = nullptr;
    EXPECT_EQ(FindDevInfoType(kTypeRoltVciNet, unfiltered.head(), &twin), 1);
    EXPECT_EQ(FindDevInfoType(kTypeRoltVciNet, filtered.head(), &twin), 0);
    EXPECT_EQ(FindDevInfoType(kTypeRoltVciUsb, filtered.head(), &twin), 1);
}

TEST_F(InstalledList, FindKavoHandsOverOneEntry) {
    TDevInfo* entry = nullptr;
    // The search ignores case. The entry found is cut loose from its list, and the caller has to
    // free it.
    ASSERT_EQ(FindKAVO("knet_10.0.0.5", &entry), 1);
    EXPECT_EQ(entry->next, nullptr);
    EXPECT_STREQ(entry->altName, "Bay 3");
    FreeOneDevInfo(entry);
    EXPECT_EQ(FindKAVO("KNET_10.0.0.6", &entry), 0);
    // A failed search clears the pointer, which still held the address of the entry freed above.
    EXPECT_EQ(entry, nullptr);
    EXPECT_EQ(FindKAVO("*", &entry), 0);  // three installed

    // "*" stands for the one installed interface and fails when there are several, so the network
    // entries must go first.
    fs::remove(win::windowsDirectory() / "NETKAVO.INI");
    plug({{0x150, 42}});
    ASSERT_EQ(FindKAVO("*", &entry), 1);
    EXPECT_STREQ(entry->virtName, "KUSB_000000042");
    EXPECT_STREQ(entry->altName, "Bench left");
    FreeDevInfos(entry);
}

TEST_F(InstalledList, NameLookupsCopyTheDeviceNameOfTheRightType) {
    plug({{0x150, 42}, {0x160, 42}});
    char name[kMaxDeviceNameBuffer];
    // Starts at a value that no lookup here returns, so that a type left unwritten would show.
    uint32_t type = 99;
    ASSERT_EQ(FindKAVOVirtualName("KBLUE_USB_000000042", name, &type), 1);
    EXPECT_STREQ(name, "KBLUE_USB_000000042");
    EXPECT_EQ(type, kTypeGlimmetUsb);
    EXPECT_EQ(FindKAVOVirtualName("KNET_10.0.0.5", name, &type), 1);
    // The device name of a network entry is its section name, unlike USB, where it equals the
    // virtual name.
    EXPECT_STREQ(name, "LE1");
    EXPECT_EQ(FindKAVOVirtualName("KNET_1.2.3.4", name, &type), 0);
    EXPECT_EQ(type, 0u);
    // The first entry with serial 42 is the Travet one; the search goes on behind it.
    ASSERT_EQ(FindKAVOSerNo(kTypeGlimmetUsb, 42, name), 1);
    EXPECT_STREQ(name, "KBLUE_USB_000000042");
    EXPECT_EQ(FindKAVOSerNo(kTypeTrelmUsb, 42, name), 0);
    EXPECT_EQ(FindDuplicateSerNo(kTypeGlimmetBlue, 42), 0);  // the first match is 0x150
    // A Travet Bluetooth entry clashes with the Travet USB one of the same serial number, but the
    // USB type is no duplicate of itself. Only the first entry with that number counts, which is
    // why Glimmet above gives 0.
    EXPECT_EQ(FindDuplicateSerNo(kTypeTravetBlue, 42), 1);
    EXPECT_EQ(FindDuplicateSerNo(kTypeTravetUsb, 42), 0);
}

TEST_F(InstalledList, PortAndWindowLookupsMatchTheType) {
    useOsClass(2);
    installFixture("hwkavo_isa.ini", "HWKAVO.INI");
    std::vector<char> name(kMaxDeviceNameBuffer);
    ASSERT_EQ(FindKAVOIoPort(kTypeIsaWp7, 0x240, name.data()), 1);
    EXPECT_STREQ(name.data(), "LE1");
    EXPECT_EQ(FindKAVODpRam(kTypeIsaDrumeth, 0xDC000, 0x1000, name.data()), 1);
    EXPECT_STREQ(name.data(), "LE5");
    // The card at 0xDC000 is the Drumeth one, so a WP7 is not found there.
    EXPECT_EQ(FindKAVODpRam(kTypeIsaWp7, 0xDC000, 0, name.data()), 0);
}

}  // namespace
}  // namespace hollen_test
