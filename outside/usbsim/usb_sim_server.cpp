// The simulated USB driver's server: one thread polls the listening socket, a wake-up pipe and
// every client connection, answers requests in order, and passes the cores' telegrams to the
// started pipes when they fall due. `lock_` guards the devices and the clients; the thread
// holds it while it handles a message, callers of the public methods while they look.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "base/byte_order.h"
#include "base/clock.h"
#include "layers/usb_driver.h"
#include "layers/usb_driver_wire.h"
#include "sim_device.h"
#include "usbsim/usb_sim.h"

namespace usbsim {

namespace wire = layers::usb::wire;
namespace lu = layers::usb;

namespace {

// Upper bound on one sleep of the server thread. Changes made without poke(), such as those
// through update(), are therefore looked at within about 50 ms even when no client sends anything.
constexpr int kIdlePollMs = 50;

uint64_t nowMs() {
    return base::tickCount();
}

}  // namespace

// Holds what the server thread and the public methods share. The thread runs run(), which calls
// serve() for readable connections and deliverDueLocked() once per pass. handleLocked(),
// deliverDueLocked() and drop() expect lock_ to be held already; it is not recursive, so taking it
// again inside them would hang.
struct UsbSimServer::Impl {
    // State of one connection, which opens at most one file on one device. The device pointer does
    // not own anything; it stays valid because devices are never removed from the list.
    struct Client {
        SimDevice* device = nullptr;
        int32_t file = kControlFile;
        // Set and cleared by the start and stop channel codes; telegrams go out only to
        // connections where it is true.
        bool started = false;
    };

    std::filesystem::path socket;
    int listenFd = -1;
    // Read end first, write end second. start() creates both as non-blocking, so neither poke()
    // nor the draining loop can stall.
    int wake[2] = {-1, -1};
    std::thread thread;
    std::atomic<bool> stopping{false};
    mutable std::mutex lock_;
    // The position in this list is the index callers use, so entries must never be erased or
    // reordered. Holding them by pointer keeps their addresses stable while the list grows.
    std::vector<std::unique_ptr<SimDevice>> devices;
    // Keyed by the connection's descriptor, which the map owns: a descriptor is closed when its
    // entry goes, in drop() or in the destructor.
    std::map<int, Client> clients;

    // The thread is joined first, because afterwards the descriptors can be closed without the
    // lock. The socket file is removed only when this object bound it, so a start() refused
    // because another server is live leaves that server's file alone.
    ~Impl() {
        if (thread.joinable()) {
            // The flag has to be set before the wake-up, so that the woken thread finds it when it
            // tests the loop condition.
            stopping = true;
            poke();
            thread.join();
        }
        for (auto& [fd, c] : clients) ::close(fd);
        if (listenFd >= 0) {
            ::close(listenFd);
            std::filesystem::remove(socket);
        }
        for (int fd : wake)
            if (fd >= 0) ::close(fd);
    }

    void poke() const {
        const uint8_t b = 1;
        if (wake[1] >= 0 && ::write(wake[1], &b, 1) < 0) {
            // A full wake-up pipe already wakes the thread.
        }
    }

    // Claims the socket path. A trial connection tells a live server from a file left behind: if
    // it is accepted the path is taken, otherwise the file is deleted and the path bound anew.
    bool bindSocket() {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string path = socket.string();
        // The terminating zero must fit as well. With Linux's 108-byte field, a path of 107
        // characters passes and one of 108 is refused.
        if (path.size() >= sizeof addr.sun_path) return false;
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        std::error_code ec;
        std::filesystem::create_directories(socket.parent_path(), ec);
        const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (probe >= 0 &&
            ::connect(probe, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
            ::close(probe);
            return false;  // a live server has it
        }
        if (probe >= 0) ::close(probe);
        // bind() fails on a path that already exists, even when nobody listens there any more.
        std::filesystem::remove(socket, ec);
        listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listenFd < 0) return false;
        if (::bind(listenFd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listenFd, 16) != 0) {
            ::close(listenFd);
            // Back to -1, so the destructor does not close the descriptor a second time.
            listenFd = -1;
            return false;
        }
        return true;
    }

