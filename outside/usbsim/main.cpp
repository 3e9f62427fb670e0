// kavo_usbsim_server: the simulated USB driver as a program, for the demo and for tests that
// run the USB library in other processes.
//
//   kavo_usbsim_server [--socket PATH] (--device PID:SERIAL | --second PID:SERIAL)...
//
// --device plugs in an interface of the first interface class, --second one of the second
// (PID in hex, e.g. 150 or 0x230; SERIAL decimal). Without --socket it listens where the USB
// library looks: usb-driver.sock in the runtime folder of the install root ($KAVO_ROOT).
// Prints "usbsim PATH" once it serves, then runs until SIGINT or SIGTERM.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "usbsim/usb_sim.h"

namespace {

int usage(const char* why) {
    std::fprintf(stderr, "kavo_usbsim_server: %s\n", why);
    return 2;
}

bool parseDevice(const char* text, usbsim::SimDeviceOptions& out) {
    if (!text) return false;
    char* end = nullptr;
    const unsigned long pid = std::strtoul(text, &end, 16);
    if (*end != ':' || pid > 0xFFFF) return false;
    const char* serialText = end + 1;
    const unsigned long serial = std::strtoul(serialText, &end, 10);
    if (*end || end == serialText || serial > 0xFFFFFFFFul) return false;
    out.productId = uint16_t(pid);
    out.serial = uint32_t(serial);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string socket;
    std::vector<usbsim::SimDeviceOptions> devices;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--socket" && value) {
            socket = value;
            ++i;
        } else if (arg == "--device" || arg == "--second") {
            usbsim::SimDeviceOptions d;
            if (!parseDevice(value, d)) return usage("--device and --second take PID:SERIAL");
            d.secondClass = arg == "--second";
            devices.push_back(d);
            ++i;
        } else {
            return usage("unknown argument");
        }
    }

    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);  // before the server thread starts

    usbsim::UsbSimServer server(socket);
    for (auto& d : devices) server.addDevice(std::move(d));
    if (!server.start()) return usage("cannot listen on the driver socket");
    std::printf("usbsim %s\n", server.socketPath().c_str());
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stopSignals, &signal);
    return 0;
}
