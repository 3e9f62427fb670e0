// The Basic and the Advanced Setup pages on the simulated interface: the SSID rule and the
// random key, the Basic Setup's one-step set-up of the interface and the PC, the Advanced
// Setup's key rules, field checks and lists, and the configuration profile files.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "expert_setup.h"
#include "express_setup.h"
#include "olmstave_fixture.h"
#include "profile_file.h"
#include "setup_checks.h"
#include "testsupport/clock_scope.h"
#include "testsupport/files.h"
#include "testsupport/install_root.h"
#include "testsupport/network_manager_mock.h"
#include "ui/scripted_ui_host.h"
#include "usbsim/usb_sim.h"
#include "vci/firmware.h"
#include "win/ini_file.h"
#include "win/install_root.h"
#include "win/named_objects.h"
#include "win/network_services.h"

namespace olmstave {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using namespace expert;

using olmstave_test::kWifiGuid;

// Both pages work on one ManagerContext and one simulated interface. A test acts through a page's
// controls and then looks at the interface's own state, the files under the root and the message
// boxes the host recorded.
class OlmstaveSetup : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(program_);
        // The interface has to be served before the context is made, and the context before a
        // page, since each page takes the context by reference.
        server_ = olmstave_test::serveInterfaces({0x230});
        ASSERT_TRUE(server_);
        context_ = std::make_unique<ManagerContext>(host_, program_);
    }
    // The pages refer to the context, so they go first; the context goes while the host and the
    // server still exist.
    void TearDown() override {
        basic_.reset();
        expert_.reset();
        context_.reset();
    }

    // Takes a copy inside the update call, so the result is a snapshot: after a further write a
    // test has to call this again.
    vci::SetupState box() {
        vci::SetupState s;
        server_->update(0, [&](vci::Firmware& f) { s = f.monitor().setup().state(); });
        return s;
    }
    // Changes the interface behind the manager's back, either to preset its records or to plant a
    // failing answer.
    void script(const std::function<void(vci::InterfaceSetup&)>& change) {
        server_->update(0, [&](vci::Firmware& f) { change(f.monitor().setup()); });
    }
    // The lookup works on the copy from box(), so asking for a record that does not exist gives an
    // empty one and adds nothing to the interface.
    Bytes boxRecord(uint8_t profile, uint8_t id) { return box().records[{profile, id}]; }

    void addWirelessAdapter() {
        win::NetworkAdapter a;
        a.guid = kWifiGuid;
        a.description = "Intel WLAN Link";
        a.mac = {0x00, 0x1B, 0x77, 0x0A, 0xBC, 0x07};
        a.index = 7;
        a.wireless = true;
        ASSERT_EQ(win::addNetworkAdapter(a, win::AdapterLayout::ClassKey), 0u);
    }
    // Has to come before the page is activated: the failure test activates the page again after
    // changing the address.
    void setDefault(const char* key, const char* value) const {
        win::IniFile::atNativePath(Settings::fileIn(program_)).setString("WLAN", key, value);
    }
    win::IniFile network() const { return win::IniFile::atNativePath(root_ / "network.ini"); }

    // The page is made on first use and kept until TearDown, so repeated calls in a test reach the
    // same controls. The callback counts how often the page asks to end the program.
    CExpressSetup& basic() {
        if (!basic_)
            basic_ = std::make_unique<CExpressSetup>(*context_, nullptr, [this] { ++ends_; });
        return *basic_;
    }
    CExpertSetup& expert() {
        if (!expert_) expert_ = std::make_unique<CExpertSetup>(*context_, nullptr);
        return *expert_;
    }
    // The Advanced Setup page shown, its boxes forgotten.
    CExpertSetup& shownExpert() {
        // EXPECT, not ASSERT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(expert().OnSetActive());
        boxesSeen_ = host_.boxes().size();
        return expert();
    }
    // Gives the string numbers of the boxes shown since the last call and moves the mark forward.
    // Each call uses up its boxes, so a second check of the same ones would find none.
    std::vector<int32_t> newBoxes() {
        const std::vector<int32_t> all = olmstave_test::boxNumbers(host_);
        std::vector<int32_t> fresh(all.begin() + long(boxesSeen_), all.end());
        boxesSeen_ = all.size();
        return fresh;
    }
    // Types a key into a key field and leaves it.
    void typeKey(int32_t id, const std::string& text) {
        expert().control(id).text = text;
        // The page checks a key when its field is left, and setting the text does not do that by
        // itself.
        expert().control(id).on.focusLost();
    }
    void choose(int32_t id, int32_t position) {
        expert().control(id).selection = position;
        expert().control(id).on.selectionChange();
    }

    testsupport::TempRoot root_{"olsu"};
    testsupport::ClockScope<olmstave_test::SkippingClock> clock_;
    const fs::path program_ = root_ / "program";
    std::unique_ptr<usbsim::UsbSimServer> server_;
    // The strings of this host are their own numbers, which lets the tests name a message box by
    // its string number rather than by its wording.
    ui::ScriptedUiHost host_{olmstave_test::numberedStrings()};
    std::unique_ptr<ManagerContext> context_;
    std::unique_ptr<CExpressSetup> basic_;
    std::unique_ptr<CExpertSetup> expert_;
    int ends_ = 0;
    size_t boxesSeen_ = 0;
};

