// The PC's network services over the install root: adapters in the three registry layouts and
// in network.ini, the device test, the IP Helper's list, WMI's static configuration, the WLAN
// profiles and provisioning, all recorded in the root; and the ICMP echo on loopback.
#include "win/network_services.h"

#include <arpa/inet.h>

#include "base/text.h"
#include "temp_root.h"
#include "win/error.h"
#include "win/icmp.h"
#include "win/ini_file.h"
#include "win/registry.h"

namespace win_test {
namespace {

// The hex letters in this GUID let the tests spell it in lower case and check that device and
// interface lookups ignore case.
const char* kWifiGuid = "{1111111A-2222-3333-4444-55555555555B}";
const char* kLanGuid = "{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}";

// No address, mask or gateway is set here, so whatever the WMI test reads back was recorded by its
// own calls. Index 7 is the number those calls use to pick the adapter, and the order of the two
// profiles is checked later.
win::NetworkAdapter wifi() {
    win::NetworkAdapter a;
    a.guid = kWifiGuid;
    a.description = "Intel(R) Wireless WiFi Link";
    a.mac = {0x00, 0x1B, 0x77, 0x0A, 0xBC, 0xDE};
    a.index = 7;
    a.wireless = true;
    a.profiles = {"VCI", "Home"};
    return a;
}

// The counterpart to wifi(): it carries a full static configuration and leaves the wireless flag
// at its default, so the tests expect it to be treated as wired and not as a WLAN interface.
win::NetworkAdapter lan() {
    win::NetworkAdapter a;
    a.guid = kLanGuid;
    a.description = "Broadcom NetXtreme";
    a.mac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    a.index = 2;
    a.ipAddress = "192.168.1.20", a.subnetMask = "255.255.255.0", a.gateways = {"192.168.1.1"};
    return a;
}

// Reads one string value under LocalMachine. A non-zero status from either the open or the query
// gives "<missing>", so a failed lookup shows up in the expectation's message as something other
// than an empty value.
std::string value(const char* key, const std::string& name) {
    win::RegKey k;
    std::string text;
    if (win::RegKey::open(win::RegHive::LocalMachine, key, k) != 0 || k.queryString(name, text))
        return "<missing>";
    return text;
}

class NetworkServices : public TempRootTest {
  protected:
    win::IniFile file() const { return win::IniFile::atNativePath(root_ / "network.ini"); }
};

TEST_F(NetworkServices, AnAdapterLandsInTheRootAndInTheRegistryLayoutAsked) {
    ASSERT_EQ(win::addNetworkAdapter(lan(), win::AdapterLayout::ClassKey), 0u);
    ASSERT_EQ(win::addNetworkAdapter(wifi(), win::AdapterLayout::ClassKey), 0u);
    // Subkeys are numbered in the order of the calls, with four digits: lan() was added first and
    // gets 0000, wifi() gets 0001.
    const std::string first = std::string(win::kAdapterClassKey) + "\\0000";
    const std::string second = std::string(win::kAdapterClassKey) + "\\0001";
    EXPECT_EQ(value(first.c_str(), "NetCfgInstanceId"), kLanGuid);
    EXPECT_EQ(value(first.c_str(), "DriverDesc"), "Broadcom NetXtreme");
    // LowerRange is what tells the two kinds apart in this layout: the wireless adapter lists
    // "wlan" before "ethernet", the wired one has "ethernet" alone.
    EXPECT_EQ(value((first + "\\Ndi\\Interfaces").c_str(), "LowerRange"), "ethernet");
    EXPECT_EQ(value((second + "\\Ndi\\Interfaces").c_str(), "LowerRange"), "wlan,ethernet");

    // The same adapter is added again under another layout. Each layout counts from zero in its
    // own key, so this one is 0000 here even though the class key already holds two entries.
    ASSERT_EQ(win::addNetworkAdapter(lan(), win::AdapterLayout::Win9xNet), 0u);
    EXPECT_EQ(value((std::string(win::kWin9xNetKey) + "\\0000").c_str(), "DriverDesc"),
              "Broadcom NetXtreme");
    ASSERT_EQ(win::addNetworkAdapter(lan(), win::AdapterLayout::NetworkCards), 0u);
    const std::string card = std::string(win::kNetworkCardsKey) + "\\0";
    EXPECT_EQ(value(card.c_str(), "ServiceName"), kLanGuid);
    // The title repeats the card's number in brackets, so it has to agree with the subkey name,
    // which is a plain "0" in this layout and not "0000".
    EXPECT_EQ(value(card.c_str(), "Title"), "[0] Broadcom NetXtreme");

    const auto all = win::networkAdapters();
    // The root keeps one entry per call and doesn't merge equal GUIDs: lan, wifi, lan, lan. That
    // is why wifi() is found at position 1 below.
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[1].guid, kWifiGuid);
    EXPECT_EQ(all[1].mac, wifi().mac);
    EXPECT_EQ(all[1].profiles, (std::vector<std::string>{"VCI", "Home"}));
    EXPECT_EQ(all[0].gateways, (std::vector<std::string>{"192.168.1.1"}));
}

// The two flags act separately. An adapter that isn't present can't be opened as a device but
// still appears in the IP Helper's list; one that is not listed there still opens.
TEST_F(NetworkServices, DevicesAndTheIpHelperListFollowTheAdaptersState) {
    win::NetworkAdapter disabled = lan();
    disabled.present = false;
    win::NetworkAdapter unlisted = wifi();
    unlisted.listedByIpHelper = false;
    ASSERT_EQ(win::addNetworkAdapter(disabled, win::AdapterLayout::ClassKey), 0u);
    ASSERT_EQ(win::addNetworkAdapter(unlisted, win::AdapterLayout::ClassKey), 0u);

    EXPECT_FALSE(win::deviceOpens(std::string("\\\\.\\") + kLanGuid));  // disabled
    EXPECT_TRUE(win::deviceOpens("\\\\.\\{1111111A-2222-3333-4444-55555555555B}"));
    EXPECT_TRUE(win::deviceOpens("\\\\.\\{1111111a-2222-3333-4444-55555555555b}"));  // any case
    EXPECT_FALSE(win::deviceOpens(kWifiGuid));  // not a device name
    EXPECT_FALSE(win::deviceOpens("\\\\.\\{00000000-0000-0000-0000-000000000000}"));

    const auto listed = win::getAdaptersInfo();
    // Two adapters were added and one is hidden from this list, so the single entry must be the
    // disabled lan().
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].adapterName, kLanGuid);
    EXPECT_EQ(listed[0].address, (std::vector<uint8_t>{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}));
    EXPECT_EQ(listed[0].gateway, "192.168.1.1");
}

