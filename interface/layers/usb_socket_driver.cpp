// The client of the simulated USB driver: every file is one socket connection to the server,
// with a reader thread that takes the answers to requests and the transfers of a started pipe.
//
// Locks: `request_` keeps one request in flight per file and is taken before `lock_`, which
// guards the answer slot, the transfer queue and the start state. Events are signalled
// outside `lock_`.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "base/byte_order.h"
#include "layers/usb_driver.h"
#include "layers/usb_driver_wire.h"
#include "win/install_root.h"
#include "win/sync.h"

namespace layers::usb {

// Channel 3 gives \CHAN03, which is appended to the device path.
std::string pipeSuffix(int32_t channel) {
    char text[16];
    std::snprintf(text, sizeof text, "\\CHAN%02d", int(channel));
    return text;
}

std::filesystem::path usbDriverSocketPath() {
    return win::runtimeDirectory() / "usb-driver.sock";
}

namespace {

// Returns a connected descriptor that the caller must close, or -1.
int connectTo(const std::filesystem::path& socket) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = socket.string();
    // The path needs room for its terminator too; one that just fills sun_path is refused.
    if (path.size() >= sizeof addr.sun_path) return -1;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One exchange on a fresh socket before any reader thread runs.
std::optional<wire::Message> exchange(int fd, uint8_t kind, std::span<const uint8_t> body) {
    if (!wire::send(fd, kind, body)) return std::nullopt;
    return wire::receive(fd);
}

// A file opened on the server. Callers send requests and wait on changed_, while the reader thread
// is the only one that receives: it sorts messages into the answer slot or the transfer queue and
// wakes the waiters.
class SocketFile final : public UsbFile {
  public:
    explicit SocketFile(int fd) : fd_(fd) {
        // Started in the body, not in the initialiser list: reader_ is declared before the locks
        // and the queue, and the thread must not run before those are constructed.
        reader_ = std::thread([this] { readLoop(); });
    }
    // The shutdown makes a blocked receive return, so the join can finish. The descriptor is
    // closed last, as its number could otherwise be reused while the reader still uses it.
    ~SocketFile() override {
        ::shutdown(fd_, SHUT_RDWR);
        reader_.join();
        ::close(fd_);
    }

    // Sends the code and input, then reads an answer whose first byte is the success flag and
    // whose rest is output. An answer of 1 and three data bytes fills a two-byte output and
    // returns 2.
    std::optional<size_t> ioControl(uint32_t code, std::span<const uint8_t> input,
                                    std::span<uint8_t> output) override {
        win::Handle data = 0, second = 0;
        if (code == IOCTL_START_CHANNEL) {
            if (input.size() < kStartInputSize) return std::nullopt;
            data = base::readLe32(input.data());
            second = base::readLe32(input.data() + 4);
            // The event handles stay on this side, where readLoop and read signal them; the server
            // gets the start code alone.
            input = {};
        }
        std::vector<uint8_t> body(4);
        base::writeLe32(body.data(), code);
        body.insert(body.end(), input.begin(), input.end());
        const auto answer = request(wire::kIoControl, body, wire::kIoControlled);
        if (!answer || answer->empty() || (*answer)[0] == 0) return std::nullopt;

        std::lock_guard g(lock_);
        if (code == IOCTL_START_CHANNEL) {
            started_ = true;
            data_ = data;
            second_ = second;
        }
        if (code == IOCTL_STOP_CHANNEL) started_ = false;
        if (code == IOCTL_START_CHANNEL || code == IOCTL_STOP_CHANNEL || code == IOCTL_PIPE_RESET) {
            // A pending read ends; what had arrived is dropped with the old transfer state.
            transfers_.clear();
            // A counter, not a flag: each read compares it with the value it began with, so a read
            // that sleeps through a stop and a restart still ends, while a later one is
            // unaffected.
            ++generation_;
            changed_.notify_all();
        }
        const size_t n = std::min(output.size(), answer->size() - 1);
        std::copy_n(answer->begin() + 1, n, output.begin());
        return n;
    }

    // Blocks until a transfer is queued, the connection breaks or the generation changes.
    // Transfers already queued are still delivered after a break; -1 comes only when none is left
    // or the arguments are bad.
    int32_t read(uint8_t* buffer, int32_t size) override {
        if (size < 0 || (size > 0 && !buffer)) return -1;
        std::unique_lock g(lock_);
        const uint64_t generation = generation_;
        changed_.wait(g,
                      [&] { return !transfers_.empty() || broken_ || generation != generation_; });
        if (transfers_.empty()) return -1;
        std::vector<uint8_t>& front = transfers_.front();
        // A transfer of 10 bytes read with size 4 comes out as 4, 4 and 2; two transfers are never
        // joined in one read.
        const size_t n = std::min(front.size(), size_t(size));
        std::copy_n(front.begin(), n, buffer);
        // A buffer smaller than the transfer leaves the rest for the next read.
        if (n == front.size())
            transfers_.pop_front();
        else
            front.erase(front.begin(), front.begin() + std::ptrdiff_t(n));
        // The data event stands for "data can be read": a caller that waits on it before each
        // read must not miss what is left (the rest of a transfer, or transfers that came in
        // while the auto-reset event was already set).
        const win::Handle more = started_ && !transfers_.empty() ? data_ : 0;
        g.unlock();
        if (more) win::setEvent(more);
        return int32_t(n);
    }