TEST(OlmstaveSetupRules, SsidRuleAndRandomKey) {
    struct Case {
        std::string text;
        bool allowEmpty;
        bool valid;
        int32_t position;
    };
    // The position is the index of the first forbidden character, 3 for the ampersand in "VCI&01".
    // Byte 0xA7 is allowed and 0xE4 is not, so the rule is not simply one of plain ASCII. The
    // literal of the last case is split because the letter a would otherwise be read as part of
    // the hex escape.
    const Case cases[] = {
        {"VCI&01", true, false, 3},  {"VCI 01 \xA7#@!$%()=?_-+", true, true, 0},
        {"", true, true, 0},         {"", false, false, 0},
        {"abc\xE4", true, false, 3}, {"\x01" "a", false, false, 0},
    };
    for (const Case& c : cases) {
        int32_t position = -1;
        EXPECT_EQ(IsValidSsid(c.text, position, c.allowEmpty), c.valid) << c.text;
        // After a valid name the position is left unchecked; only a refusal has to set it.
        if (!c.valid) {
            EXPECT_EQ(position, c.position) << c.text;
        }
    }

    // Collects the characters used over 2000 keys of 13, which makes 26000 draws. Spread evenly,
    // each of 60 characters would come up about 430 times, so one missing points to the generator
    // and not to chance.
    std::set<char> seen;
    for (int i = 0; i < 2000; ++i) {
        const std::string key = MakeRandomKey();
        ASSERT_EQ(key.size(), 13u);
        for (char c : key) {
            const bool inAlphabet =
                (c >= 0x28 && c <= '9') || (c >= 'B' && c <= 'Z') || (c >= 'b' && c <= 'r');
            ASSERT_TRUE(inAlphabet) << key;
            seen.insert(c);
        }
    }
    // The three ranges hold 18, 25 and 17 characters, 60 together.
    EXPECT_EQ(seen.size(), 60u);
}

