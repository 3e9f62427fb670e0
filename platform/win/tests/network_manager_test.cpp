// The network services over NetworkManager (a root without network.ini), against the mock
// NetworkManager on a private bus: the devices as adapters, the static address of an
// Ethernet device, the WLAN profiles of a Wi-Fi device and their provisioning, refused calls;
// and no NetworkManager at all.
#include <gtest/gtest.h>

#include "temp_root.h"
#include "testsupport/network_manager_mock.h"
#include "win/error.h"
#include "win/network_services.h"
#include "win/registry.h"

namespace win_test {
namespace {

using testsupport::NetworkManagerMock;

// The last twelve hex digits spell the device's hardware address, here 78:DD:08:D2:3D:43, which
// the adapter list is expected to report as well.
constexpr const char* kManagedLan = "{4E4D0000-0000-0000-0000-78DD08D23D43}";
constexpr const char* kManagedWifi = "{4E4D0000-0000-0000-0000-112233445566}";
// Object path under which saved connections sit; the first one made has "/0" appended.
constexpr const char* kSettings = "/org/freedesktop/NetworkManager/Settings";

// The set-up tool's profile document, as it fills its template.
std::u16string profileDocument(const std::string& ssid, const std::string& key) {
    // Both values go in without XML escaping, so callers must pass text free of markup characters.
    const std::string text =
        "<?xml version=\"1.0\"?>\n<wp:WirelessProfile xmlns:wp=\"urn:profile\">\n"
        "  <wp:version>1</wp:version>\n  <wp:ssid>" + ssid + "</wp:ssid>\n"
        "  <wp:connectionType>IBSS</wp:connectionType>\n"
        "  <wp:authentication>Open</wp:authentication>\n"
        "  <wp:encryption>WEP</wp:encryption>\n  <wp:networkKey>" + key + "</wp:networkKey>\n"
        "  <wp:keyProvidedAutomatically>false</wp:keyProvidedAutomatically>\n"
        "</wp:WirelessProfile>\n";
    // Each byte becomes one UTF-16 unit, which is correct for ASCII text but would garble
    // multi-byte UTF-8.
    return std::u16string(text.begin(), text.end());
}

// Stores the display name of an adapter's connection in the registry, where the services look it
// up: the name set here comes back as the id of the NetworkManager connection they make. A failed
// assertion leaves this helper but does not stop the calling test.
void nameConnection(const char* guid, const std::string& name) {
    win::RegKey key;
    ASSERT_EQ(win::RegKey::create(win::RegHive::LocalMachine,
                                  std::string(win::kNetworkConnectionKeyPrefix) + guid +
                                      "\\Connection",
                                  key),
              win::ERROR_SUCCESS);
    ASSERT_EQ(key.setString("Name", name), win::ERROR_SUCCESS);
}

// Gives each test its own mock with one Wi-Fi and one Ethernet device. The two strings keep the
// object paths of the devices, which later calls use to change a device or count the calls made to
// it.
class NetworkManagerServices : public TempRootTest {
  protected:
    void SetUp() override {
        // A machine that cannot start a private bus skips the tests, whereas a bus without a
        // running mock is a failure.
        if (!nm_.busFailure().empty()) GTEST_SKIP() << "no private bus: " << nm_.busFailure();
        ASSERT_TRUE(nm_.running()) << "the mock NetworkManager did not start (python3-dbusmock)";
        // Wi-Fi is added first on purpose of order: the tests expect eth0 before wlan0, so a
        // listing in order of creation would fail.
        wifi_ = nm_.addWifi("wlan0", NetworkManagerMock::kDisconnected);
        lan_ = nm_.addEthernet("eth0", NetworkManagerMock::kActivated);
        ASSERT_FALSE(lan_.empty());
    }