    bool write(std::span<const uint8_t> bytes) override {
        const auto answer = request(wire::kWrite, bytes, wire::kWritten);
        return answer && !answer->empty() && (*answer)[0] != 0;
    }

  private:
    // Holds request_ from send to answer, so the single answer slot belongs to one caller. Returns
    // nothing if the connection breaks or the answer has another kind.
    std::optional<std::vector<uint8_t>> request(uint8_t kind, std::span<const uint8_t> body,
                                                uint8_t answerKind) {
        std::lock_guard one(request_);
        std::unique_lock g(lock_);
        if (broken_) return std::nullopt;
        answer_.reset();
        // lock_ is released for the send because the reader needs it to queue incoming data; a
        // send that blocked while holding it would stop the reader from draining the socket.
        g.unlock();
        if (!wire::send(fd_, kind, body)) return std::nullopt;
        g.lock();
        // The answer may have arrived before the lock was retaken; the predicate sees it in the
        // slot, so the wake-up cannot be missed.
        changed_.wait(g, [&] { return answer_.has_value() || broken_; });
        if (!answer_ || answer_->kind != answerKind) return std::nullopt;
        return std::move(answer_->body);
    }

    // Runs until the receive fails, which also happens when the destructor shuts the socket down.
    // After that broken_ stays set and later requests fail at once.
    void readLoop() {
        for (;;) {
            auto message = wire::receive(fd_);
            std::unique_lock g(lock_);
            if (!message) {
                broken_ = true;
                const win::Handle second = started_ ? second_ : 0;
                changed_.notify_all();
                g.unlock();
                if (second) win::setEvent(second);  // the device went away
                return;
            }
            if (message->kind == wire::kData) {
                // Data outside a started period is dropped; leaving the iteration releases the
                // lock.
                if (!started_) continue;
                transfers_.push_back(std::move(message->body));
                // Copied while locked, because a new start may replace data_ once the lock is
                // released.
                const win::Handle data = data_;
                changed_.notify_all();
                g.unlock();
                if (data) win::setEvent(data);
                continue;
            }
            // Whatever is not data is taken as the answer; request checks its kind.
            answer_ = std::move(message);
            changed_.notify_all();
        }
    }

    const int fd_;
    std::thread reader_;
    std::mutex request_;
    std::mutex lock_;
    // Shared by waiting reads and requests, hence notify_all: waking a single waiter could pick
    // the wrong one.
    std::condition_variable changed_;
    std::optional<wire::Message> answer_;
    std::deque<std::vector<uint8_t>> transfers_;
    bool broken_ = false;
    bool started_ = false;
    uint64_t generation_ = 0;
    win::Handle data_ = 0;
    win::Handle second_ = 0;
};

// Holds no connection of its own: each call connects afresh, so the server may come and go between
// calls.
class SocketUsbDriver final : public UsbDriver {
  public:
    explicit SocketUsbDriver(std::filesystem::path socket) : socket_(std::move(socket)) {}

    // An unreachable server gives an empty list, whereas a refused or malformed answer gives no
    // list at all.
    std::optional<std::vector<DeviceInterface>> interfaces(const std::string& classGuid) override {
        const int fd = connectTo(socket_.empty() ? usbDriverSocketPath() : socket_);
        if (fd < 0) return std::vector<DeviceInterface>{};  // no driver: nothing present
        std::vector<uint8_t> body;
        wire::putText(body, classGuid);
        const auto answer = exchange(fd, wire::kEnumerate, body);
        ::close(fd);
        if (!answer || answer->kind != wire::kEnumerated || answer->body.size() < 3 ||
            answer->body[0] == 0)
            return std::nullopt;
        const std::span<const uint8_t> in = answer->body;
        // The answer is a success byte, a 16-bit little-endian count and the entries: 01 02 00
        // announces two.
        const size_t count = base::readLe16(in.data() + 1);
        size_t pos = 3;
        std::vector<DeviceInterface> list;
        for (size_t i = 0; i < count; ++i) {
            if (pos >= in.size()) return std::nullopt;
            const bool hasId = in[pos++] != 0;
            auto path = wire::takeText(in, pos);
            // The id text is present even when hasId is 0 and must be consumed, or the next entry
            // would be read from the wrong position.
            auto id = wire::takeText(in, pos);
            if (!path || !id) return std::nullopt;
            list.push_back(
                {std::move(*path), hasId ? std::optional(std::move(*id)) : std::nullopt});
        }
        return list;
    }

    // On success the socket stays open and passes to the SocketFile, which closes it; on any
    // refusal it is closed here.
    std::unique_ptr<UsbFile> open(const std::string& path) override {
        const int fd = connectTo(socket_.empty() ? usbDriverSocketPath() : socket_);
        if (fd < 0) return nullptr;
        std::vector<uint8_t> body;
        wire::putText(body, path);
        const auto answer = exchange(fd, wire::kOpen, body);
        if (!answer || answer->kind != wire::kOpened || answer->body.empty() ||
            answer->body[0] == 0) {
            ::close(fd);
            return nullptr;
        }
        return std::make_unique<SocketFile>(fd);
    }

  private:
    std::filesystem::path socket_;
};

}  // namespace

// An empty path selects the default socket, which is looked up at each call rather than here.
std::shared_ptr<UsbDriver> socketUsbDriver(std::filesystem::path socket) {
    return std::make_shared<SocketUsbDriver>(std::move(socket));
}

}  // namespace layers::usb