    // One pass collects the descriptors, sleeps until something happens or falls due, serves what
    // is readable, then delivers telegrams. The lock is not held during poll(), so public methods
    // need not wait out the sleep.
    void run() {
        while (!stopping) {
            // Positions 0 and 1 are fixed and clients start at 2, which the code after poll()
            // relies on. The list is rebuilt on each pass because clients come and go.
            std::vector<pollfd> fds{{wake[0], POLLIN, 0}, {listenFd, POLLIN, 0}};
            int timeout = kIdlePollMs;
            {
                std::lock_guard g(lock_);
                for (const auto& [fd, c] : clients) fds.push_back({fd, POLLIN, 0});
                const uint64_t now = nowMs();
                // Shortens the sleep to the earliest telegram. At time 1000, one due at 1020 gives
                // 20 ms, one due at 1200 leaves the 50, and one due at 990 gives 0; the comparison
                // also keeps the unsigned subtraction from wrapping.
                for (const auto& d : devices)
                    if (const auto due = d->nextDue())
                        timeout = std::min<int>(timeout, *due <= now ? 0 : int(*due - now));
            }
            ::poll(fds.data(), fds.size(), timeout);
            if (fds[0].revents & POLLIN) {
                uint8_t drain[64];
                // The pipe must be emptied, or the next poll() would return at once again. The
                // loop ends when the non-blocking read finds nothing.
                while (::read(wake[0], drain, sizeof drain) > 0) {
                }
            }
            if (fds[1].revents & POLLIN) {
                const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    std::lock_guard g(lock_);
                    // The new connection is not in this pass's list, so its first request is read
                    // on the next pass.
                    clients[fd] = Client{};
                }
            }
            for (size_t i = 2; i < fds.size(); ++i)
                if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) serve(fds[i].fd);
            std::lock_guard g(lock_);
            deliverDueLocked();
        }
    }

    // The message is received before the lock is taken, so a slow client does not hold up the
    // public methods. A failed receive, as after unplug() shuts the connection, ends in drop().
    void serve(int fd) {
        auto message = wire::receive(fd);
        std::lock_guard g(lock_);
        if (!message || !handleLocked(fd, *message)) drop(fd);
    }

    void drop(int fd) {
        const auto it = clients.find(fd);
        // The connection may already be gone: a write's own delivery can drop it before
        // handleLocked() returns false. Without this test the descriptor would be closed twice.
        if (it == clients.end()) return;
        if (it->second.device) --it->second.device->openFiles;
        clients.erase(it);
        ::close(fd);
    }

    // Answers one request; false when the connection is to be dropped.
    bool handleLocked(int fd, const wire::Message& m) {
        Client& client = clients[fd];
        std::vector<uint8_t> out;
        switch (m.kind) {
            case wire::kEnumerate: {
                size_t pos = 0;
                const auto cls = wire::takeText(m.body, pos);
                if (!cls) return false;
                // Gathered first because the count precedes the entries. It is sent low byte
                // first, so 300 devices would give 0x2C, 0x01.
                std::vector<const SimDevice*> listed;
                for (const auto& d : devices)
                    if (d->plugged && *cls == d->interfaceClass()) listed.push_back(d.get());
                out.push_back(1);
                out.push_back(uint8_t(listed.size()));
                out.push_back(uint8_t(listed.size() >> 8));
                for (const SimDevice* d : listed) {
                    // A device whose instance ID fails is still listed with its path, but with
                    // flag 0 and an empty ID.
                    out.push_back(d->instanceIdFails() ? 0 : 1);
                    wire::putText(out, d->path());
                    wire::putText(out, d->instanceIdFails() ? std::string() : d->instanceId());
                }
                return wire::send(fd, wire::kEnumerated, out);
            }
            case wire::kOpen: {
                size_t pos = 0;
                const auto name = wire::takeText(m.body, pos);
                // A second open on the same connection is a protocol error and drops it.
                if (!name || client.device) return false;
                for (const auto& d : devices) {
                    if (!d->plugged) continue;
                    // Devices are asked in the order they were added, and the first plugged one
                    // that knows the name wins. The count raised here is lowered again in drop().
                    if (const auto file = d->fileOf(*name)) {
                        client.device = d.get();
                        client.file = *file;
                        ++d->openFiles;
                        break;
                    }
                }
                out.push_back(client.device ? 1 : 0);
                // A refused open is still answered, with 0, and then the connection is dropped
                // because no device was set.
                return wire::send(fd, wire::kOpened, out) && client.device;
            }
            case wire::kIoControl: {
                if (!client.device || m.body.size() < 4) return false;
                const uint32_t code = base::readLe32(m.body.data());
                const auto answer = client.device->ioControl(client.file, code);
                // The state follows the device's answer: a start or stop it refuses changes
                // nothing here.
                if (answer && code == lu::IOCTL_START_CHANNEL) client.started = true;
                if (answer && code == lu::IOCTL_STOP_CHANNEL) client.started = false;
                out.push_back(answer ? 1 : 0);
                if (answer) out.insert(out.end(), answer->begin(), answer->end());
                return wire::send(fd, wire::kIoControlled, out);
            }
            case wire::kWrite: {
                if (!client.device) return false;
                // A write to the control file never reaches the device; it is answered with 0 and
                // the connection stays.
                const bool ok = client.file != kControlFile &&
                                client.device->write(client.file, m.body, nowMs());
                // What the write is answered with at once goes out before the write returns,
                // so a caller that finds nothing after its write will get nothing.
                deliverDueLocked();
                // Delivery may have dropped this very connection, which closes the descriptor and
                // leaves `client` dangling. Neither may be used before this check.
                if (!clients.count(fd)) return false;
                out.push_back(ok ? 1 : 0);
                return wire::send(fd, wire::kWritten, out);
            }
            default:
                return false;
        }
    }

    // Sends each due telegram to the started connections whose file equals its channel. Several
    // such connections each get it; with none, it goes nowhere.
    void deliverDueLocked() {
        const uint64_t now = nowMs();
        for (const auto& d : devices) {
            for (auto& [channel, telegram] : d->takeDue(now)) {
                // Failed connections are noted and dropped after the loop, since erasing one
                // inside it would invalidate the iterator.
                std::vector<int> broken;
                for (const auto& [fd, c] : clients)
                    if (c.device == d.get() && c.started && c.file == int32_t(channel) &&
                        !wire::send(fd, wire::kData, telegram))
                        broken.push_back(fd);
                for (int fd : broken) drop(fd);
            }
        }
    }

    // An unknown index throws std::out_of_range.
    SimDevice& device(size_t index) const { return *devices.at(index); }
};

