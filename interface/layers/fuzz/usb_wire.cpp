// The USB driver's wire messages come from the driver: whatever it answers (any length fields,
// kinds, texts and pushed data), the client lists interfaces, opens a file and reads from it
// or refuses, never reading past a message.
//
// Input: three parts, each a u16 le length and its raw bytes: the driver's answer to the
// enumeration, its answer to the open, and what it sends on after that answer before it
// closes the connection (pushed data, the answer to the control request).
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <thread>
#include <vector>

#include "layers/usb_driver.h"
#include "layers/usb_driver_wire.h"
#include "testsupport/temp_folder.h"

namespace {

using namespace layers::usb;

struct Listener {
    testsupport::TempFolder folder{"usbw"};
    std::filesystem::path path = folder / "s";
    int fd = -1;
    Listener() {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(fd, 4) != 0)
            std::abort();
    }
};

std::span<const uint8_t> take(std::span<const uint8_t>& in) {
    if (in.size() < 2) return {};
    const size_t n = std::min<size_t>(in[0] | size_t(in[1]) << 8, in.size() - 2);
    const auto part = in.subspan(2, n);
    in = in.subspan(2 + n);
    return part;
}

void writeAll(int fd, std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return;
        bytes = bytes.subspan(size_t(n));
    }
}

// Serves one connection: answers its first request with `answer` and ends its side of the
// stream, then reads whatever the client still sends until the client closes.
void serve(int listener, std::span<const uint8_t> answer) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    if (wire::receive(fd)) writeAll(fd, answer);
    ::shutdown(fd, SHUT_WR);
    uint8_t sink[256];
    while (::recv(fd, sink, sizeof sink, 0) > 0) {
    }
    ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Listener listener;
    std::span<const uint8_t> in(data, size);
    const auto enumerated = take(in);
    const auto opened = take(in);
    const auto onFile = take(in);
    const auto driver = socketUsbDriver(listener.path);

    std::thread server([&] { serve(listener.fd, enumerated); });
    (void)driver->interfaces("{class}");
    server.join();

    std::vector<uint8_t> both(opened.begin(), opened.end());
    both.insert(both.end(), onFile.begin(), onFile.end());
    server = std::thread([&] { serve(listener.fd, both); });
    if (auto file = driver->open("\\\\?\\usb#kavo")) {
        uint8_t output[64];
        (void)file->ioControl(IOCTL_PIPE_RESET, {}, output);
        uint8_t buffer[64];
        (void)file->read(buffer, sizeof buffer);
    }
    server.join();
    return 0;
}
