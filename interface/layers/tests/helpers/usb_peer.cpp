// The other process of the USB sharing tests: runs the USB library (its exports' layer over the
// USB transport and the driver client Travet uses) and the commands the test sends over a
// socket, one line each, answering one line each. The install root comes from $KAVO_ROOT, so
// the driver client finds the test's simulated driver.
//
//   layers_usb_peer <socket fd> <library folder>
//
//   open <type> <serial>    OpenKAVOhw; answers the handle (decimal)
//   start <handle>          StartCommunication with two channels
//   version <handle>        the firmware version command on channel 0 (flags 3), waits for the
//                           data event and answers the bytes read in hex
//   stop <handle>           StopCommunication
//   close <handle>          CloseKAVO
//   quit                    unloads the layer and ends
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "helpers/command_lines.h"
#include "layers/device_layer.h"
#include "layers/usb_transport.h"
#include "win/sync.h"

namespace {

using layers_test::readLine;
using layers_test::writeLine;

std::string hex(const uint8_t* p, int32_t n) {
    std::string out;
    char b[4];
    for (int32_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02X", p[i]);
        out += b;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const int fd = std::atoi(argv[1]);
    auto layer = std::make_unique<layers::DeviceLayer>(
        layers::travetProfile(), std::make_shared<layers::usb::UsbTransport>(), argv[2]);
    layers::CommEventSet events;
    events.count = 2;
    for (auto& pair : events.pairs) {
        pair.data = win::createEvent(false, false);
        pair.second = win::createEvent(true, false);
    }
    writeLine(fd, layer->manager().running() ? "ready" : "not running");

    for (std::string line; readLine(fd, line);) {
        std::istringstream in(line);
        std::string command;
        int64_t a = 0, b = 0;
        in >> command >> a >> b;
        const int32_t handle = int32_t(a);
        if (command == "open") {
            writeLine(fd, std::to_string(layer->openKavoHw(int32_t(a), int32_t(b))));
        } else if (command == "start") {
            writeLine(fd, std::to_string(layer->startCommunication(handle, &events)));
        } else if (command == "version") {
            const uint8_t telegram[] = {0x0A, 0x00};
            if (layer->writeData(handle, 0, 2, telegram, 2, 3) != 1) {
                writeLine(fd, "write failed");
                continue;
            }
            if (win::waitForSingleObject(events.pairs[0].data, 20000) != win::WAIT_OBJECT_0) {
                writeLine(fd, "no data");
                continue;
            }
            uint8_t answer[64];
            const int32_t n = layer->readData(handle, 0, answer, sizeof answer);
            writeLine(fd, n > 0 ? hex(answer, n) : "read " + std::to_string(n));
        } else if (command == "stop") {
            writeLine(fd, std::to_string(layer->stopCommunication(handle)));
        } else if (command == "close") {
            writeLine(fd, std::to_string(layer->closeKavo(handle)));
        } else if (command == "quit") {
            layer.reset();
            writeLine(fd, "bye");
            return 0;
        } else {
            writeLine(fd, "?");
        }
    }
    return 0;
}