UsbSimServer::UsbSimServer(std::filesystem::path socket) : impl_(std::make_unique<Impl>()) {
    impl_->socket = socket.empty() ? lu::usbDriverSocketPath() : std::move(socket);
}

UsbSimServer::~UsbSimServer() = default;

// The pipe and the socket must exist before the thread starts, as its first pass already polls
// them. Returns false while a thread is running.
bool UsbSimServer::start() {
    if (impl_->thread.joinable()) return false;
    if (::pipe2(impl_->wake, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    if (!impl_->bindSocket()) return false;
    // The thread borrows the raw pointer, which is sound because Impl's destructor joins it before
    // any member goes.
    impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
    return true;
}

const std::filesystem::path& UsbSimServer::socketPath() const {
    return impl_->socket;
}

// The returned index counts from 0 but the device's number from 1: the first device has number 1
// and index 0.
size_t UsbSimServer::addDevice(SimDeviceOptions options) {
    std::lock_guard g(impl_->lock_);
    const uint32_t number = uint32_t(impl_->devices.size() + 1);
    impl_->devices.push_back(std::make_unique<SimDevice>(std::move(options), number, nowMs()));
    return impl_->devices.size() - 1;
}

std::string UsbSimServer::devicePath(size_t device) const {
    std::lock_guard g(impl_->lock_);
    return impl_->device(device).path();
}

std::string UsbSimServer::instanceId(size_t device) const {
    std::lock_guard g(impl_->lock_);
    return impl_->device(device).instanceId();
}

std::vector<IoctlSeen> UsbSimServer::ioctls(size_t device) const {
    std::lock_guard g(impl_->lock_);
    return impl_->device(device).ioctls();
}

std::vector<WriteSeen> UsbSimServer::writes(size_t device) const {
    std::lock_guard g(impl_->lock_);
    return impl_->device(device).writes();
}

bool UsbSimServer::powered(size_t device) const {
    std::lock_guard g(impl_->lock_);
    return impl_->device(device).powered();
}

uint32_t UsbSimServer::openFiles(size_t device) const {
    std::lock_guard g(impl_->lock_);
    return impl_->device(device).openFiles;
}

// The wake-up makes the thread work out its sleep again, since it may be waiting on a timeout
// chosen before this telegram existed. It comes after the lock is released, so the thread can go
// straight on.
void UsbSimServer::send(size_t device, uint8_t channel, std::vector<uint8_t> telegram) {
    {
        std::lock_guard g(impl_->lock_);
        impl_->device(device).send(channel, std::move(telegram), nowMs());
    }
    impl_->poke();
}

// Clearing `plugged` hides the device from listing and opening. The descriptors are only shut
// down, not closed, because the thread may be polling them and does the closing itself.
void UsbSimServer::unplug(size_t device) {
    std::lock_guard g(impl_->lock_);
    SimDevice& d = impl_->device(device);
    d.plugged = false;
    // The server thread drops the connections when it finds them shut.
    for (const auto& [fd, c] : impl_->clients)
        if (c.device == &d) ::shutdown(fd, SHUT_RDWR);
}

// The callback runs with the lock held, so it must not call this server's own locking methods.
void UsbSimServer::update(size_t device, const std::function<void(vci::Firmware&)>& change) {
    std::lock_guard g(impl_->lock_);
    change(impl_->device(device).firmware());
}

// Tests the condition every 2 ms without holding the lock, so it may call the methods above. It is
// tested before the deadline, so a timeout of 0 still gives it one try.
bool UsbSimServer::waitUntil(const std::function<bool()>& done, uint32_t timeoutMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace usbsim