    NetworkManagerMock nm_;
    std::string wifi_, lan_;
};

TEST_F(NetworkManagerServices, DevicesAreAdaptersInInterfaceOrderAndEnterTheRegistryOnce) {
    // The second pass finds the registry entries written by the first and must reuse them, giving
    // the same order and no duplicates.
    for (int pass = 0; pass < 2; ++pass) {
        const std::vector<win::NetworkAdapter> adapters = win::networkAdapters();
        ASSERT_EQ(adapters.size(), 2u);
        EXPECT_EQ(adapters[0].guid, kManagedLan);
        EXPECT_EQ(adapters[0].description, "eth0 (Ethernet)");
        EXPECT_EQ(adapters[0].index, 1);
        EXPECT_FALSE(adapters[0].wireless);
        EXPECT_EQ(adapters[1].guid, kManagedWifi);
        EXPECT_EQ(adapters[1].description, "wlan0 (Wireless)");
        EXPECT_EQ(adapters[1].mac, (std::array<uint8_t, 6>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));
        EXPECT_TRUE(adapters[1].wireless);
        EXPECT_TRUE(adapters[1].present);
    }
    win::RegKey classKey, entry;
    ASSERT_EQ(win::RegKey::open(win::RegHive::LocalMachine, win::kAdapterClassKey, classKey), 0u);
    std::string name, id;
    // Subkeys are enumerated from 0, so two adapters fill positions 0 and 1, and position 2 must
    // be past the end even after two listings.
    EXPECT_EQ(classKey.enumSubKey(2, name), win::ERROR_NO_MORE_ITEMS);
    // Registry subkeys count from 0000 while adapter indexes count from 1, so the second adapter,
    // Wi-Fi, is found under 0001.
    ASSERT_EQ(classKey.openSubKey("0001", entry), 0u);
    ASSERT_EQ(entry.queryString("NetCfgInstanceId", id), 0u);
    EXPECT_EQ(id, kManagedWifi);

    EXPECT_TRUE(win::deviceOpens(std::string("\\\\.\\") + kManagedLan));
    const std::vector<win::IpAdapterInfo> ipHelper = win::getAdaptersInfo();
    ASSERT_EQ(ipHelper.size(), 2u);
    EXPECT_EQ(ipHelper[0].address, (std::vector<uint8_t>{0x78, 0xDD, 0x08, 0xD2, 0x3D, 0x43}));
    const std::vector<win::WmiNetworkAdapter> wmi = win::wmiNetworkAdapters();
    ASSERT_EQ(wmi.size(), 2u);
    EXPECT_EQ(wmi[1].macAddress, "11:22:33:44:55:66");

    const auto client = win::WlanClient::open();
    ASSERT_TRUE(client);
    const std::vector<win::WlanInterfaceInfo> wlan = client->interfaces();
    ASSERT_EQ(wlan.size(), 1u);
    EXPECT_EQ(wlan[0].description, "wlan0 (Wireless)");
    EXPECT_EQ(wlan[0].state, 4u);  // disconnected
}

TEST_F(NetworkManagerServices, ProvisioningMakesAnAdHocWepConnectionWithTheAdaptersAddress) {
    // Three cases for one interface: a profile bound to wlan0, one bound to no interface, and one
    // bound to another interface with the same SSID. The first two belong to the adapter; the
    // third must stay hidden and untouched throughout.
    nm_.addConnection("Old", "802-11-wireless", "wlan0", "VCI-01");
    nm_.addConnection("Home", "802-11-wireless", "", "Home");
    nm_.addConnection("Elsewhere", "802-11-wireless", "wlan9", "VCI-01");
    nameConnection(kManagedWifi, "VCI WLAN Connection");
    EXPECT_EQ(win::wmiEnableStatic(2, {"192.168.136.1"}, {"255.255.255.0"}), 0u);
    EXPECT_EQ(win::wmiSetGateways(2, {"192.168.136.254"}), 0u);
    // An address with three parts gives an error code and must not disturb the one set before. An
    // index without an adapter gives no code at all, as the next check shows.
    EXPECT_EQ(win::wmiEnableStatic(2, {"192.168.136"}, {"255.255.255.0"}), 70u);  // refused
    EXPECT_EQ(win::wmiEnableStatic(9, {"192.168.136.1"}, {"255.255.255.0"}), std::nullopt);

    const auto client = win::WlanClient::open();
    ASSERT_TRUE(client);
    EXPECT_EQ(client->profileNames(kManagedWifi), (std::vector<std::string>{"VCI-01", "Home"}));
    EXPECT_EQ(client->deleteProfile(kManagedWifi, "Nothing"), win::ERROR_NOT_FOUND);
    // Profiles go by SSID, not by connection id: this removes the connection called "Old", whose
    // SSID is VCI-01.
    EXPECT_EQ(client->deleteProfile(kManagedWifi, "VCI-01"), win::ERROR_SUCCESS);
    EXPECT_EQ(client->profileNames(kManagedWifi), (std::vector<std::string>{"Home"}));

    // The key has 13 characters, the length of a 104-bit WEP key in ASCII, so it is stored as key
    // type 1. The 12 characters of "a passphrase" fit no WEP key length and give type 2 further
    // down.
    ASSERT_EQ(win::createWirelessProfile(profileDocument("VCI-01", "0123456789ABC"), kManagedWifi),
              win::ERROR_SUCCESS);
    // id|type|interface|ssid|mode|key-mgmt|auth-alg|wep-key0|key type (1 key, 2 passphrase)|
    // key index (none: the first)|method|addresses|gateway
    EXPECT_EQ(nm_.connections(),
              (std::vector<std::string>{
                  "Home|802-11-wireless||Home|||||||||",
                  "Elsewhere|802-11-wireless|wlan9|VCI-01|||||||||",
                  "VCI WLAN Connection|802-11-wireless|wlan0|VCI-01|adhoc|none|open|"
                  "0123456789ABC|1||manual|192.168.136.1/24|192.168.136.254"}));
    EXPECT_EQ(nm_.active(), (std::vector<std::string>{"VCI WLAN Connection on wlan0"}));
    // A second provisioning replaces the connection of that SSID.
    ASSERT_EQ(win::createWirelessProfile(profileDocument("VCI-01", "a passphrase"), kManagedWifi),
              win::ERROR_SUCCESS);
    // Still three: the new connection took the place of the provisioned one, while "Elsewhere"
    // survives despite its equal SSID. The address and gateway carry over without being set again.
    const std::vector<std::string> after = nm_.connections();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[2],
              "VCI WLAN Connection|802-11-wireless|wlan0|VCI-01|adhoc|none|open|a passphrase|2||"
              "manual|192.168.136.1/24|192.168.136.254");
    // An empty SSID makes the document itself invalid; in the next check the document is sound,
    // but the adapter is no wireless one.
    EXPECT_EQ(win::createWirelessProfile(profileDocument("", "0123456789ABC"), kManagedWifi),
              win::ERROR_INVALID_DATA);
    EXPECT_EQ(win::createWirelessProfile(profileDocument("VCI-01", "x"), kManagedLan),
              win::ERROR_NOT_FOUND);
}

// NetworkManager changes a device's current address (a random one while a disconnected Wi-Fi
// device scans, one per connection where so configured): the adapter keeps the GUID of its
// permanent address, so a set-up that listed the adapters before the change still finds it.
TEST_F(NetworkManagerServices, AnAdapterKeepsItsGuidWhenItsCurrentAddressChanges) {
    // Lists the adapters once before the change, as a set-up would, so that their GUIDs are
    // already registered.
    ASSERT_EQ(win::networkAdapters().size(), 2u);
    nm_.setCurrentAddress(wifi_, true, "02:AB:CD:EF:01:23");
    nm_.setCurrentAddress(lan_, false, "02:00:00:00:00:01");
    const std::vector<win::NetworkAdapter> adapters = win::networkAdapters();
    ASSERT_EQ(adapters.size(), 2u);
    EXPECT_EQ(adapters[0].guid, kManagedLan);
    EXPECT_EQ(adapters[1].guid, kManagedWifi);
    // The adapter reports the address it has now.
    EXPECT_EQ(adapters[1].mac, (std::array<uint8_t, 6>{0x02, 0xAB, 0xCD, 0xEF, 0x01, 0x23}));

    // Provisioning with the GUID from before the change must still reach wlan0 and bring its
    // connection up.
    ASSERT_EQ(win::createWirelessProfile(profileDocument("VCI-01", "0123456789ABC"), kManagedWifi),
              win::ERROR_SUCCESS);
    EXPECT_EQ(nm_.active().size(), 1u);
}

TEST_F(NetworkManagerServices, AnEthernetDeviceTakesItsStaticAddressAtOnce) {
    nameConnection(kManagedLan, "LAN");
    EXPECT_EQ(win::wmiEnableStatic(1, {"10.1.1.2"}, {"255.255.0.0"}), 0u);
    EXPECT_EQ(nm_.connections(), (std::vector<std::string>{
                                     "LAN|802-3-ethernet|eth0||||||||manual|10.1.1.2/16|"}));
    EXPECT_EQ(nm_.active(), (std::vector<std::string>{"LAN on eth0"}));

    // Now the device has a connection, which takes the gateway.
    nm_.makeUpdatable(std::string(kSettings) + "/0");
    // Setting the gateway must keep the address already in the connection, and the address change
    // after it must in turn keep this gateway.
    EXPECT_EQ(win::wmiSetGateways(1, {"10.1.0.1"}), 0u);
    EXPECT_EQ(nm_.connections(), (std::vector<std::string>{
                                     "LAN|802-3-ethernet|eth0||||||||manual|10.1.1.2/16|10.1.0.1"}));
    // The connection, up since the address, took the gateway and a new address in place: it
    // was activated once for the three changes.
    EXPECT_EQ(win::wmiEnableStatic(1, {"10.1.1.3"}, {"255.255.0.0"}), 0u);
    EXPECT_EQ(nm_.connections(), (std::vector<std::string>{
                                     "LAN|802-3-ethernet|eth0||||||||manual|10.1.1.3/16|10.1.0.1"}));
    EXPECT_EQ(nm_.calls("/org/freedesktop/NetworkManager", "ActivateConnection"), "1");
    // One reapply for the gateway and one for the second address; the first address came with the
    // activation.
    EXPECT_EQ(nm_.calls(lan_, "Reapply"), "2");
}

TEST_F(NetworkManagerServices, ARefusedCallFailsTheOperation) {
    const std::string old = nm_.addConnection("Old", "802-11-wireless", "wlan0", "VCI-01");
    // The last two arguments are the D-Bus signatures of the call's input and output: Delete has
    // neither, AddConnection takes nested dictionaries and returns an object path.
    nm_.refuse(old, "org.freedesktop.NetworkManager.Settings.Connection", "Delete", "", "");
    nm_.refuse(kSettings, "org.freedesktop.NetworkManager.Settings", "AddConnection", "a{sa{sv}}",
               "o");
    const auto client = win::WlanClient::open();
    ASSERT_TRUE(client);
    EXPECT_EQ(client->deleteProfile(kManagedWifi, "VCI-01"), win::ERROR_ACCESS_DENIED);
    // "Other" matches no existing connection, so nothing has to be deleted first and the refusal
    // comes from AddConnection.
    EXPECT_EQ(win::createWirelessProfile(profileDocument("Other", "0123456789ABC"), kManagedWifi),
              win::ERROR_ACCESS_DENIED);
    // eth0 has no connection here, so a static address also needs the refused AddConnection; the
    // failure shows as no result instead of an error code.
    EXPECT_EQ(win::wmiEnableStatic(1, {"10.1.1.2"}, {"255.255.0.0"}), std::nullopt);
    // The connection whose deletion was refused is still there, and nothing was added.
    EXPECT_EQ(nm_.connections().size(), 1u);
}

using NoNetworkManager = TempRootTest;

TEST_F(NoNetworkManager, ThereAreNoAdaptersAndNoChanges) {
    // Must stay alive to the end of the test, since each call below has to find no system bus.
    testsupport::NoSystemBusScope noBus(root_);
    EXPECT_TRUE(win::networkAdapters().empty());
    EXPECT_TRUE(win::getAdaptersInfo().empty());
    EXPECT_FALSE(win::WlanClient::open());
    // Read straight after the failed open, before another call can replace the error.
    EXPECT_EQ(win::lastError(), win::ERROR_SERVICE_NOT_ACTIVE);
    EXPECT_EQ(win::wmiEnableStatic(1, {"10.1.1.2"}, {"255.255.0.0"}), std::nullopt);
    // The document is valid, so the error comes from the adapter: without NetworkManager no device
    // carries this GUID.
    EXPECT_EQ(win::createWirelessProfile(profileDocument("VCI-01", "0123456789ABC"), kManagedWifi),
              win::ERROR_NOT_FOUND);
}

}  // namespace
}  // namespace win_test
