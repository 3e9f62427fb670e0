// The emulator's serving thread: one poll loop over the TCP listener and connection or the
// pseudo-terminal, feeding EmulatorCore and writing what falls due. Writes never block: what
// the PC does not take yet waits in an outgoing buffer.
#include "vci/emulator.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

namespace vci {

namespace {

// Longest single sleep of the thread, even when the core has nothing due.
constexpr int kIdlePollMs = 100;
constexpr size_t kOutgoingLimit = 4u << 20;  // a pseudo-terminal nobody reads drops beyond

// Setting -1 makes a second call on the same handle do nothing.
void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

void setNonBlocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

}  // namespace

// State shared by the serving thread and the public methods, guarded by `lock`. Methods ending in
// Locked expect the caller to hold it. Public methods change the core or the link and then wake
// the thread, which does the reading and writing.
struct Emulator::Impl {
    explicit Impl(EmulatorOptions options)
        : firmware(std::move(options.script)),
          core(firmware, options.link),
          carrier(options.carrier),
          start(std::chrono::steady_clock::now()) {
        wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    }

    // Milliseconds since construction. The core's connects, received bytes and due times all use
    // this one clock.
    uint64_t now() const {
        return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count());
    }
    // Cuts the current poll() short so its timeout is worked out again. Several wakes before the
    // thread runs add up in the counter and are cleared by one read.
    void wake() const {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFd, &one, sizeof one);
    }
    void startThread() {
        if (!thread.joinable()) thread = std::thread([this] { run(); });
    }

    // The handle the PC's bytes come from: the TCP connection or the pseudo-terminal (read
    // also while the carrier is off, and dropped then, so the PC's writes never stall).
    int pollFdLocked() const { return ptyMaster >= 0 ? ptyMaster : conn; }
    // The link the core talks to: the connection, or the pseudo-terminal while the carrier is on.
    int linkFdLocked() const { return ptyMaster >= 0 ? (carrier ? ptyMaster : -1) : conn; }

    // Ends the link but keeps the emulator serving. A TCP connection is closed and the listener
    // stays; the pseudo-terminal stays open and only its carrier goes off. Unsent bytes are thrown
    // away so they cannot reach the next connection.
    void dropLinkLocked() {
        outgoing.clear();
        closeAfterFlush = false;
        core.disconnect();
        if (ptyMaster >= 0) {
            carrier = false;
            writeCarrierLocked();
        } else {
            closeFd(conn);
        }
        changed.notify_all();
    }

    // Puts the carrier state in a file beside the link, "1" or "0". Writing a temporary file and
    // renaming it means a reader sees the old or the new content, never half of it. Does nothing
    // before linkPty() has set the link.
    void writeCarrierLocked() const {
        if (link.empty()) return;
        std::filesystem::path file = link;
        file += ".carrier";
        std::filesystem::path temp = file;
        temp += ".new";
        // The stream is a temporary that closes at the end of this statement, so the content is
        // written out before the rename.
        std::ofstream(temp) << (carrier ? "1\n" : "0\n");
        std::error_code ec;
        std::filesystem::rename(temp, file, ec);
    }

    void run();
    void onReadable(int fd);
    void flushLocked(int fd);

    mutable std::mutex lock;
    mutable std::condition_variable changed;
    // Must stay declared before `core`, which is constructed with it.
    Firmware firmware;
    EmulatorCore core;
    bool carrier;
    const std::chrono::steady_clock::time_point start;
    std::atomic<bool> running{true};
    std::thread thread;
    int wakeFd = -1;
    int listenFd = -1;
    // Separates a port that is merely bound from one that accepts; the listener is polled only
    // once this is set.
    bool listening = false;
    int conn = -1;
    int ptyMaster = -1;
    int ptyKeep = -1;  // our own terminal-side handle, so the PC may close and reopen its side
    std::string ptyPath;
    std::filesystem::path link;
    std::vector<uint8_t> outgoing;
    // A close asked for by the core waits until `outgoing` is empty, so the bytes before it still
    // reach the PC.
    bool closeAfterFlush = false;
    uint32_t connections = 0;
};