TEST_F(OlmstaveSetup, BasicSetupWritesTheInterfaceAndThePc) {
    addWirelessAdapter();
    setDefault("IPADDRESS_DEF", "192.168.136.10");
    // Profile 2 as the interface keeps it; records 1 and 2 are never read back.
    Bytes kept1(126, 0x5A), kept8 = boxRecord(2, 8);
    kept8[3] = 'X';
    // Profile 2 gets contents that no default would produce, so the checks at the end can tell
    // "kept" from "written anew".
    script([&](vci::InterfaceSetup& s) {
        s.state().records[{2, 1}] = kept1;
        s.state().records[{2, 8}] = kept8;
    });

    ASSERT_TRUE(basic().OnSetActive());
    EXPECT_TRUE(context_->state().basicSetupActive);
    EXPECT_EQ(context_->state().activePage, kBasicSetupPage);
    ui::Control& ssid = basic().control(kBasicSsidEdit);
    // The field is enabled only if the checks at activation passed; the box numbers in the message
    // tell which one did not.
    ASSERT_TRUE(ssid.enabled) << "administrator check: " << testing::PrintToString(
                                     olmstave_test::boxNumbers(host_));
    ASSERT_EQ(basic().control(kAdapterCombo).selection, 0);

    // A forbidden character goes at once; an empty name passes only while typing.
    ssid.text = "VCI&01";
    // The handler removes the ampersand from the field itself and shows string 22. The empty text
    // below passes the same handler without a box and is refused only by CheckSsid, as a user must
    // be able to clear the field before typing.
    ssid.on.textChange();
    EXPECT_EQ(ssid.text, "VCI01");
    EXPECT_EQ(olmstave_test::boxNumbers(host_), std::vector<int32_t>{22});
    EXPECT_TRUE(basic().modified);
    ssid.text = "";
    ssid.on.textChange();
    EXPECT_FALSE(basic().CheckSsid());
    EXPECT_EQ(olmstave_test::boxNumbers(host_), (std::vector<int32_t>{22, 22}));
    ssid.text = "Werk 7";
    ASSERT_TRUE(basic().CheckSsid());

    ASSERT_TRUE(basic().ApplySetup());
    EXPECT_EQ(ends_, 1);
    // Still the two boxes from the name checks, so the set-up itself reported nothing.
    EXPECT_EQ(olmstave_test::boxNumbers(host_).size(), 2u);
    EXPECT_EQ(host_.shownCaptions(), std::vector<std::string>{"VCI Olmstave"});
    // Zero means that each wait cursor was taken back.
    EXPECT_EQ(host_.waitCursorDepth(), 0);

    const vci::SetupState s = box();
    const Bytes r0 = s.records.at({1, 0}), r8 = s.records.at({1, 8}), r9 = s.records.at({1, 9});
    EXPECT_EQ(Bytes(r0.begin(), r0.begin() + 4), (Bytes{0xC0, 0xA8, 0x88, 0x0A}));
    EXPECT_EQ(r0[6], 0x08);
    // The high four bits are the radio channel, here 10. The low bit is set for an ad hoc network
    // and clear for infrastructure.
    EXPECT_EQ(r8[1], 0xA1);
    // The byte packs three codes: security in bits 0 and 1, authentication in bits 2 to 4,
    // encryption from bit 5 up. 0x41 is therefore security 1 (WEP), authentication 0 and
    // encryption 2 (128 bits).
    EXPECT_EQ(r8[2], 0x41);
    EXPECT_EQ(std::string(r8.begin() + 3, r8.begin() + 10), std::string("Werk 7\0", 7));
    // Byte 70 is the key length counted in hex digits, so the 13-byte key gives 26, and byte 71 is
    // the key type.
    EXPECT_EQ((Bytes{r8[69], r8[70], r8[71]}), (Bytes{1, 26, 0}));
    // The key is random, so the test takes it from the interface and looks for the same one in the
    // PC's profile below. The two sides can only connect if they agree.
    const std::string key(r9.begin() + 7, r9.begin() + 20);
    EXPECT_EQ(r9[20], 0);
    EXPECT_EQ(s.bufferTimeS, 20);
    EXPECT_TRUE(s.bufferingEnabled);
    EXPECT_EQ(s.connectionMode, 0);
    EXPECT_EQ(s.switchingTimeS, 30);
    // One activation for the whole set-up, not one for each record.
    EXPECT_EQ(s.activations, 1u);
    EXPECT_EQ(s.records.at({1, 1}), defaultSetupRecord(1));
    EXPECT_EQ(s.records.at({2, 1}), kept1);
    EXPECT_EQ(s.records.at({2, 8}), kept8);

    // The PC: host 1 of the interface's subnet, and a wireless profile with name and key.
    const std::string section = "Adapter1";
    EXPECT_EQ(network().getString(section, "IpAddress"), "192.168.136.1");
    EXPECT_EQ(network().getString(section, "SubnetMask"), "255.255.255.0");
    const std::string document =
        testsupport::readFile(root_ / "network" / (std::string(kWifiGuid) + ".xml"));
    EXPECT_NE(document.find("<wp:ssid>Werk 7</wp:ssid>"), std::string::npos) << document;
    EXPECT_NE(document.find(key), std::string::npos) << key;
    const win::IniFile ini = win::IniFile::atNativePath(Settings::fileIn(program_));
    EXPECT_EQ(ini.getString("WLAN", "SSID"), "Werk 7");
    EXPECT_EQ(ini.getString("WLAN", "IpAddress"), "192.168.136.10");
    EXPECT_NE(testsupport::readFile(win::windowsDirectory() / "NETKAVO.INI")
                  .find("Target=192.168.136.10"),
              std::string::npos);

    // Leaving the page empties the adapter list.
    basic().OnKillActive();
    EXPECT_TRUE(basic().control(kAdapterCombo).items.empty());
}

