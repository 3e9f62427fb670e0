// A private system bus with python-dbusmock's NetworkManager on it, for the tests of the
// network services' NetworkManager backend. The bus is a dbus-daemon of the test's own, in a
// temporary folder; its address stands in DBUS_SYSTEM_BUS_ADDRESS while the object lives, so
// the backend never reaches the machine's system bus. network_manager_mock.py (beside the
// sources) adds devices and connections to the mock, makes its calls refuse, and reads back
// what the backend left there.
//
// Readiness is a handshake: the daemon prints its address once it listens, and the helper's
// "wait" returns once the mock owns NetworkManager's name.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "testsupport/child_process.h"
#include "testsupport/system_bus.h"
#include "testsupport/temp_folder.h"

namespace testsupport {

class NetworkManagerMock {
  public:
    // Device states of NetworkManager.
    static constexpr int kDisconnected = 30;
    static constexpr int kActivated = 100;

    NetworkManagerMock();
    ~NetworkManagerMock();
    NetworkManagerMock(const NetworkManagerMock&) = delete;
    NetworkManagerMock& operator=(const NetworkManagerMock&) = delete;

    // Empty once the bus runs; otherwise why no dbus-daemon could start (the test skips).
    const std::string& busFailure() const { return busFailure_; }
    // Whether the mock answers on the bus.
    bool running() const { return running_; }

    // The helper's output lines for that command (network_manager_mock.py lists them).
    std::vector<std::string> call(std::vector<std::string> arguments) const;
    std::string addEthernet(const std::string& iface, int state) const;
    std::string addWifi(const std::string& iface, int state) const;
    // A saved connection bound to iface ("" for none); a Wi-Fi one with that SSID.
    std::string addConnection(const std::string& id, const std::string& type,
                              const std::string& iface, const std::string& ssid = "") const;
    void refuse(const std::string& path, const std::string& interface,
                const std::string& method, const std::string& in,
                const std::string& out) const;
    // Lets the connection be changed (the template lacks the call libnm changes one with).
    void makeUpdatable(const std::string& path) const { call({"updatable", path}); }
    // Changes a device's current hardware address, as NetworkManager does while a Wi-Fi
    // device scans; its permanent address stays.
    void setCurrentAddress(const std::string& device, bool wireless, const std::string& mac) const {
        call({"address", device, wireless ? "wireless" : "wired", mac});
    }
    // How many times the object's method was called ("0" when the helper failed).
    std::string calls(const std::string& path, const std::string& method) const {
        const std::vector<std::string> out = call({"calls", path, method});
        return out.empty() ? std::string("0") : out.front();
    }
    std::vector<std::string> connections() const { return call({"connections"}); }
    std::vector<std::string> active() const { return call({"active"}); }

  private:
    TempFolder folder_{"nmbus"};
    std::optional<ChildProcess> bus_;
    std::optional<SystemBusScope> busScope_;
    std::optional<ChildProcess> mock_;
    std::string python_;
    std::string busFailure_;
    bool running_ = false;
};

}  // namespace testsupport
