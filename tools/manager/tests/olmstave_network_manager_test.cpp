// The PC's side of the Basic Setup on a PC whose network is NetworkManager's (a root without
// network.ini), against the mock NetworkManager on a private bus; and on a PC where no
// NetworkManager answers.
#include <gtest/gtest.h>

#include "pc_network_setup.h"
#include "testsupport/install_root.h"
#include "testsupport/network_manager_mock.h"

namespace olmstave {
namespace {

using testsupport::NetworkManagerMock;

constexpr const char* kManagedWifi = "{4E4D0000-0000-0000-0000-112233445566}";
// New connections are added through this object, while a deletion is a call on the connection's
// own path. The refusals below therefore name different objects.
constexpr const char* kSettings = "/org/freedesktop/NetworkManager/Settings";

// Holds what the tests with and without a NetworkManager share. The mock is left to the derived
// fixture, so the test without one never starts it.
class OlmstaveNetworkManager : public ::testing::Test {
  protected:
    std::vector<std::string> listed() const {
        std::vector<std::string> texts;
        for (const auto& item : combo_.items) texts.push_back(item.text);
        return texts;
    }
    // The result is dereferenced unchecked, so the text above must stay a GUID that parses.
    static GUID wifiGuid() { return *parseAdapterGuid(kManagedWifi); }

    testsupport::TempRoot root_{"olmnm"};
    ui::Control combo_{ui::ControlKind::ComboBox, 1};
    CPcNetworkSetup setup_;
};

class OlmstaveNetworkManagerOnBus : public OlmstaveNetworkManager {
  protected:
    void SetUp() override {
        // A machine without a private bus skips these tests, whereas a bus on which the mock does
        // not run is a failure.
        if (!nm_.busFailure().empty()) GTEST_SKIP() << "no private bus: " << nm_.busFailure();
        ASSERT_TRUE(nm_.running()) << "the mock NetworkManager did not start (python3-dbusmock)";
        nm_.addWifi("wlan0", NetworkManagerMock::kDisconnected);
        nm_.addEthernet("eth0", NetworkManagerMock::kActivated);
    }

    // Built after the base's members, so setup_ exists before the mock does.
    NetworkManagerMock nm_;
};

TEST_F(OlmstaveNetworkManagerOnBus, BasicSetupPutsTheWirelessAdapterOnTheInterfacesAdHocNetwork) {
    nm_.addConnection("Old", "802-11-wireless", "wlan0", "VCI-01");
    nm_.addConnection("Older", "802-11-wireless", "wlan0", "VCI-01-adhoc");
    nm_.addConnection("Home", "802-11-wireless", "", "Home");
    nm_.addConnection("Case", "802-11-wireless", "wlan0", "vci-01");

    ASSERT_TRUE(setup_.FillAdapterList(combo_));
    EXPECT_EQ(listed(), (std::vector<std::string>{"eth0 (Ethernet)", "wlan0 (Wireless)"}));
    // Index 1 is wlan0: the wireless adapter is preselected although only the Ethernet one is
    // connected.
    EXPECT_EQ(combo_.selection, 1);
    // What Basic Setup's OK passes for a default IP of 192.168.136.10.
    ASSERT_TRUE(setup_.ConfigurePcForVci(combo_, "VCI WLAN Connection", "192.168.136.1",
                                         "255.255.255.0", "0.0.0.0", "VCI-01", "0123456789ABC"));
    // id|type|interface|ssid|mode|key-mgmt|auth-alg|wep-key0|key type (1 key)|key index|method|
    // addresses|gateway
    EXPECT_EQ(nm_.connections(),
              (std::vector<std::string>{
                  "Home|802-11-wireless||Home|||||||||",
                  "Case|802-11-wireless|wlan0|vci-01|||||||||",
                  "VCI WLAN Connection|802-11-wireless|wlan0|VCI-01|adhoc|none|open|0123456789ABC|"
                  "1||manual|192.168.136.1/24|"}));
    EXPECT_EQ(nm_.active(), (std::vector<std::string>{"VCI WLAN Connection on wlan0"}));
}

TEST_F(OlmstaveNetworkManagerOnBus, RefusedChangesAreFalseResults) {
    const std::string old = nm_.addConnection("Old", "802-11-wireless", "wlan0", "VCI-01");
    // The last two arguments are the D-Bus signatures of the method's input and output; Delete has
    // neither.
    nm_.refuse(old, "org.freedesktop.NetworkManager.Settings.Connection", "Delete", "", "");
    nm_.refuse(kSettings, "org.freedesktop.NetworkManager.Settings", "AddConnection", "a{sa{sv}}",
               "o");
    EXPECT_FALSE(setup_.DeleteWlanProfiles(nullptr, wifiGuid(), "VCI-01"));
    EXPECT_FALSE(setup_.CreateWlanProfile("0123456789ABC", "Other", wifiGuid()));
    // One connection is left: the old one was not deleted and no new one was added.
    EXPECT_EQ(nm_.connections().size(), 1u);
}

TEST_F(OlmstaveNetworkManager, WithoutNetworkManagerTheListIsEmptyAndNothingIsSetUp) {
    testsupport::NoSystemBusScope noBus(root_.path());
    // Filling succeeds with an empty list, so its result does not tell whether there are adapters.
    ASSERT_TRUE(setup_.FillAdapterList(combo_));
    EXPECT_TRUE(combo_.items.empty());
    EXPECT_EQ(combo_.selection, -1);
    EXPECT_FALSE(setup_.ConfigurePcForVci(combo_, "VCI WLAN Connection", "192.168.136.1",
                                          "255.255.255.0", "0.0.0.0", "VCI-01", "0123456789ABC"));
    // This call names the adapter itself, so it fails for want of a NetworkManager and not for
    // want of a selection.
    EXPECT_FALSE(setup_.ConfigureAdapter(wifiGuid(), "VCI WLAN Connection", "192.168.136.1",
                                         "0.0.0.0", "VCI-01", "0123456789ABC"));
}

}  // namespace
}  // namespace olmstave
