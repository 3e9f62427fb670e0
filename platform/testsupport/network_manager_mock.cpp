/*
 * Gives tests a NetworkManager they control: a dbus-daemon of their own with dbusmock's
 * networkmanager template on it. The constructor goes from daemon to address variable to Python to
 * mock and stops at the first step that fails. After that, the add methods and refuse each run the
 * helper script once through call, and the add methods hand back the first line it prints.
 */
#include "testsupport/network_manager_mock.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "testsupport/build_paths.h"

namespace testsupport {
namespace {

// The program's path in PATH; empty when it is nowhere.
std::string inPath(const std::string& name) {
    // An unset PATH falls back to the two standard folders. An empty entry, which a shell reads as
    // the current folder, is skipped below.
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// The first Python that imports dbusmock: the system's own first (an interpreter of the
// user's may come first in PATH without the system's packages).
std::string pythonWithDbusmock() {
    for (const std::string& python : {std::string("/usr/bin/python3"), inPath("python3")}) {
        if (python.empty() || ::access(python.c_str(), X_OK) != 0) continue;
        // Only a trial import shows whether this interpreter has the package, so its exit code
        // decides.
        if (runProgram({python, "-c", "import dbusmock"}).exitCode == 0) return python;
    }
    return {};
}

std::string helperScript() {
    return (sourceDir() / "platform/testsupport/network_manager_mock.py").string();
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

}  // namespace

NetworkManagerMock::NetworkManagerMock() {
    const std::string daemon = inPath("dbus-daemon");
    if (daemon.empty()) {
        busFailure_ = "no dbus-daemon in PATH";
        return;
    }
    ChildOptions options;
    options.captureOutput = true;
    options.captureErrors = true;  // its few complaints (the file limit) stay out of the log
    // With --nofork the daemon stays the direct child that bus_ holds, and --print-address makes
    // it write its address to the captured output.
    bus_.emplace(std::vector<std::string>{daemon, "--session", "--nofork", "--print-address",
                                          "--address=unix:path=" + (folder_ / "bus").string()},
                 options);
    // Reading the line also waits for the daemon to be up; an empty line stands for a failed
    // start.
    const std::string address = bus_->started() ? bus_->readLine() : std::string();
    if (address.empty()) {
        busFailure_ = "dbus-daemon did not start";
        return;
    }
    // The variable must be set before the mock starts, since --system makes dbusmock connect to
    // the bus it names.
    busScope_.emplace(address);
    python_ = pythonWithDbusmock();
    // The bus stays up without a mock here, and busFailure_ is left alone.
    if (python_.empty()) return;
    // Its record of every call goes to a file of its own.
    mock_.emplace(std::vector<std::string>{python_, "-m", "dbusmock", "--system", "--template",
                                           "networkmanager", "--logfile",
                                           (folder_ / "mock.log").string()});
    // A started process may not have its objects on the bus yet, so the helper's "wait" has to
    // succeed as well.
    running_ = mock_->started() && runProgram({python_, helperScript(), "wait"}).exitCode == 0;
}

NetworkManagerMock::~NetworkManagerMock() {
    // Reverse order of the start: the mock goes while its bus still exists, and the daemon goes
    // last.
    mock_.reset();
    busScope_.reset();
    bus_.reset();
}

std::vector<std::string> NetworkManagerMock::call(std::vector<std::string> arguments) const {
    // Needs a python_ that was found. For example, addEthernet("eth0", 100) runs python_ with the
    // script and "ethernet eth0 eth0 100".
    arguments.insert(arguments.begin(), {python_, helperScript()});
    ChildOptions options;
    options.captureOutput = true;
    return lines(runProgram(arguments, options).output);
}

std::string NetworkManagerMock::addEthernet(const std::string& iface, int state) const {
    const std::vector<std::string> out = call({"ethernet", iface, iface, std::to_string(state)});
    return out.empty() ? std::string() : out.front();
}

std::string NetworkManagerMock::addWifi(const std::string& iface, int state) const {
    const std::vector<std::string> out = call({"wifi", iface, iface, std::to_string(state)});
    return out.empty() ? std::string() : out.front();
}

std::string NetworkManagerMock::addConnection(const std::string& id, const std::string& type,
                                              const std::string& iface,
                                              const std::string& ssid) const {
    std::vector<std::string> arguments{"connection", id, type, iface};
    // An empty ssid is left out altogether, so the script gets four arguments instead of five.
    if (!ssid.empty()) arguments.push_back(ssid);
    const std::vector<std::string> out = call(arguments);
    return out.empty() ? std::string() : out.front();
}

void NetworkManagerMock::refuse(const std::string& path, const std::string& interface,
                                const std::string& method, const std::string& in,
                                const std::string& out) const {
    call({"refuse", path, interface, method, in, out});
}

}  // namespace testsupport