TEST_F(OlmstaveSetup, BasicSetupPutsANetworkManagerPcOnTheInterfacesAdHocNetwork) {
    // No adapter is added in this test, since that would give the root its own network.ini and
    // keep the set-up away from NetworkManager.
    testsupport::NetworkManagerMock nm;  // a root without network.ini: the PC is NetworkManager's
    // A machine without a private bus skips the test, while a mock that does not start on an
    // existing bus fails it.
    if (!nm.busFailure().empty()) GTEST_SKIP() << "no private bus: " << nm.busFailure();
    ASSERT_TRUE(nm.running()) << "the mock NetworkManager did not start (python3-dbusmock)";
    nm.addEthernet("eth0", testsupport::NetworkManagerMock::kActivated);
    nm.addWifi("wlan0", testsupport::NetworkManagerMock::kDisconnected);
    // An earlier connection to the same SSID under another name. The list expected below holds
    // only the new one, so connections are replaced by network name and not by their title.
    nm.addConnection("Old", "802-11-wireless", "wlan0", "Werk 7");
    setDefault("IPADDRESS_DEF", "192.168.136.10");

    ASSERT_TRUE(basic().OnSetActive());
    ui::Control& ssid = basic().control(kBasicSsidEdit);
    ASSERT_TRUE(ssid.enabled);
    EXPECT_EQ(basic().control(kAdapterCombo).selectedText(), "wlan0 (Wireless)");
    ssid.text = "Werk 7";
    ASSERT_TRUE(basic().ApplySetup());

    const Bytes r9 = box().records.at({1, 9});
    const std::string key(r9.begin() + 7, r9.begin() + 20);
    // id|type|interface|ssid|mode|key-mgmt|auth-alg|wep-key0|key type (1 key)|key index|method|
    // addresses|gateway
    EXPECT_EQ(nm.connections(),
              (std::vector<std::string>{"VCI WLAN Connection|802-11-wireless|wlan0|Werk 7|adhoc|"
                                        "none|open|" + key + "|1||manual|192.168.136.1/24|"}));
    EXPECT_EQ(nm.active(), (std::vector<std::string>{"VCI WLAN Connection on wlan0"}));
}

TEST_F(OlmstaveSetup, BasicSetupWithoutNetworkManagerAsksForAnAdapterFirst) {
    // No network.ini, and no system bus for a test root: no NetworkManager answers.
    setDefault("IPADDRESS_DEF", "192.168.136.10");
    ASSERT_TRUE(basic().OnSetActive());
    EXPECT_TRUE(basic().control(kAdapterCombo).items.empty());
    basic().control(kBasicSsidEdit).text = "VCI";
    EXPECT_FALSE(basic().ApplySetup());
    // Zero activations below show that the adapter is checked before the interface is touched.
    EXPECT_EQ(olmstave_test::boxNumbers(host_), std::vector<int32_t>{21});
    EXPECT_EQ(box().activations, 0u);
}

TEST_F(OlmstaveSetup, BasicSetupFailures) {
    addWirelessAdapter();
    setDefault("IPADDRESS_DEF", "192.168.136.10");
    ASSERT_TRUE(basic().OnSetActive());
    basic().control(kBasicSsidEdit).text = "VCI";

    // No adapter chosen: string 21, nothing written.
    basic().control(kAdapterCombo).selection = -1;
    EXPECT_FALSE(basic().ApplySetup());
    EXPECT_EQ(olmstave_test::boxNumbers(host_), std::vector<int32_t>{21});
    EXPECT_EQ(box().activations, 0u);
    // Puts the adapter back, so that the next refusal can only come from the number of interfaces.
    basic().control(kAdapterCombo).selection = 0;

    // More than two interfaces installed: string 29, nothing written.
    testsupport::writeFile(win::windowsDirectory() / "NETKAVO.INI",
                           "[DESCRIPTION]\nVersion=1\n[KAVO]\nNoOfKAVOs=2\n[KAVO1]\n"
                           "Type=ROLT-VCI WLAN/Ethernet\nTarget=10.0.0.5\nIsName=0\n[KAVO2]\n"
                           "Type=KAVOnet\nTarget=10.0.0.7\nIsName=0\n");
    EXPECT_FALSE(basic().ApplySetup());
    EXPECT_EQ(olmstave_test::boxNumbers(host_), (std::vector<int32_t>{21, 29}));
    EXPECT_EQ(box().activations, 0u);
    // Without this the next attempts would stop at the same check.
    fs::remove(win::windowsDirectory() / "NETKAVO.INI");

    // A record write answered 4: string 179, and everything after it still runs.
    script([](vci::InterfaceSetup& s) { s.statusOnce(0x50, 0x07, 4); });
    // A refused record write is reported but does not make the set-up fail: the result is true,
    // and the activation and the PC's address follow.
    EXPECT_TRUE(basic().ApplySetup());
    EXPECT_EQ(olmstave_test::boxNumbers(host_), (std::vector<int32_t>{21, 29, 179}));
    const vci::SetupState s = box();
    EXPECT_EQ(s.activations, 1u);
    EXPECT_EQ(s.switchingTimeS, 30);
    EXPECT_EQ(s.records.at({1, 8})[3], 'V');  // record 0 failed, record 8 was written
    EXPECT_EQ(network().getString("Adapter1", "IpAddress"), "192.168.136.1");

    // A default address without a dot: the interface is written, the PC is left alone.
    setDefault("IPADDRESS_DEF", "vci");
    // The page is activated again so that it works with the changed default address.
    basic().OnSetActive();
    basic().control(kBasicSsidEdit).text = "Other";
    // The address still stands from the successful run above. This one would be overwritten if the
    // PC were configured again.
    network().setString("Adapter1", "IpAddress", "0.0.0.0");
    EXPECT_TRUE(basic().ApplySetup());
    EXPECT_EQ(box().activations, 2u);
    EXPECT_EQ(box().records.at({1, 8})[3], 'O');
    EXPECT_EQ(network().getString("Adapter1", "IpAddress"), "0.0.0.0");
}

