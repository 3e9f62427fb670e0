// The card readers over a scripted card driver, and over a card driver that cannot be loaded.
#include "discovery.h"
#include "fake_card_driver.h"
#include "hollen_fixture.h"

namespace hollen_test {
namespace {

using namespace kavo;

// The readers compare these texts with what the driver reports. The two WDM descriptions must
// match in full, while the Windows 95 hardware id only has to match over its own length.
constexpr const char* kWp7 = "BRENLOW GmbH KAVO-WP-7 Interface";
constexpr const char* kCard2 = "BRENLOW GmbH KAVOcard2 PCMCIA Interface";
constexpr const char* kCard9x = "PCMCIA\\BRENLOW_GMBH-KAVOCARD_PCMCIA_INTERFACE-88C6";

// The scripted driver keeps its script in one shared record behind fakeCards(), so each test must
// start from a fresh one, or devices and answers of the test before would leak in. The driver
// member is built before SetUp runs; tests therefore fill the script afterwards, and the driver
// sees it at the time of the call.
class CardReaders : public HollenTest {
  protected:
    void SetUp() override {
        HollenTest::SetUp();
        fakeCards() = FakeCards{};
    }
    hollen::CardDriver driver{fakeCardFunctions()};
};

TEST_F(CardReaders, WdmReadsEveryCardTypeByItsExactDescription) {
    // The third device carries kCard2 plus one more character, so it is skipped without an error
    // and two of the three entries come back, in the driver's order.
    fakeCards().devices = {
        {"KAVO 240", kWp7, 0x4000, 0xD0000, 5, true, 0x10240, false, 0},
        {"KAVO 101", kCard2, 0x1000, 0xD8000, 11, false, 0, true, 4711},
        {"KAVO 102", std::string(kCard2) + "x", 0x1000, 0xDA000, 0, false, 0, false, 0},
    };
    List read;
    ASSERT_EQ(hollen::readDriverCards2k(driver, read.out()), 2);
    auto entries = read.entries();
    const TDevInfo& wp7 = *entries[0];
    EXPECT_EQ(wp7.type, kTypeIsaWp7);
    EXPECT_STREQ(wp7.name, "KAVO 240");
    // 0x10240 & 0xFFFF gives 0x240, and the same value in hex becomes the end of the virtual name.
    EXPECT_EQ(wp7.ioPortBase, 0x240u);  // low 16 bits of the first port
    // Without a serial number the entry holds -1 here, not 0.
    EXPECT_EQ(wp7.serialNumber, -1);
    EXPECT_STREQ(wp7.virtName, "KWP7_240");
    EXPECT_EQ(wp7.u.dpram.memAddress, 0xD0000u);
    EXPECT_EQ(wp7.irq, 5u);
    const TDevInfo& card = *entries[1];
    EXPECT_EQ(card.type, kTypePcCard2);
    EXPECT_EQ(card.serialNumber, 4711);
    // The serial number is padded with zeros to nine digits: 4711 becomes 000004711.
    EXPECT_STREQ(card.virtName, "KC2_000004711");
    EXPECT_EQ(card.attribMemSize, 0u);  // only NT 4 makes up attribute windows
}

TEST_F(CardReaders, WdmWithoutCardDriverEndsQuietly) {
    // The answers 2 and 10 both mean no cards and no message. A device is scripted all the same,
    // so the empty list must come from the version answer and not from a lack of cards.
    for (int32_t answer : {2, 10}) {
        fakeCards().version = answer;
        fakeCards().devices = {{"KAVO 240", kWp7, 0x4000, 0xD0000, 5, true, 0x240}};
        List read;
        EXPECT_EQ(hollen::readDriverCards2k(driver, read.out()), 0);
        EXPECT_EQ(read.head(), nullptr);
    }
    EXPECT_EQ(logText(), "");
    // Any card is lost with answer 3 too, but this one is logged: first the driver call with the
    // driver's text, then the reader that gave up.
    fakeCards().version = 3;
    List read;
    EXPECT_EQ(hollen::readDriverCards2k(driver, read.out()), 0);
    EXPECT_NE(logText().find("VCardCheckVersion failed:'OLD DRIVER'\r\n"
                             "GetKAVOsFromDriver2K failed\r\n"),
              std::string::npos);
}

TEST_F(CardReaders, NtMakesUpTheAttributeWindowOfPcCards) {
    // A failing second snapshot does not cost the card itself, only its serial number.
    fakeCards().snapshot2 = 15;  // serial numbers unknown: 0 on NT 4
    fakeCards().devices = {{"KAVO 101", kCard2, 0x1000, 0xD0000, 11},
                           {"KAVO 240", kWp7, 0x4000, 0xD4000, 5, true, 0x240}};
    List read;
    ASSERT_EQ(hollen::readDriverCardsNT(driver, read.out()), 1);  // no ISA cards on NT 4
    const TDevInfo& card = *read.head();
    // The made-up window starts right behind the card's memory: 0xD0000 + 0x1000 = 0xD1000.
    EXPECT_EQ(card.attribMemAddress, 0xD1000u);
    EXPECT_EQ(card.attribMemSize, 0x1000u);
    EXPECT_EQ(card.serialNumber, 0);
}

TEST_F(CardReaders, Win95ComparesHardwareIdsOnTheListedLength) {
    // The first id goes on after the listed text and still matches; the second stops before the
    // listed text ends and does not.
    fakeCards().devices = {{"KAVO 1", std::string(kCard9x) + "\\1", 0x1000, 0xD0000},
                           {"KAVO 2", "PCMCIA\\BRENLOW_GMBH-KAVOCARD", 0x1000, 0xD2000}};
    List read;
    ASSERT_EQ(hollen::readDriverCards9x(driver, read.out()), 1);
    EXPECT_EQ(read.head()->type, kTypePcCard);
    EXPECT_EQ(read.head()->serialNumber, -1);
}

TEST_F(CardReaders, FailingSnapshotEndsWithTheDriversText) {
    // When the snapshot fails, the scripted card is not listed, and the log names the failing call
    // before the reader.
    fakeCards().snapshot = 9;
    fakeCards().devices = {{"KAVO 240", kWp7, 0x4000, 0xD0000, 5, true, 0x240}};
    List read;
    EXPECT_EQ(hollen::readDriverCardsNT(driver, read.out()), 0);
    EXPECT_NE(logText().find("VCardMakeDeviceSnapshot failed:'SNAPSHOT FAILED'\r\n"
                             "GetKAVOsFromDriverNT failed\r\n"),
              std::string::npos);
}

// No mirrow.dll in the system folder: every reader loses only its card entries.
TEST_F(CardReaders, UnloadableDriverCostsTheCardEntries) {
    // These overloads take no driver and bind the real library themselves, so the script plays no
    // part here.
    List read;
    EXPECT_EQ(hollen::readDriverCards2k(read.out()), 0);
    EXPECT_EQ(hollen::readDriverCards9x(read.out()), 0);
    // The first log line is cut off before the comparison. The rest must match exactly, so the
    // second reader may add its own two lines but nothing else.
    EXPECT_EQ(logText().substr(logText().find("\r\n") + 2),
              "VCardCheckVersion failed:'UNABLE TO LOAD DRIVER MIRROW'\r\n"
              "GetKAVOsFromDriver2K failed\r\n"
              "VCardCheckVersion failed:'UNABLE TO LOAD DRIVER MIRROW'\r\n"
              "GetKAVOsFromDriver9x failed\r\n");
}

}  // namespace
}  // namespace hollen_test
