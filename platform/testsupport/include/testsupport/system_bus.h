// Which system bus a test's process talks to: DBUS_SYSTEM_BUS_ADDRESS, set for a scope and put
// back when it ends. A test never reaches the machine's own system bus, where the network
// services would find this PC's NetworkManager: TempRoot points the variable at a socket path
// in its folder, where nothing listens, and a test that needs a bus starts its own
// (testsupport/network_manager_mock.h).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace testsupport {

class SystemBusScope {
  public:
    explicit SystemBusScope(const std::string& address);
    ~SystemBusScope();
    SystemBusScope(const SystemBusScope&) = delete;
    SystemBusScope& operator=(const SystemBusScope&) = delete;

  private:
    std::optional<std::string> previous_;
};

// No system bus: the address names <folder>/no-system-bus, which nothing creates.
class NoSystemBusScope : public SystemBusScope {
  public:
    explicit NoSystemBusScope(const std::filesystem::path& folder)
        : SystemBusScope("unix:path=" + (folder / "no-system-bus").string()) {}
};

}  // namespace testsupport