TEST_F(OlmstaveSetup, AdvancedSetupKeyRules) {
    // WEP 128 bit, hex keys.
    script([](vci::InterfaceSetup& s) { s.state().records[{1, 8}][2] = 0x41; });
    CExpertSetup& page = shownExpert();
    ASSERT_TRUE(page.control(kKey).enabled);
    EXPECT_EQ(page.control(kEncryption).selectedText(), "128 bits");
    // The stored key is not shown; the field holds six asterisks whatever its length.
    EXPECT_EQ(page.control(kKey).text, "******");

    // The length of 26 is right, but the g at the end is no hex digit, so the message is the one
    // for characters and not the one for length.
    typeKey(kKey, "00A1b2c3d4e5f60718293a4b5g");
    EXPECT_EQ(newBoxes(), std::vector<int32_t>{13});
    typeKey(kRetypeKey, "00A1b2c3d4e5f60718293a4b5g");
    EXPECT_EQ(newBoxes(), std::vector<int32_t>{20});
    EXPECT_FALSE(page.CheckEntries());
    EXPECT_EQ(newBoxes(), std::vector<int32_t>{12});
    // Refused keys do not count as a change to the page.
    EXPECT_FALSE(page.modified);

    typeKey(kKey, "00A1b2c3d4e5f60718293a4b5c");
    typeKey(kRetypeKey, "00A1b2c3d4e5f60718293a4b5c");
    EXPECT_TRUE(newBoxes().empty());
    ASSERT_TRUE(page.StorePageToRecords());
    // A reference into the context, so it shows the result of each later store without being
    // fetched again.
    const SetupRecords& records = context_->state().records;
    // Hex keys are packed two digits to a byte from byte 7 on: "00A1b2c3" becomes 00 A1 B2 C3. The
    // 26 digits end at byte 19, followed by a zero.
    EXPECT_EQ(Bytes(&records.record(1, 9)[7], &records.record(1, 9)[11]),
              (Bytes{0x00, 0xA1, 0xB2, 0xC3}));
    EXPECT_EQ(records.record(1, 9)[19], 0x5C);
    EXPECT_EQ(records.record(1, 9)[20], 0);
    EXPECT_EQ(records.record(1, 8)[70], 26);
    EXPECT_EQ(records.record(1, 8)[71], 0);

    // Retyped differently: string 12.
    typeKey(kRetypeKey, "00A1b2c3d4e5f60718293a4b5d");
    EXPECT_FALSE(page.CheckEntries());
    EXPECT_EQ(newBoxes(), std::vector<int32_t>{12});

    // A WEP passphrase keeps key type 0.
    page.control(kPassphrase).check = 1, page.control(kHex).check = 0;
    // The two buttons exclude each other, but the test has to set both marks itself before the
    // click.
    page.control(kPassphrase).on.click();
    typeKey(kKey, "abcdefghijklm");
    typeKey(kRetypeKey, "abcdefghijklm");
    ASSERT_TRUE(page.StorePageToRecords());
    // 13 characters are counted as 26, since the length is kept in hex digits for a passphrase
    // too.
    EXPECT_EQ(records.record(1, 8)[70], 26);
    EXPECT_EQ(records.record(1, 8)[71], 0);
    EXPECT_EQ(std::string(&records.record(1, 9)[7], &records.record(1, 9)[21]),
              std::string("abcdefghijklm\0", 14));

    // WPA needs an infrastructure network: a passphrase of 8, then 64 hex digits.
    page.control(kEss).on.click();
    choose(kSecurity, 2);
    // The change of security refills the authentication list, and the entry for a pre-shared key
    // is chosen without the test asking for it.
    EXPECT_EQ(page.control(kAuthentication).selectedText(), "Pre-Shared Key (PSK)");
    typeKey(kKey, "Password");
    typeKey(kRetypeKey, "Password");
    typeKey(kKey, "short");  // too short for WPA
    EXPECT_EQ(newBoxes(), std::vector<int32_t>{19});
    // The retype field still holds "Password" from before, so only the first field needs to be put
    // right.
    typeKey(kKey, "Password");
    ASSERT_TRUE(page.StorePageToRecords());
    EXPECT_EQ(records.record(1, 8)[2] & 3, 2);
    // Eight characters count as 16. Key type 1 marks a passphrase here, unlike WEP, where the type
    // stays 0.
    EXPECT_EQ(records.record(1, 8)[70], 16);
    EXPECT_EQ(records.record(1, 8)[71], 1);

    page.control(kHex).check = 1, page.control(kPassphrase).check = 0;
    page.control(kHex).on.click();
    const std::string hex64(64, 'f');
    typeKey(kKey, hex64);
    typeKey(kRetypeKey, hex64);
    ASSERT_TRUE(page.StorePageToRecords());
    EXPECT_EQ(records.record(1, 8)[70], 64);
    EXPECT_EQ(records.record(1, 8)[71], 0);
    // 64 digits fill 32 bytes, from byte 7 to byte 38, and the byte after them is zero.
    EXPECT_EQ(records.record(1, 9)[7 + 31], 0xFF);
    EXPECT_EQ(records.record(1, 9)[7 + 32], 0x00);

    // WPA -> WEP: "Open/None", authentication 0.
    choose(kSecurity, 1);
    EXPECT_EQ(page.control(kAuthentication).selectedText(), "Open/None");
    ASSERT_TRUE(page.StorePageToRecords());
    // Security 1, authentication 0 and encryption code 1. No bits of the WPA choice may be left in
    // the byte.
    EXPECT_EQ(records.record(1, 8)[2], 0x01 | 1 << 5);
    EXPECT_TRUE(newBoxes().empty());
}

