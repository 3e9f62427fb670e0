// HWKAVO.INI: the per-OS readers and writers, from fixtures and back.
#include "installed_ini.h"

#include <string>

#include "hollen_fixture.h"
#include "win/ini_file.h"

namespace hollen_test {
namespace {

using namespace kavo;
using namespace std::string_literals;

// Round trips of HWKAVO.INI: a test puts an INI file in place, reads it into a List with
// readInstalledIni, writes that list back with writeInstalledIni and reads it again. The OS class
// set beforehand selects the format, ISA cards for classes 1 and 2, Bluetooth interfaces in the
// WDM tests. Both functions return the number of entries they kept, so the tests check that count
// before they look at entries. An Expected row holds what one ISA card must look like after
// reading.
struct Expected {
    uint16_t type;
    const char* name;  // nullptr: none
    const char* virtName;
    uint32_t address, size, irq, port;
};

// Compares by position, so the order of the cards counts too. It reads u.dpram of each entry and
// therefore suits only lists of ISA cards. A wrong size ends this helper before it can index past
// either vector, but the calling test goes on.
void expectCards(const List& list, const std::vector<Expected>& expected) {
    auto entries = list.entries();
    ASSERT_EQ(entries.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const TDevInfo& e = *entries[i];
        const Expected& x = expected[i];
        SCOPED_TRACE(x.virtName);
        EXPECT_EQ(e.type, x.type);
        if (x.name) {
            EXPECT_STREQ(e.name, x.name);
        } else {
            EXPECT_EQ(e.name, nullptr);
        }
        EXPECT_STREQ(e.virtName, x.virtName);
        EXPECT_EQ(e.u.dpram.memAddress, x.address);
        EXPECT_EQ(e.u.dpram.memSize, x.size);
        EXPECT_EQ(e.irq, x.irq);
        EXPECT_EQ(e.ioPortBase, x.port);
    }
}

// The parameter is the OS class that the test hands to useOsClass.
class InstalledIni : public HollenTest, public ::testing::WithParamInterface<int32_t> {};

// OS classes 1 and 2 keep the ISA cards the same way.
TEST_P(InstalledIni, IsaCardsRoundTrip) {
    useOsClass(GetParam());
    installFixture("hwkavo_isa.ini", "HWKAVO.INI");
    // The names follow the section numbers of the file, so the two dropped sections leave a gap
    // between LE2 and LE5.
    const std::vector<Expected> expected = {
        {kTypeIsaWp7, "LE1", "KWP7_240", 0xD0000, 0x4000, 5, 0x240},
        {kTypeIsaFelwick, "LE2", "KFelwick", 0xD0000, 0x4000, 0, 0},  // defaults of the type
        // KAVO3 ("kavo-wp7", wrong case) and the missing KAVO4 are dropped
        {kTypeIsaDrumeth, "LE5", "KDrumeth", 0xDC000, 0x1000, 10, 0},
        {kTypeIsaJorvastRolt, "LE6", "KJORVAST_ROLT", 0xD8000, 0x4000, 0, 0},
    };
    List read;
    ASSERT_EQ(hollen::readInstalledIni(read.out()), 4);
    expectCards(read, expected);

    ASSERT_EQ(hollen::writeInstalledIni(read.head()), 4);
    win::IniFile written("HWKAVO.INI");
    // The writer numbers the cards without gaps: the card read as LE5 is now KAVO3 and LE6 is
    // KAVO4. The exact list also proves that no section of the fixture is left behind.
    EXPECT_EQ(written.sectionNames(), (std::vector<std::string>{"DESCRIPTION", "KAVO1", "KAVO2",
                                                                "KAVO3", "KAVO4", "KAVO"}));
    EXPECT_EQ(written.getString("KAVO1", "DpramAddress"), "0xD0000");

    List again;
    ASSERT_EQ(hollen::readInstalledIni(again.out()), 4);
    // Only the names differ on the second reading, because they come from the new section numbers;
    // addresses, sizes, IRQs and ports must survive unchanged.
    std::vector<Expected> renumbered = expected;
    const char* sections[] = {"LE1", "LE2", "LE3", "LE4"};
    for (size_t i = 0; i < renumbered.size(); ++i) renumbered[i].name = sections[i];
    expectCards(again, renumbered);
}

INSTANTIATE_TEST_SUITE_P(Win95AndNT, InstalledIni, ::testing::Values(1, 2));

// The USB entry comes first in the list but takes no number, so the Drumeth card becomes KAVO1 and
// the count is 2, not 3.
TEST_F(HollenTest, IsaWriterTakesOnlyIsaCardsAndAlwaysWritesTheWp7Irq) {
    useOsClass(1);
    List list{usb(kTypeTravetUsb, 1), dpram(kTypeIsaDrumeth, 0xDA000, 0x1000),
              dpram(kTypeIsaWp7, 0xD0000, 0x4000, 0, 0x300)};
    ASSERT_EQ(hollen::writeInstalledIni(list.head()), 2);
    win::IniFile ini("HWKAVO.INI");
    EXPECT_EQ(ini.getString("KAVO1", "Type"), "KAVODrumeth");
    // Without an IRQ the Drumeth section has no DpramIRQ key at all, whereas the WP7 section below
    // gets an explicit "0".
    EXPECT_FALSE(ini.hasKey("KAVO1", "DpramIRQ"));
    EXPECT_EQ(ini.getString("KAVO2", "Type"), "KAVO-WP7");
    EXPECT_EQ(ini.getString("KAVO2", "DpramIRQ"), "0");
    EXPECT_EQ(ini.getString("KAVO2", "IOAddress"), "0x300");
    EXPECT_EQ(ini.getString("KAVO", "NoOfKAVOs"), "2");
    EXPECT_EQ(ini.getString("DESCRIPTION", "Version"), "1");
}

TEST_F(HollenTest, WdmBluetoothRoundTrip) {
    installFixture("hwkavo_wdm.ini", "HWKAVO.INI");
    List read;
    ASSERT_EQ(hollen::readInstalledIni(read.out()), 2);
    auto entries = read.entries();
    EXPECT_EQ(entries[0]->type, kTypeGlimmetBlue);
    EXPECT_EQ(entries[0]->name, nullptr);
    EXPECT_STREQ(entries[0]->virtName, "KBLUE_COM4");
    EXPECT_EQ(entries[0]->u.blue.serialNumber, 12345u);
    EXPECT_EQ(entries[1]->type, kTypeTravetBlue);
    EXPECT_STREQ(entries[1]->u.blue.port, "COM5");
    // The serial number is held unsigned but read and written as signed decimal: "-5" is stored as
    // 4294967291, and the cast turns it back.
    EXPECT_EQ(static_cast<int32_t>(entries[1]->u.blue.serialNumber), -5);
    std::string log = logText();
    EXPECT_NE(log.find("GetKAVOsFromIni2k: Error reading SerialNr:'VASKGorsand Bluetooth'\r\n"),
              std::string::npos);
    EXPECT_NE(log.find("GetKAVOsFromIni2k: Error reading ComPort:'VASKGorsand Bluetooth'\r\n"),
              std::string::npos);
    EXPECT_EQ(log.find("ignoring dev id"), std::string::npos);  // level 2 is not written

    // Written back with other entries mixed in: only the Bluetooth ones are kept.
    List mixed{usb(kTypeTravetUsb, 3), blue(kTypeGlimmetBlue, "COM4", 12345),
               blue(kTypeTravetBlue, "COM5", static_cast<uint32_t>(-5))};
    // The USB entry is skipped here as well, which makes the Travet interface KAVO2 in the next
    // check.
    ASSERT_EQ(hollen::writeInstalledIni(mixed.head()), 2);
    EXPECT_EQ(win::IniFile("HWKAVO.INI").getString("KAVO2", "SerialNr"), "-5");
    List again;
    ASSERT_EQ(hollen::readInstalledIni(again.out()), 2);
    for (size_t i = 0; i < 2; ++i) {
        // CmpTDevInfo returns 1 for a match. The virtual name is checked separately.
        EXPECT_EQ(CmpTDevInfo(again.entries()[i], entries[i]), 1);
        EXPECT_STREQ(again.entries()[i]->virtName, entries[i]->virtName);
    }
}

// A profile value is a C string: one that starts with a NUL byte is empty, so the entry is
// dropped on reading as one without a ComPort, and what is read writes back as it was read.
TEST_F(HollenTest, WdmValueStartingWithNulReadsAsEmpty) {
    // The s suffix keeps the full length of the literal; as a plain C string the file would end at
    // the first NUL byte, inside KAVO1.
    writeFile(win::windowsDirectory() / "HWKAVO.INI",
              "[KAVO]\r\nNoOfKAVOs=2\r\n"
              "[KAVO1]\r\nType=Glimmet Bluetooth\r\nComPort=\0COM4\r\nSerialNr=1\r\n"
              "[KAVO2]\r\nType=Travet Bluetooth\r\nComPort=COM5\0x\r\nSerialNr=2\r\n"s);
    List read;
    ASSERT_EQ(hollen::readInstalledIni(read.out()), 1);
    // The NUL cuts the value "COM5\0x" down to COM5, which is still a usable port, so KAVO2 stays.
    EXPECT_STREQ(read.entries()[0]->u.blue.port, "COM5");
    EXPECT_NE(logText().find("GetKAVOsFromIni2k: Error reading ComPort:'Glimmet Bluetooth'"),
              std::string::npos);
    ASSERT_EQ(hollen::writeInstalledIni(read.head()), 1);
    List again;
    EXPECT_EQ(hollen::readInstalledIni(again.out()), 1);
}

TEST_F(HollenTest, InstalledIniEdgeCases) {
    // A missing file is an empty list; a count above 16 bits wraps.
    List none;
    // This has to run before the file is written below.
    EXPECT_EQ(hollen::readInstalledIni(none.out()), 0);
    EXPECT_EQ(none.head(), nullptr);

    useOsClass(1);
    // 65537 is 0x10001, and its low 16 bits are 1. So only KAVO1 is read, although KAVO2 is just
    // as valid.
    writeFile(win::windowsDirectory() / "HWKAVO.INI",
              "[KAVO]\r\nNoOfKAVOs=65537\r\n[KAVO1]\r\nType=KAVOFelwick\r\n[KAVO2]\r\nType="
              "KAVOFelwick\r\n");
    List wrapped;
    EXPECT_EQ(hollen::readInstalledIni(wrapped.out()), 1);

    // With class 0 both directions give 0, even though the file still holds a valid card and the
    // list to write is not empty.
    useOsClass(0);
    List other;
    EXPECT_EQ(hollen::readInstalledIni(other.out()), 0);
    EXPECT_EQ(hollen::writeInstalledIni(wrapped.head()), 0);
}

}  // namespace
}  // namespace hollen_test
