// The manager's settings (Olmstave.ini and its registry values), the status-to-message table
// and the tray mailslot.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "settings.h"
#include "status_messages.h"
#include "testsupport/files.h"
#include "testsupport/install_root.h"
#include "tray_link.h"
#include "win/error.h"
#include "win/install_root.h"
#include "win/mailslot.h"
#include "win/registry.h"

namespace olmstave {
namespace {

namespace fs = std::filesystem;

// The region and language readers look under this key. If the two drifted apart, the tests would
// read defaults instead of the values they write.
constexpr const char* kManagerKey = "Software\\Brenlow\\Vci\\Olmstave";

// Creating the key also opens one that exists, so a test can call this repeatedly to replace a
// value.
void setRegistryString(const char* key, const char* name, const std::string& value) {
    win::RegKey k;
    ASSERT_EQ(win::RegKey::create(win::RegHive::LocalMachine, key, k), win::ERROR_SUCCESS);
    ASSERT_EQ(k.setString(name, value), win::ERROR_SUCCESS);
}

// The members depend on their order: the file path is built from the root and the settings from
// the path.
class OlmstaveCoreSettings : public ::testing::Test {
  protected:
    testsupport::TempRoot root_{"olm"};
    const fs::path ini_ = root_ / "Olmstave.ini";
    const Settings settings_{ini_};
};

TEST_F(OlmstaveCoreSettings, RegionIsReadInLowerCaseAndAnythingElseIsFcc) {
    EXPECT_EQ(readWlanRegion(), kRegionFcc);  // missing
    // Code 9 for FULL does not continue the row 0, 1, 2. An unknown or empty text gives 0, the
    // same as FCC, so the code alone does not show that the value was bad.
    const std::pair<const char*, uint8_t> cases[] = {{"FCC", 0},  {"Is", 1},     {"other", 2},
                                                     {"FULL", 9}, {"europe", 0}, {"", 0}};
    for (const auto& [text, code] : cases) {
        setRegistryString(kManagerKey, "WLAN_REGION", text);
        EXPECT_EQ(readWlanRegion(), code) << text;
    }
    // A number where a text belongs reads as missing.
    win::RegKey k;
    ASSERT_EQ(win::RegKey::create(win::RegHive::LocalMachine, kManagerKey, k), win::ERROR_SUCCESS);
    // The value still holds the empty text of the last case; writing a number replaces its type
    // too.
    ASSERT_EQ(k.setDword("WLAN_REGION", 1), win::ERROR_SUCCESS);
    EXPECT_EQ(readWlanRegion(), kRegionFcc);
}

TEST_F(OlmstaveCoreSettings, RadioChannelDefaultIsCheckedAgainstTheRegion) {
    struct Case {
        int32_t channel;
        uint8_t region;
        int32_t expected;
    };
    // A channel outside the region's range gives 10, not the nearest valid one: 12 under FCC,
    // which ends at 11, becomes 10, and so does 4 in the region that starts at 5. Region code 7
    // has no range, so even 99 passes unchanged.
    const Case cases[] = {{12, kRegionFcc, 10},  {12, kRegionOther, 12}, {11, kRegionFcc, 11},
                          {4, kRegionIs, 10},    {5, kRegionIs, 5},      {14, kRegionFull, 14},
                          {15, kRegionFull, 10}, {0, kRegionOther, 10},  {99, 7, 99}};
    for (const Case& c : cases) {
        testsupport::writeFile(ini_,
                               "[WLAN]\nRADIO_CHANNEL_DEF=" + std::to_string(c.channel) + "\n");
        EXPECT_EQ(settings_.readWlanDefaults(c.region).radioChannel, c.expected)
            << c.channel << " in region " << int(c.region);
    }
}

TEST_F(OlmstaveCoreSettings, DamagedOrMissingFileReadsTheDefaults) {
    // The damaged content has a section header without its closing bracket and a name without a
    // value, neither of which may yield an entry.
    for (const std::string& content :
         {std::string(), std::string("\x01\x02[WLAN\nGateway\n=\n[[]]\n\xff\xfe", 18)}) {
        testsupport::writeFile(ini_, content);
        const WlanValues v = settings_.readWlan();
        EXPECT_EQ(v.ipAddress, "");
        EXPECT_EQ(v.gateway, "0.0.0.0");
        const WlanDefaults d = settings_.readWlanDefaults(kRegionFcc);
        EXPECT_EQ(d.gateway, "0.0.0.0");
        EXPECT_EQ(d.radioChannel, kDefaultRadioChannel);
        EXPECT_EQ(settings_.readDialogStatus(), kDialogStatusDefault);
    }
    // No file name at all: defaults, and nothing is written.
    const Settings none{fs::path()};
    // The settings object works without a file: reads give the defaults and a write reports false.
    EXPECT_EQ(none.readWlan().gateway, "0.0.0.0");
    EXPECT_FALSE(none.writeDialogStatus(true));
}

TEST_F(OlmstaveCoreSettings, WlanValuesKeepOldEntriesForEmptyOnesAndDropAnEmptySsid2) {
    settings_.writeWlan({"192.168.0.2", "VCI-01", "VCI-02", "192.168.0.1"});
    // An empty field leaves the stored entry alone, except for the second SSID, whose entry is
    // deleted. An interface that no longer has a second network must not keep the old name.
    settings_.writeWlan({"", "", "", ""});
    const WlanValues v = settings_.readWlan();
    EXPECT_EQ(v.ipAddress, "192.168.0.2");
    EXPECT_EQ(v.ssid, "VCI-01");
    EXPECT_EQ(v.ssid2, "");
    EXPECT_EQ(v.gateway, "192.168.0.1");
    EXPECT_EQ(testsupport::readFile(ini_).find("SSID2"), std::string::npos);

    // The quality-indicator status is read from its section in any case.
    ASSERT_TRUE(settings_.writeDialogStatus(true));
    EXPECT_EQ(settings_.readDialogStatus(), 1);
    settings_.writeLastUpdateError("");
    EXPECT_EQ(settings_.readWlanFirmware().lastUpdateError, "");
    settings_.writeLastUpdateError("0x00000005");
    EXPECT_EQ(settings_.readWlanFirmware().lastUpdateError, "0x00000005");
}

TEST_F(OlmstaveCoreSettings, LanguageIsBritishEnglishUnlessSetAndAChangeIsStoredInTheHive) {
    EXPECT_EQ(readLanguageSetting(), 14u);
    ASSERT_TRUE(writeLanguageSetting(25));
    // 25 is stored without complaint but reads as 14, so a number being accepted for writing does
    // not mean that it is a usable language.
    EXPECT_EQ(readLanguageSetting(), 14u);
    ASSERT_TRUE(writeLanguageSetting(5));
    EXPECT_EQ(readLanguageSetting(), 5u);
    // Written to the machine hive's file, so the next start of the program reads it.
    const std::string hive = testsupport::readFile(win::registryDirectory() / "HKLM.reg");
    EXPECT_NE(hive.find("LANG"), std::string::npos);
    // A text where the number belongs reads as missing.
    setRegistryString(kManagerKey, "LANG", "5");
    EXPECT_EQ(readLanguageSetting(), 14u);
}

TEST_F(OlmstaveCoreSettings, SoftwareVersionLongerThanItsRoomIsNotRead) {
    EXPECT_FALSE(readSoftwareVersion());
    setRegistryString("Software\\Brenlow\\Vci", "SoftwareVersion", "V02.10.005");
    EXPECT_EQ(readSoftwareVersion(), "V02.10.005");
    // The ten characters above fit, but 64 do not. The reader then gives nothing, not a version
    // cut short.
    setRegistryString("Software\\Brenlow\\Vci", "SoftwareVersion", std::string(64, 'x'));
    EXPECT_FALSE(readSoftwareVersion());
}

TEST(OlmstaveCoreStatus, StatusBytesMapToTheirMessagesByCommandKind) {
    using K = CommandKind;
    struct Case {
        K kind;
        int32_t status;
        int32_t message;
    };
    // The same status means different things by kind: 5 gives message 7 for a record write, 8 for
    // a record read and 179 for setting the mode. Status 0 gives 0, which is no message. Values
    // from 0x80 up are covered too, since they need not share the answer of the low ones.
    const Case cases[] = {
        {K::ReadRecord, 0, 0},
        {K::WriteRecord, 0, 0},
        {K::GetMode, 0, 0},
        // Tobrin's 5 (no answer) for each kind.
        {K::WriteRecord, 5, 7},
        {K::ReadRecord, 5, 8},
        {K::Activate, 5, 7},
        {K::SetMode, 5, 179},
        {K::GetMode, 5, 8},
        {K::WriteRecord, 4, 179},
        {K::WriteRecord, 6, 178},
        {K::WriteRecord, 0x87, 7},
        {K::ReadRecord, 3, 179},
        {K::ReadRecord, 7, 178},
        {K::ReadRecord, 0x80, 179},
        {K::Activate, 10, 178},
        {K::Activate, 3, 179},
        {K::Activate, 0x81, 179},
        {K::SetMode, 6, 178},
        {K::SetMode, 2, 7},
        {K::GetMode, 1, 178},
        {K::GetMode, 3, 8},
        {K::GetMode, 0xC0, 179},
    };
    for (const Case& c : cases)
        EXPECT_EQ(statusMessage(c.kind, c.status), c.message)
            << "kind " << int(c.kind) << " status " << c.status;
}

TEST_F(OlmstaveCoreSettings, TrayReadingKeepsTheNewestMessageAndEmptiesTheMailslot) {
    TrayMailslot slot = TrayMailslot::create();
    ASSERT_TRUE(slot.isOpen());
    std::optional<win::MailslotClient> tray = win::MailslotClient::open(kTrayMailslot);
    ASSERT_TRUE(tray);
    // Puts n into the low byte of each little-endian 32-bit word from offset 8 up to the record's
    // end, so each of those counters reads n. With 14 bytes only the word at offset 8 fits, and
    // the one at 12 stays zero.
    const auto message = [](uint8_t n, size_t size = TrayRecord::kSize) {
        std::vector<uint8_t> m(size, 0);
        for (size_t i = 8; i + 4 <= std::min(size, TrayRecord::kSize); i += 4) m[i] = n;
        return m;
    };
    // All three wait in the mailslot before the first drain, which must read past 1 and 2 to end
    // at 3.
    for (uint8_t n : {1, 2, 3}) ASSERT_TRUE(tray->write(message(n)));
    TrayRecord record;
    slot.drain(record);
    EXPECT_EQ(record.excellent(), 3u);
    EXPECT_EQ(record.disconnected(), 3u);

    // A longer message keeps its first 24 bytes; a shorter one leaves the rest zero. Both
    // leave the mailslot.
    std::vector<uint8_t> longer = message(4, 40);
    // The bytes past the record get another value, so that any of them reaching a counter would
    // show.
    std::fill(longer.begin() + 24, longer.end(), 0xEE);
    ASSERT_TRUE(tray->write(longer));
    slot.drain(record);
    EXPECT_EQ(record.good(), 4u);
    EXPECT_EQ(record.disconnected(), 4u);
    ASSERT_TRUE(tray->write(message(5, 14)));
    slot.drain(record);
    EXPECT_EQ(record.excellent(), 5u);
    // The previous record had 4 here. Zero shows that a short message replaces the whole record
    // and does not mix with the old one.
    EXPECT_EQ(record.good(), 0u);
    // The mailslot is empty now, and the record keeps its last reading instead of being cleared.
    slot.drain(record);
    EXPECT_EQ(record.excellent(), 5u);
}

}  // namespace
}  // namespace olmstave