TEST(OlmstaveSetupRules, KeyRuleTable) {
    struct Case {
        uint8_t security, encryption, keyType;
        std::string key;
        int32_t message;
    };
    // WEP wants an exact length: encryption 1 takes 10 hex digits or 5 characters, encryption 2
    // takes 26 digits or 13 characters. WPA wants 64 digits, or a passphrase of at most 63
    // characters. The digits are judged apart from the length, so "012345678x" gives 13 and the
    // nine digits give 14. Without security there is no rule.
    const Case cases[] = {
        {1, 1, 0, "0123456789", 0},        {1, 1, 0, "012345678", 14},
        {1, 1, 0, "012345678x", 13},       {1, 1, 1, "abcde", 0},
        {1, 1, 1, "abcdef", 15},           {1, 2, 0, std::string(26, 'A'), 0},
        {1, 2, 0, std::string(25, 'A'), 16}, {1, 2, 1, "abc", 17},
        {2, 3, 0, std::string(63, '0'), 18}, {3, 4, 1, std::string(63, 'x'), 0},
        {2, 3, 1, std::string(64, 'x'), 19}, {0, 0, 0, "anything", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keyRuleMessage(c.security, c.encryption, c.keyType, c.key), c.message)
            << int(c.security) << " " << int(c.encryption) << " " << c.key;
}

TEST_F(OlmstaveSetup, AdvancedSetupFieldsAndLists) {
    CExpertSetup& page = shownExpert();
    ASSERT_TRUE(page.control(kMtu).enabled);

    // Ranges, checked on leaving a field of a changed page.
    struct Range {
        int32_t id;
        std::string value;
        std::vector<int32_t> boxes;
    };
    // The pairs sit on both sides of a limit: an MTU of 511 is refused and 512 taken, a switching
    // time of 3 refused and 4 taken. An empty field gives the same message as a number out of
    // range.
    const Range ranges[] = {
        {kMtu, "511", {98}},        {kMtu, "512", {}},        {kMtu, "1400", {}},
        {kArpCache, "65536", {97}}, {kArpCache, "65535", {}}, {kKeepAlive, "66", {99}},
        {kKeepAlive, "65", {}},     {kSwitchingTime, "3", {100}}, {kSwitchingTime, "4", {}},
        {kSwitchingTime, "60", {}}, {kMtu, "", {98}},
    };
    for (const Range& r : ranges) {
        page.control(r.id).text = r.value;
        // The change comes first because a field is checked on leaving only when the page counts
        // as changed.
        page.control(r.id).on.textChange();
        page.control(r.id).on.focusLost();
        EXPECT_EQ(newBoxes(), r.boxes) << r.id << " " << r.value;
        // A refused value stays in the field for the user to correct.
        EXPECT_EQ(page.control(r.id).text, r.value);
    }

    const ui::Control& masks = page.control(kSubnet);
    // One entry for each prefix length from 32 down to 0, so the position is 32 minus the prefix:
    // 8 is /24.
    ASSERT_EQ(masks.items.size(), 33u);
    for (auto [position, text] : {std::pair{0, "255.255.255.255"}, {8, "255.255.255.000"},
                                  {16, "255.255.000.000"}, {31, "128.000.000.000"},
                                  {32, "000.000.000.000"}})
        EXPECT_EQ(masks.items[size_t(position)].text, text);
    EXPECT_EQ(page.control(kSubnet).selection, 8);

    // A channel choice warns first.
    choose(kChannel, 2);
    EXPECT_EQ(newBoxes(), std::vector<int32_t>{27});
    EXPECT_EQ(host_.boxes().back().icon, ui::Icon::Warning);

    // Connection management on, profile 2 shown: its address follows profile 1's.
    page.control(kIpAddress).setAddress({10, 1, 2, 3});
    page.control(kManagement).check = 1;
    page.control(kManagement).on.click();
    EXPECT_TRUE(page.control(kProfile).enabled);
    // Switching the profile moves the entries shown into the records of profile 1 and then fills
    // the page from profile 2. The address field is locked there, because both profiles share one
    // address.
    choose(kProfile, 1);
    EXPECT_FALSE(page.control(kIpAddress).enabled);
    EXPECT_EQ(page.activeProfile(), 2);
    const SetupRecords& records = context_->state().records;
    EXPECT_EQ(Bytes(records.record(2, 0).begin(), records.record(2, 0).begin() + 4),
              (Bytes{10, 1, 2, 3}));
    EXPECT_EQ(page.activeProfileAddress(), (std::array<uint8_t, 4>{10, 1, 2, 3}));
}

TEST_F(OlmstaveSetup, AdvancedSetupChannelsFollowTheRegion) {
    struct Case {
        uint8_t region;
        int64_t first, last;
    };
    for (const Case& c : {Case{kRegionFcc, 1, 11}, Case{kRegionIs, 5, 13},
                          Case{kRegionOther, 1, 13}, Case{kRegionFull, 1, 14}}) {
        // The list is filled when the dialog is initialised, so the region is set before. Each
        // case makes its own page, as expert() would return the one already filled.
        context_->state().regionCode = c.region;
        CExpertSetup page(*context_, nullptr);
        ASSERT_TRUE(page.OnInitDialog());
        const ui::Control& channels = page.control(kChannel);
        ASSERT_FALSE(channels.items.empty());
        EXPECT_EQ(channels.items.front().data, c.first);
        EXPECT_EQ(channels.items.back().data, c.last);
        // The texts come from the string table, where channel 1 is string 33; for the region
        // starting at channel 5 the first text is therefore 37.
        EXPECT_EQ(channels.items.front().text, std::to_string(32 + c.first));
        // First, last and count together show that no channel is skipped: 5 to 13 makes nine
        // entries.
        EXPECT_EQ(size_t(c.last - c.first + 1), channels.items.size());
    }
}

TEST_F(OlmstaveSetup, AdvancedSetupShowsAnInterfaceWithSecurityThree) {
    // Infrastructure, security 3, PSK, CCMP.
    script([](vci::InterfaceSetup& s) {
        auto& r8 = s.state().records[{1, 8}];
        // Channel 11, with the low bit clear for infrastructure.
        r8[1] = 0xB0;
        r8[2] = 3 | 1 << 2 | 4 << 5;
    });
    CExpertSetup& page = shownExpert();
    EXPECT_EQ(page.control(kSecurity).items.size(), 3u);
    // None of the three entries stands for security 3, so nothing is selected; choosing one for
    // the user would change the interface's setting at the next store.
    EXPECT_EQ(page.control(kSecurity).selection, -1);
    EXPECT_EQ(page.control(kAuthentication).selectedText(), "Pre-Shared Key (PSK)");
    std::vector<std::string> ciphers;
    for (const auto& item : page.control(kEncryption).items) ciphers.push_back(item.text);
    EXPECT_EQ(ciphers, (std::vector<std::string>{"CCMP", "TKIP+WEP", "TKIP", "CCMP+WEP",
                                                 "CCMP+TKIP"}));
    // An entry without a code keeps the record's code.
    choose(kEncryption, 4);
    choose(kAuthentication, 0);
    page.control(kKey).text = page.control(kRetypeKey).text = "";
    ASSERT_TRUE(page.StorePageToRecords());
    // The byte is 0x87, as set above. Entry 4 of the encryption list has no code of its own, and
    // storing must not put a wrong one in its place.
    EXPECT_EQ(context_->state().records.record(1, 8)[2], 3 | 1 << 2 | 4 << 5);
}

TEST_F(OlmstaveSetup, ProfileFilesSaveLoadAndApply) {
    CExpertSetup& page = shownExpert();
    page.control(kSsid).text = "Halle";
    const fs::path file = root_ / "one.pro";
    // The answer has to be queued before the page opens its file dialog, which would otherwise
    // have none.
    host_.answerFile(file.string());
    page.OnSaveProfile();
    const std::string saved = testsupport::readFile(file);
    ASSERT_EQ(saved.size(), kProfileFileSize);
    // Management off: profile 1 twice, the words at the end.
    EXPECT_EQ(saved.substr(1002, 1002), saved.substr(0, 1002));
    // Record 8 starts at byte 750 of a profile, and the SSID at its byte 3.
    EXPECT_EQ(saved.substr(750 + 3, 5), "Halle");
    // The words follow the two profiles, from 2 x 1002 = 2004 on. The first one is connection
    // management, here off.
    EXPECT_EQ(saved[2004], 0);

    // A file with management on and another profile 2; loading it shows its settings.
    SetupRecords records;
    records.record(1, 8)[3] = 'A';
    records.record(2, 8)[3] = 'B';
    records.record(1, 0)[0] = 10;
    const fs::path two = root_ / "two.pro";
    // Management on, with a switching time of 12 seconds.
    ASSERT_TRUE(saveProfileFile(two, records, ProfileWords{1, 12}));
    // Record 8 of the second profile: 1002 + 750 = 1752.
    EXPECT_EQ(testsupport::readFile(two).substr(1752 + 3, 1), "B");
    host_.answerFile(two.string());
    page.OnLoadProfile();
    EXPECT_TRUE(page.modified);
    EXPECT_EQ(page.control(kManagement).check, 1);
    EXPECT_EQ(page.control(kSwitchingTime).text, "12");
    EXPECT_EQ(page.control(kSsid).text, "A");

    // Loading the first file turns management off again.
    host_.answerFile(file.string());
    page.OnLoadProfile();
    EXPECT_EQ(page.control(kManagement).check, 0);
    EXPECT_EQ(page.control(kSsid).text, "Halle");

    // A short file fills what it holds.
    testsupport::writeFile(root_ / "short.pro", std::string(130, 'x'));
    host_.answerFile((root_ / "short.pro").string());
    page.OnLoadProfile();
    EXPECT_EQ(context_->state().records.record(1, 0)[0], 'x');
    // Record 0 takes the first 120 of the 130 bytes, which leaves ten for record 1, its bytes 0 to
    // 9.
    EXPECT_EQ(context_->state().records.record(1, 1)[9], 'x');
    EXPECT_EQ(context_->state().records.record(1, 1)[10], 0);

    // Load, then OK writes records 0, 3, 8 and 9, the mode and the activation, and tells
    // the tray program.
    host_.answerFile(two.string());
    page.OnLoadProfile();
    // The test holds the event the tray program would wait on. It starts unset and resets itself
    // after a successful wait.
    auto tray = win::NamedEvent::create(kTrayNotifyEvent, false, false);
    ASSERT_TRUE(tray);
    // A mark in a record the write must leave out, to show that it is not touched.
    script([](vci::InterfaceSetup& s) { s.state().records[{2, 1}] = Bytes(126, 7); });
    page.control(kSwitchingTime).text = "12";
    ASSERT_TRUE(page.checkAndWrite());
    EXPECT_TRUE(newBoxes().empty());
    const vci::SetupState s = box();
    EXPECT_EQ(s.records.at({1, 8})[3], 'A');
    EXPECT_EQ(s.records.at({2, 8})[3], 'B');
    EXPECT_EQ(s.records.at({2, 1}), Bytes(126, 7));  // records 1, 2, 4, 7 are not written
    EXPECT_EQ(s.connectionMode, 1);
    EXPECT_EQ(s.switchingTimeS, 12);
    EXPECT_EQ(s.activations, 1u);
    EXPECT_EQ(tray->wait(0), win::WAIT_OBJECT_0);
    // The first wait took the signal, so a second success would mean that the tray had been told
    // twice.
    EXPECT_EQ(tray->wait(0), win::WAIT_TIMEOUT);

    // Deleting asks first.
    host_.answerFile(file.string());
    // Both answers are queued in advance, the file first and then the button of the question.
    host_.answerBox(ui::IDCANCEL);
    page.OnDeleteProfile();
    EXPECT_TRUE(fs::exists(file));
    host_.answerFile(file.string());
    host_.answerBox(ui::IDOK);
    page.OnDeleteProfile();
    EXPECT_FALSE(fs::exists(file));
    // The question came up both times, so the file was kept because of Cancel and not because the
    // box was missed.
    EXPECT_EQ(newBoxes(), (std::vector<int32_t>{28, 28}));
}

}  // namespace
}  // namespace olmstave