// The order of calls matters: valid settings go in first, then several refused ones, and the
// read-back at the end shows that the refusals left the valid settings alone.
TEST_F(NetworkServices, WmiRecordsTheStaticAddressAndGatewaysAndRefusesBadOnes) {
    ASSERT_EQ(win::addNetworkAdapter(wifi(), win::AdapterLayout::ClassKey), 0u);
    const auto wmi = win::wmiNetworkAdapters();
    ASSERT_EQ(wmi.size(), 1u);
    EXPECT_EQ(wmi[0].name, "Intel(R) Wireless WiFi Link");
    EXPECT_EQ(wmi[0].macAddress, "00:1B:77:0A:BC:DE");
    EXPECT_EQ(wmi[0].index, 7);

    EXPECT_EQ(win::wmiEnableStatic(7, {"10.0.0.1"}, {"255.255.255.0"}), 0u);
    EXPECT_EQ(win::wmiSetGateways(7, {"10.0.0.254"}), 0u);
    // Every bad argument has its own result code: 70 for the address, whose last part 300 is above
    // 255, 66 for the mask and 71 for the gateway.
    EXPECT_EQ(win::wmiEnableStatic(7, {"10.0.0.300"}, {"255.255.255.0"}), 70u);
    EXPECT_EQ(win::wmiEnableStatic(7, {"10.0.0.2"}, {"mask"}), 66u);
    EXPECT_EQ(win::wmiSetGateways(7, {"x"}), 71u);
    // No adapter has index 8, so there is no method result to return. The empty optional keeps
    // that case apart from a call that ran and was refused.
    EXPECT_EQ(win::wmiEnableStatic(8, {"10.0.0.2"}, {"255.255.255.0"}), std::nullopt);
    win::NetworkAdapter now = win::networkAdapters()[0];
    EXPECT_EQ(now.ipAddress, "10.0.0.1");
    EXPECT_EQ(now.subnetMask, "255.255.255.0");
    EXPECT_EQ(now.gateways, (std::vector<std::string>{"10.0.0.254"}));

    // An empty list is a valid request: it clears the gateway recorded above instead of leaving it
    // in place.
    EXPECT_EQ(win::wmiSetGateways(7, {}), 0u);  // no default gateway
    EXPECT_TRUE(win::networkAdapters()[0].gateways.empty());
}