// Each pass polls, takes in new connections and bytes, then moves the core's due output to the
// link. The lock is released around poll(), so callers are not held up by the sleep.
void Emulator::Impl::run() {
    std::vector<uint8_t> buffer(65536);
    while (running.load()) {
        std::vector<pollfd> fds;
        int timeout = kIdlePollMs;
        {
            std::lock_guard g(lock);
            const int pollFd = pollFdLocked();
            if (const auto due = core.nextDue()) {
                const uint64_t t = now();
                // Due in 30 ms sleeps 30, due in 500 sleeps 100, overdue sleeps 0. The minimum is
                // taken in 64 bits, before the value is narrowed to int.
                timeout = *due <= t ? 0 : int(std::min<uint64_t>(*due - t, kIdlePollMs));
            }
            fds.push_back({wakeFd, POLLIN, 0});
            // Room to write is asked for only while something waits. An idle link is nearly always
            // writable and would otherwise end every poll() at once.
            if (listening) fds.push_back({listenFd, POLLIN, 0});
            if (pollFd >= 0)
                fds.push_back({pollFd, short(POLLIN | (outgoing.empty() ? 0 : POLLOUT)), 0});
        }
        // An interrupted poll() reports no events, so the pass simply goes on to the due output.
        // Any other error ends the thread.
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) break;
        for (const pollfd& p : fds) {
            if (!p.revents) continue;
            if (p.fd == wakeFd) {
                uint64_t v;
                // Reading sets the counter back to 0; left unread, it would keep poll() from
                // sleeping.
                [[maybe_unused]] const ssize_t n = ::read(wakeFd, &v, sizeof v);
            } else if (p.fd == listenFd) {
                const int accepted = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
                if (accepted < 0) continue;
                setNonBlocking(accepted);
                std::lock_guard g(lock);
                // The newest connection wins and an earlier one is closed. Its buffered bytes and
                // pending close are cleared too, so they cannot affect the new one.
                closeFd(conn);
                conn = accepted;
                outgoing.clear();
                closeAfterFlush = false;
                ++connections;
                core.connect(now());
                changed.notify_all();
            } else if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
                onReadable(p.fd);
            }
        }
        std::lock_guard g(lock);
        // Looked up after the events, because onReadable() may just have dropped the link. Without
        // a link, the output taken from the core is discarded.
        const int fd = linkFdLocked();
        for (LinkOutput& out : core.takeDue(now())) {
            if (fd < 0) break;
            // Output is kept whole or left out whole, so the limit never cuts one in the middle. A
            // close request counts either way.
            if (outgoing.size() + out.bytes.size() <= kOutgoingLimit)
                outgoing.insert(outgoing.end(), out.bytes.begin(), out.bytes.end());
            if (out.close) closeAfterFlush = true;
        }
        if (fd >= 0) flushLocked(fd);
        changed.notify_all();
    }
}

// Reads at most 4096 bytes; the rest makes the next poll() return at once. The read comes before
// the carrier check on purpose, since it is what empties the pseudo-terminal.
void Emulator::Impl::onReadable(int fd) {
    uint8_t chunk[4096];
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    std::lock_guard g(lock);
    if (fd != linkFdLocked()) return;  // carrier off: what the PC sent is lost
    if (n > 0) {
        core.onBytes(std::span(chunk, size_t(n)), now());
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        // End of input or a hard error ends a TCP link. On the pseudo-terminal it changes nothing,
        // as the PC may open its side again.
        if (fd == conn) dropLinkLocked();  // the PC closed its connection
    }
    changed.notify_all();
}

