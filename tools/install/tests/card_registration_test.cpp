// Registering the cards of HWKAVO.INI with the card driver and discarding old registrations,
// over a scripted driver.
#include "card_registration.h"

#include "fake_card_driver.h"
#include "hollen_fixture.h"

namespace hollen_test {
namespace {

// Tests run as OS class 1 unless they switch, and the class decides whether messages name the 9x
// or the NT variant. The script is reset before each test because what the driver records, such as
// registered and discarded cards, would otherwise add up across tests.
class CardRegistration : public HollenTest {
  protected:
    void SetUp() override {
        HollenTest::SetUp();
        fakeCards() = FakeCards{};
        useOsClass(1);
    }
    hollen::CardDriver driver{fakeCardFunctions()};
};

TEST_F(CardRegistration, RegistersTheIsaCardsWithTheirPorts) {
    installFixture("hwkavo_isa.ini", "HWKAVO.INI");
    // The same answer is given for every card, so all four registrations meet it and the whole
    // must still return 1.
    fakeCards().registerResult = 14;  // already registered counts as success
    ASSERT_EQ(hollen::registerConfiguredCards(driver), 1);
    const auto& r = fakeCards().registered;
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].name, "LE1");
    EXPECT_EQ(r[0].address, 0xD0000u);
    EXPECT_EQ(r[0].irq, 5u);
    // The WP-7 gets four ports in a row from its base, each with 0x3001 in the upper half:
    // 0x30010000 + 0x243 = 0x30010243.
    EXPECT_EQ(r[0].ports, (std::vector<uint32_t>{0x30010240, 0x30010241, 0x30010242, 0x30010243}));
    EXPECT_TRUE(r[1].ports.empty());  // only the WP-7 has ports
}

TEST_F(CardRegistration, AFailedCardFailsTheWholeButEveryCardIsTried) {
    installFixture("hwkavo_isa.ini", "HWKAVO.INI");
    // Answer 15 fails each card, yet the loop goes on to the fourth; only the final result turns
    // 0.
    fakeCards().registerResult = 15;
    EXPECT_EQ(hollen::registerConfiguredCards(driver), 0);
    EXPECT_EQ(fakeCards().registered.size(), 4u);
    EXPECT_NE(logText().find("RegisterKAVOs9x VCardRegisterDevice failed:'NO ROOM'\r\nID: "),
              std::string::npos);
    EXPECT_NE(logText().find("RegisterKAVOs9x failed\r\n"), std::string::npos);

    // The reset also empties the list of registered cards, so the check below speaks for the
    // second run alone. A failing version check ends the run before any card is registered.
    fakeCards() = FakeCards{};
    fakeCards().version = 1;
    useOsClass(2);
    EXPECT_EQ(hollen::registerConfiguredCards(driver), 0);
    EXPECT_TRUE(fakeCards().registered.empty());
    EXPECT_NE(logText().find("VCardCheckVersion failed:'NO DRIVER'\r\n"), std::string::npos);
    EXPECT_NE(logText().find("RegisterKAVOsNT failed\r\n"), std::string::npos);
}

TEST_F(CardRegistration, DiscardSparesStarNamesAndOnRevivalItsOwn) {
    for (const char* name : {"*PCCARD", "LE1", "KAVO 3"}) {
        FakeDevice d;
        d.name = name;
        fakeCards().devices.push_back(d);
    }
    // With true, as on revival, LE1 is spared as well; with false it is discarded like any other.
    // The name with the star stays in both cases.
    EXPECT_EQ(hollen::discardRegisteredCards(driver, true), 1);
    EXPECT_EQ(fakeCards().discarded, (std::vector<std::string>{"KAVO 3"}));
    // Cleared so that the next comparison holds only the names of the second run.
    fakeCards().discarded.clear();
    // A failing discard makes the result 0 but does not stop the loop: both names are still tried.
    fakeCards().discardResult = 5;
    EXPECT_EQ(hollen::discardRegisteredCards(driver, false), 0);
    EXPECT_EQ(fakeCards().discarded, (std::vector<std::string>{"LE1", "KAVO 3"}));
    fakeCards().snapshot = 9;  // the snapshot must answer 0
    EXPECT_EQ(hollen::discardRegisteredCards(driver, false), 0);
}

}  // namespace
}  // namespace hollen_test
