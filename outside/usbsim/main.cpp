// kavo_usbsim_server: the simulated USB driver as a program, for the demo and for tests that
// run the USB library in other processes.
//
//   kavo_usbsim_server [--socket PATH] (--device PID:SERIAL | --second PID:SERIAL)...
//
// --device plugs in an interface of the first interface class, --second one of the second
// (PID in hex, e.g. 150 or 0x230; SERIAL decimal). Without --socket it listens where the USB
// library looks: usb-driver.sock in the runtime folder of the install root ($KAVO_ROOT).
// Prints "usbsim PATH" once it serves, then runs until SIGINT or SIGTERM. Exit code 0 after a
// signal, 1 when it cannot listen, 2 for a bad command line.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "usbsim/usb_sim.h"
#include "win/command_line.h"

namespace {

bool parseDevice(std::string_view text, usbsim::SimDeviceOptions& out) {
    const std::string value(text);
    char* end = nullptr;
    const unsigned long pid = std::strtoul(value.c_str(), &end, 16);
    if (end == value.c_str() || *end != ':' || pid > 0xFFFF) return false;
    const char* serialText = end + 1;
    const unsigned long serial = std::strtoul(serialText, &end, 10);
    if (*end || end == serialText || *serialText == '-' || serial > 0xFFFFFFFFul) return false;
    out.productId = uint16_t(pid);
    out.serial = uint32_t(serial);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string socket;
    std::vector<usbsim::SimDeviceOptions> devices;
    auto device = [&](bool secondClass) {
        return [&devices, secondClass](std::string_view v) {
            usbsim::SimDeviceOptions d;
            if (!parseDevice(v, d)) return false;
            d.secondClass = secondClass;
            devices.push_back(d);
            return true;
        };
    };
    win::CommandLine line(
        "kavo_usbsim_server", "[--socket PATH] (--device PID:SERIAL | --second PID:SERIAL)...",
        "The simulated USB driver: serves the interfaces it is given where the USB library\n"
        "looks for its driver, prints \"usbsim PATH\" once it serves, and runs until SIGINT or\n"
        "SIGTERM.");
    line.option("--socket", "PATH",
                "listen at PATH (default: usb-driver.sock in the install root's runtime folder)",
                win::CommandLine::text(socket))
        .option("--device", "PID:SERIAL",
                "plug in an interface of the first class (PID in hex, SERIAL decimal)", device(false))
        .option("--second", "PID:SERIAL", "plug in an interface of the second class", device(true));
    if (auto exit = line.parse(argc, argv)) return *exit;

    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);  // before the server thread starts

    usbsim::UsbSimServer server(socket);
    for (auto& d : devices) server.addDevice(std::move(d));
    if (!server.start()) {
        std::fprintf(stderr, "kavo_usbsim_server: cannot listen on the driver socket\n");
        return 1;
    }
    std::printf("usbsim %s\n", server.socketPath().c_str());
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stopSignals, &signal);
    return 0;
}
