// The other process of the connection-manager tests: loads a device layer over the mock
// transport and runs the commands the test sends over a socket, one line each, answering one
// line each. The install root comes from $KAVO_ROOT.
//
//   layers_peer <socket fd> <travet|glimmet|narwel> <library folder>
//
//   open <type> <address>   OpenKAVOhw; answers the handle (decimal)
//   close <handle>          CloseKAVO
//   stats                   "<device opens> <connections destroyed>"
//   counter                 the request counter; "setcounter <n>" sets it
//   holdmutex               takes the shared table's mutex and keeps it ("held")
//   trymutex                takes and releases it at once ("taken", "abandoned" or "busy")
//   quit                    unloads the layer and ends
//
// A peer whose test went away (end of input) ends too.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "helpers/command_lines.h"
#include "layers/device_layer.h"
#include "mock_transport.h"
#include "win/named_objects.h"

namespace {

using layers_test::readLine;
using layers_test::writeLine;

const layers::LayerProfile& profileNamed(const std::string& name) {
    if (name == "glimmet") return layers::glimmetProfile();
    if (name == "narwel") return layers::narwelProfile();
    return layers::travetProfile();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const int fd = std::atoi(argv[1]);
    const layers::LayerProfile& profile = profileNamed(argv[2]);
    auto log = std::make_shared<layers_test::MockLog>();
    auto layer = std::make_unique<layers::DeviceLayer>(
        profile, std::make_shared<layers_test::MockTransport>(log), argv[3]);
    std::shared_ptr<win::NamedMutex> held;
    writeLine(fd, layer->manager().running() ? "ready" : "not running");

    for (std::string line; readLine(fd, line);) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        if (command == "open") {
            int32_t type = 0;
            std::string address;
            in >> type >> address;
            const int32_t h = profile.kind == layers::LayerKind::travet
                                  ? layer->openKavoHw(type, int32_t(std::stol(address)))
                                  : layer->openKavoHw(type, address.c_str());
            writeLine(fd, std::to_string(h));
        } else if (command == "close") {
            int64_t h = 0;
            in >> h;
            writeLine(fd, std::to_string(layer->closeKavo(int32_t(h))));
        } else if (command == "stats") {
            std::lock_guard g(log->mutex);
            writeLine(fd, std::to_string(log->opens) + " " + std::to_string(log->destroys));
        } else if (command == "counter") {
            writeLine(fd, std::to_string(layer->manager().requestCounter()));
        } else if (command == "setcounter") {
            uint32_t n = 0;
            in >> n;
            layer->manager().setRequestCounter(n);
            writeLine(fd, "ok");
        } else if (command == "holdmutex" || command == "trymutex") {
            auto mutex = win::NamedMutex::open(profile.mutexName());
            const uint32_t r = mutex ? mutex->wait(0) : win::WAIT_FAILED;
            const bool taken = r == win::WAIT_OBJECT_0 || r == win::WAIT_ABANDONED_0;
            if (taken && command == "holdmutex")
                held = mutex;
            else if (taken)
                mutex->release();
            writeLine(fd, !taken                       ? "busy"
                          : command == "holdmutex"     ? "held"
                          : r == win::WAIT_ABANDONED_0 ? "abandoned"
                                                       : "taken");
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