TEST_F(NetworkServices, WlanProfilesAreListedDeletedAndProvisionedInTheRoot) {
    ASSERT_EQ(win::addNetworkAdapter(lan(), win::AdapterLayout::ClassKey), 0u);
    ASSERT_EQ(win::addNetworkAdapter(wifi(), win::AdapterLayout::ClassKey), 0u);
    auto client = win::WlanClient::open();
    ASSERT_TRUE(client);
    // Both adapters are in the root, but only the wireless one counts as an interface.
    ASSERT_EQ(client->interfaces().size(), 1u);
    EXPECT_EQ(client->profileNames("{1111111a-2222-3333-4444-55555555555b}"),
              (std::vector<std::string>{"VCI", "Home"}));
    // An empty optional, not an empty list: a caller can tell an unknown interface from one that
    // has no profiles.
    EXPECT_EQ(client->profileNames(kLanGuid), std::nullopt);  // not a WLAN interface

    // Profile names are matched with case, unlike interface GUIDs, so "vci" doesn't delete "VCI".
    EXPECT_EQ(client->deleteProfile(kWifiGuid, "vci"), win::ERROR_NOT_FOUND);
    EXPECT_EQ(client->deleteProfile(kWifiGuid, "VCI"), 0u);
    EXPECT_EQ(client->profileNames(kWifiGuid), (std::vector<std::string>{"Home"}));

    // The SSID holds an XML entity on purpose. The profile's name must be the decoded text, "VCI &
    // co", while the stored file keeps the document as it was given.
    const std::u16string document =
        u"<?xml version=\"1.0\"?><wp:WirelessProfile><wp:ssid>VCI &amp; co</wp:ssid>"
        u"</wp:WirelessProfile>";
    EXPECT_EQ(win::createWirelessProfile(document, kWifiGuid), 0u);
    EXPECT_EQ(win::createWirelessProfile(document, kLanGuid), win::ERROR_NOT_FOUND);
    // Without an SSID there is nothing to name the profile after, so the document is refused even
    // though the interface is valid.
    EXPECT_EQ(win::createWirelessProfile(u"<wp:WirelessProfile/>", kWifiGuid),
              win::ERROR_INVALID_DATA);
    // The client opened before the changes sees them without being reopened, and the new profile
    // comes after the one that was left.
    EXPECT_EQ(client->profileNames(kWifiGuid), (std::vector<std::string>{"Home", "VCI & co"}));
    // The document is stored as UTF-8 under the interface's GUID. The refused document was sent
    // for the same GUID after the good one, so this also shows that a refusal doesn't overwrite
    // the file.
    EXPECT_EQ(testsupport::readFile(root_ / "network" / (std::string(kWifiGuid) + ".xml")),
              base::utf16ToUtf8(document));

    // Stopping the service makes the next open fail, and the reason is left in the last error.
    ASSERT_EQ(win::setWlanServiceRunning(false), 0u);
    EXPECT_FALSE(win::WlanClient::open());
    EXPECT_EQ(win::lastError(), win::ERROR_SERVICE_NOT_ACTIVE);
}

TEST_F(NetworkServices, IcmpEchoesOnLoopbackWhenASocketOpens) {
    EXPECT_EQ(win::hostIPv4Address("10.0.0.5"), htonl(0x0A000005));
    EXPECT_EQ(win::hostIPv4Address("localhost"), htonl(0x7F000001));
    if (!win::icmpAvailable()) GTEST_SKIP() << "no ICMP socket opens for this process";
    auto handle = win::IcmpHandle::create();
    ASSERT_TRUE(handle);
    const std::vector<uint8_t> data(32, 0x45);
    std::vector<win::IcmpEchoReply> replies;
    // The return value is the number of replies. Asserting it to be 1 also guards the replies[0]
    // accesses below.
    ASSERT_EQ(handle->sendEcho(htonl(0x7F000001), data, {}, 5000, replies), 1u);
    EXPECT_EQ(replies[0].address, htonl(0x7F000001));
    EXPECT_EQ(replies[0].status, win::IP_SUCCESS);
    EXPECT_EQ(replies[0].data, data);
}

// Two handles of one process carry the same identifier and, fresh, the same sequence. A raw
// socket gets a copy of every echo reply of the host: the reply to the other handle, waiting
// in this one's socket, is not an answer from the address this one asks (another loopback
// address, so nothing leaves the machine).
TEST_F(NetworkServices, IcmpTakesTheReplyOnlyFromTheAddressAsked) {
    if (!win::icmpAvailable()) GTEST_SKIP() << "no ICMP socket opens for this process";
    // Both handles exist before anything is sent, so the socket of "other" is already open when
    // the reply to "loopback" arrives and can receive a copy of it.
    auto other = win::IcmpHandle::create();
    auto loopback = win::IcmpHandle::create();
    ASSERT_TRUE(other && loopback);
    const std::vector<uint8_t> data(32, 0x45);
    std::vector<win::IcmpEchoReply> replies;
    ASSERT_EQ(loopback->sendEcho(htonl(0x7F000001), data, {}, 5000, replies), 1u);
    // 0x7F000002 is 127.0.0.2. The payload is the same as in the first echo, so the data can't
    // tell the two replies apart; the sender's address has to.
    ASSERT_EQ(other->sendEcho(htonl(0x7F000002), data, {}, 5000, replies), 1u);
    // The vector still held the first call's reply when it was passed in, so a size of 1 shows
    // that sendEcho replaces the contents and doesn't append.
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].address, htonl(0x7F000002));
}

}  // namespace
}  // namespace win_test