// Writes until the buffer is empty or the system takes no more. If 4096 of 10000 bytes go out and
// the next try would block, 5904 stay at the front and the next pass continues with them.
void Emulator::Impl::flushLocked(int fd) {
    while (!outgoing.empty()) {
        // Without MSG_NOSIGNAL, sending to a connection the PC has closed would raise SIGPIPE,
        // which by default ends the process.
        const ssize_t n = fd == conn ? ::send(fd, outgoing.data(), outgoing.size(), MSG_NOSIGNAL)
                                     : ::write(fd, outgoing.data(), outgoing.size());
        if (n > 0) {
            outgoing.erase(outgoing.begin(), outgoing.begin() + n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
        dropLinkLocked();
        return;
    }
    // Reached only with an empty buffer, so nothing is lost by closing now.
    if (closeAfterFlush) dropLinkLocked();
}

Emulator::Emulator(EmulatorOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

// The flag is cleared before the wake so the thread sees it, and the thread is joined before the
// handles it polls are closed.
Emulator::~Emulator() {
    impl_->running.store(false);
    impl_->wake();
    if (impl_->thread.joinable()) impl_->thread.join();
    closeFd(impl_->conn);
    closeFd(impl_->listenFd);
    closeFd(impl_->ptyKeep);
    closeFd(impl_->ptyMaster);
    closeFd(impl_->wakeFd);
    if (!impl_->link.empty()) {
        std::error_code ec;
        std::filesystem::remove(impl_->link, ec);
    }
}

// Binds to the loopback address only and returns the port, or 0 on failure or when a link is
// already set up. Port 0 lets the system choose, and getsockname() then supplies the real number.
// Nothing is accepted until listen().
uint16_t Emulator::bindTcp(uint16_t port) {
    std::lock_guard g(impl_->lock);
    if (impl_->listenFd >= 0 || impl_->ptyMaster >= 0) return 0;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    // Lets the port be bound again while connections of an earlier run are still in TIME_WAIT.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof at;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &len) != 0) {
        ::close(fd);
        return 0;
    }
    impl_->listenFd = fd;
    return ntohs(at.sin_port);
}

bool Emulator::listen() {
    {
        std::lock_guard g(impl_->lock);
        if (impl_->listenFd < 0 || ::listen(impl_->listenFd, 4) != 0) return false;
        impl_->listening = true;
        impl_->startThread();
    }
    impl_->wake();
    return true;
}

uint16_t Emulator::serveTcp(uint16_t port) {
    const uint16_t bound = bindTcp(port);
    return bound != 0 && listen() ? bound : 0;
}

// Opens a pseudo-terminal and returns the path of the PC's side, or an empty string on failure or
// when a link is already set up.
std::string Emulator::servePty() {
    std::lock_guard g(impl_->lock);
    if (impl_->listenFd >= 0 || impl_->ptyMaster >= 0) return {};
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128];
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
        ::ptsname_r(master, name, sizeof name) != 0) {
        if (master >= 0) ::close(master);
        return {};
    }
    // Raw from the start, so nothing the PC writes is echoed back before it sets up its port.
    termios t{};
    ::tcgetattr(master, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(master, TCSANOW, &t);
    setNonBlocking(master);
    impl_->ptyMaster = master;
    // On Linux, a master whose terminal side nobody has open reports a hang-up at every poll(), so
    // this handle also keeps the loop from spinning.
    impl_->ptyKeep = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    impl_->ptyPath = name;
    // A carrier that is on from the start counts as a connection; otherwise setCarrier(true) makes
    // it later.
    if (impl_->carrier) {
        ++impl_->connections;
        impl_->core.connect(impl_->now());
    }
    impl_->startThread();
    return impl_->ptyPath;
}

// Needs servePty() first. Each file operation sets `ec` anew, so only the result of creating the
// link decides.
bool Emulator::linkPty(const std::filesystem::path& link) {
    std::lock_guard g(impl_->lock);
    if (impl_->ptyPath.empty()) return false;
    std::error_code ec;
    std::filesystem::create_directories(link.parent_path(), ec);
    std::filesystem::remove(link, ec);
    std::filesystem::create_symlink(impl_->ptyPath, link, ec);
    if (ec) return false;
    // Stored only on success, because the destructor removes the path held here.
    impl_->link = link;
    impl_->writeCarrierLocked();
    return true;
}

void Emulator::setCarrier(bool on) {
    {
        std::lock_guard g(impl_->lock);
        // Repeating the current state must not reach the core, or it would see a second connect
        // and the count would rise.
        if (impl_->carrier == on) return;
        if (!on) {
            impl_->dropLinkLocked();
        } else {
            impl_->carrier = true;
            impl_->writeCarrierLocked();
            ++impl_->connections;
            impl_->core.connect(impl_->now());
        }
    }
    impl_->wake();
}

bool Emulator::carrier() const {
    std::lock_guard g(impl_->lock);
    return impl_->carrier;
}

// On the pseudo-terminal this turns the carrier off, and it stays off until setCarrier(true).
void Emulator::closePeer() {
    {
        std::lock_guard g(impl_->lock);
        impl_->dropLinkLocked();
    }
    impl_->wake();
}

void Emulator::cutNextFrame() {
    std::lock_guard g(impl_->lock);
    impl_->core.cutNextFrame();
}

void Emulator::flood(uint8_t channel, size_t bytes) {
    {
        std::lock_guard g(impl_->lock);
        impl_->core.flood(channel, bytes, impl_->now());
    }
    impl_->wake();
}

void Emulator::send(uint8_t channel, std::vector<uint8_t> telegram) {
    {
        std::lock_guard g(impl_->lock);
        impl_->core.send(channel, std::move(telegram), impl_->now());
    }
    impl_->wake();
}

// All telegrams are queued under one lock and with one time, so the thread cannot take some of
// them before the rest are in.
void Emulator::stream(uint8_t channel, std::vector<std::vector<uint8_t>> telegrams) {
    {
        std::lock_guard g(impl_->lock);
        const uint64_t now = impl_->now();
        for (auto& telegram : telegrams) impl_->core.send(channel, std::move(telegram), now);
    }
    impl_->wake();
}

// The callback runs under the lock and must not call the emulator's public methods. The wake lets
// changed options take effect without waiting for the current sleep to end.
void Emulator::update(const std::function<void(LinkOptions&, Firmware&)>& change) {
    {
        std::lock_guard g(impl_->lock);
        change(impl_->core.options(), impl_->firmware);
    }
    impl_->wake();
}

LinkStats Emulator::stats() const {
    std::lock_guard g(impl_->lock);
    return impl_->core.stats();
}

// Returns a copy, because the thread may change the core's list once the lock is released.
std::vector<std::vector<uint8_t>> Emulator::received(uint8_t channel) const {
    std::lock_guard g(impl_->lock);
    const auto& kept = impl_->core.received(channel);
    return {kept.begin(), kept.end()};
}

uint32_t Emulator::connections() const {
    std::lock_guard g(impl_->lock);
    return impl_->connections;
}

// The condition is tested under the lock, so it must use the statistics it is given and not call
// stats(). It is tested again whenever the thread finishes a pass; on timeout the result of a last
// test is returned.
bool Emulator::waitUntil(const std::function<bool(const LinkStats&)>& done,
                         uint32_t timeoutMs) const {
    std::unique_lock g(impl_->lock);
    return impl_->changed.wait_for(g, std::chrono::milliseconds(timeoutMs),
                                   [&] { return done(impl_->core.stats()); });
}

}  // namespace vci
