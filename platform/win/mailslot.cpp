// Mailslots on AF_UNIX datagram sockets. The server owns its name through an flock on a
// companion ".lock" file, so a server that crashed leaves nothing that blocks the next one:
// its stale socket file is replaced. Received datagrams are moved into a queue of the server
// object, which is what lets info() count the waiting messages.
#include "win/mailslot.h"

#include "base/text.h"
#include "deadline.h"
#include "win/error.h"
#include "win/install_root.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace win {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLocalPrefix = "\\\\.\\mailslot\\";
// Limits the file name's length, since an escaped byte takes three characters.
constexpr size_t kMaxEscapedName = 80;

// A socket address for a path; a path too long for sun_path is reached through an open
// descriptor of its folder (/proc/self/fd/<n>/<file>).
class SocketAddress {
public:
    explicit SocketAddress(const fs::path& path) {
        std::memset(&addr_, 0, sizeof addr_);
        addr_.sun_family = AF_UNIX;
        std::string p = path.string();
        // Uses >= because the terminating NUL must fit in sun_path as well.
        if (p.size() >= sizeof addr_.sun_path) {
            dirFd_ = ::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            p = "/proc/self/fd/" + std::to_string(dirFd_) + "/" + path.filename().string();
        }
        // The shortened form must fit too. The second test catches a long path whose folder could
        // not be opened: dirFd_ is still -1 and p no longer equals the path.
        valid_ = p.size() < sizeof addr_.sun_path && (dirFd_ >= 0 || p == path.string());
        if (valid_) std::memcpy(addr_.sun_path, p.c_str(), p.size() + 1);
    }
    ~SocketAddress() {
        // The descriptor has to stay open as long as the address is in use, because the /proc path
        // leads through it.
        if (dirFd_ >= 0) ::close(dirFd_);
    }
    // A copy would close the same descriptor twice.
    SocketAddress(const SocketAddress&) = delete;
    SocketAddress& operator=(const SocketAddress&) = delete;

    bool valid() const { return valid_; }
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&addr_); }
    socklen_t size() const { return socklen_t(sizeof addr_); }

private:
    sockaddr_un addr_;
    int dirFd_ = -1;
    bool valid_ = false;
};

int datagramSocket() { return ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0); }

// Server and client work out the path in separate processes, so the hash must give the same result
// in each of them.
uint64_t fnv1a(std::string_view s) {
    uint64_t h = 0xcbf29ce484222325ull;
    // The cast keeps bytes from 0x80 up from being sign-extended before the xor.
    for (char c : s) h = (h ^ uint8_t(c)) * 0x100000001b3ull;
    return h;
}

}  // namespace

// Turns a slot name into the socket path that server and client must agree on. Lower-casing makes
// names match without regard to case, and "Foo Bar" ends in "mailslot.foo%20bar". A name without
// the local prefix, or with nothing after it, gives an empty path.
fs::path mailslotPath(std::string_view name) {
    if (name.size() <= kLocalPrefix.size() ||
        !base::ansiEqualNoCase(name.substr(0, kLocalPrefix.size()), kLocalPrefix))
        return {};
    std::string lowered = base::ansiLower(name.substr(kLocalPrefix.size()));
    std::string escaped;
    for (char c : lowered) {
        unsigned char u = uint8_t(c);
        if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || c == '-' || c == '_' || c == '.') {
            escaped.push_back(c);
        } else {
            char hex[4];
            // Separators are escaped, so "a\b" becomes "a%5Cb" and stays one file name. '%' is
            // escaped as well, which keeps different names from giving the same text.
            std::snprintf(hex, sizeof hex, "%%%02X", unsigned(u));
            escaped += hex;
        }
    }
    if (escaped.size() > kMaxEscapedName) {
        char hex[20];
        // '#' never appears in an escaped name, so a hashed name cannot equal a plain one.
        std::snprintf(hex, sizeof hex, "#%016llx", static_cast<unsigned long long>(fnv1a(lowered)));
        escaped = hex;
    }
    return runtimeDirectory() / ("mailslot." + escaped);
}

std::optional<MailslotServer> MailslotServer::create(std::string_view name,
                                                     uint32_t readTimeoutMs) {
    fs::path path = mailslotPath(name);
    if (path.empty()) {
        setLastError(ERROR_INVALID_NAME);
        return std::nullopt;
    }
    fs::path lockPath = path;
    lockPath += ".lock";
    // The lock comes before any change to the socket file: only its holder may remove or bind that
    // path.
    int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lockFd < 0) {
        setLastError(ERROR_ACCESS_DENIED);
        return std::nullopt;
    }
    // An flock belongs to the open file, so a second create for the same name fails even within
    // one process. LOCK_NB makes it fail at once instead of waiting.
    if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        ::close(lockFd);
        setLastError(ERROR_ALREADY_EXISTS);
        return std::nullopt;
    }
    ::unlink(path.c_str());  // left by a server that did not end cleanly
    int fd = datagramSocket();
    SocketAddress addr(path);
    // bind creates the socket file and fails if one exists, which is why the old file is removed
    // first.
    if (fd < 0 || !addr.valid() || ::bind(fd, addr.get(), addr.size()) != 0) {
        if (fd >= 0) ::close(fd);
        ::close(lockFd);
        setLastError(ERROR_ACCESS_DENIED);
        return std::nullopt;
    }
    return MailslotServer(fd, lockFd, std::move(path), readTimeoutMs);
}

MailslotServer::MailslotServer(int fd, int lockFd, fs::path path, uint32_t readTimeoutMs)
    : fd_(fd), path_(std::move(path)), readTimeoutMs_(readTimeoutMs), lockFd_(lockFd) {}

// The source is left with -1 in both descriptors, so its destructor neither unlinks the path nor
// releases the lock.
MailslotServer::MailslotServer(MailslotServer&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      readTimeoutMs_(other.readTimeoutMs_),
      lockFd_(std::exchange(other.lockFd_, -1)),
      queue_(std::move(other.queue_)) {}

MailslotServer& MailslotServer::operator=(MailslotServer&& other) noexcept {
    if (this != &other) {
        // Gives up the name held so far before taking over the other server's.
        close();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        readTimeoutMs_ = other.readTimeoutMs_;
        lockFd_ = std::exchange(other.lockFd_, -1);
        queue_ = std::move(other.queue_);
    }
    return *this;
}

MailslotServer::~MailslotServer() { close(); }

// The socket file is removed before the lock is released; in the other order a new server could
// bind in between and lose its file. The lock file itself stays, as removing it could let two
// servers lock different files of the same name. A second call does nothing, since the descriptors
// are -1.
void MailslotServer::close() {
    if (fd_ >= 0) {
        ::unlink(path_.c_str());  // still ours: the lock kept others from replacing it
        ::close(fd_);
    }
    if (lockFd_ >= 0) ::close(lockFd_);
    fd_ = lockFd_ = -1;
    queue_.clear();
}

void MailslotServer::drainSocket() {
    for (;;) {
        // Peeking with MSG_TRUNC and no buffer gives the full length of the next datagram without
        // taking it. A length of 0 is a valid empty message, so only a negative result ends the
        // loop.
        ssize_t size = ::recv(fd_, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
        if (size < 0) return;
        std::vector<uint8_t> message(static_cast<size_t>(size));
        // Sized to fit, this call takes the datagram off the socket.
        ssize_t got = ::recv(fd_, message.data(), message.size(), MSG_DONTWAIT);
        if (got < 0) return;
        message.resize(size_t(got));
        queue_.push_back(std::move(message));
    }
}

std::optional<std::vector<uint8_t>> MailslotServer::read() {
    if (fd_ < 0) {
        setLastError(ERROR_INVALID_HANDLE);
        return std::nullopt;
    }
    // Messages already waiting are collected before the deadline is looked at, so even a very
    // short timeout does not miss them.
    drainSocket();
    Deadline deadline(readTimeoutMs_);
    // The result of poll is not needed: after a message, a timed-out slice or a signal, the drain
    // and the loop condition decide what happens next.
    while (queue_.empty() && !deadline.expired()) {
        pollfd p{fd_, POLLIN, 0};
        ::poll(&p, 1, deadline.sliceMs());
        drainSocket();
    }
    if (queue_.empty()) {
        setLastError(ERROR_SEM_TIMEOUT);
        return std::nullopt;
    }
    // Each read hands out one whole message, in the order of arrival.
    std::vector<uint8_t> message = std::move(queue_.front());
    queue_.pop_front();
    return message;
}

MailslotInfo MailslotServer::info() {
    // On a closed server the drain fails at once and the queue is empty, so the count is 0. With
    // nothing queued, nextSize keeps its initial value.
    drainSocket();
    MailslotInfo i;
    i.readTimeoutMs = readTimeoutMs_;
    i.messageCount = uint32_t(queue_.size());
    if (!queue_.empty()) i.nextSize = uint32_t(queue_.front().size());
    return i;
}

// Succeeds only if a server is bound at that moment: connecting to a socket file left without one
// fails. The probe sends no data, so the server sees no message from it.
std::optional<MailslotClient> MailslotClient::open(std::string_view name) {
    fs::path path = mailslotPath(name);
    if (path.empty()) {
        setLastError(ERROR_BAD_PATHNAME);
        return std::nullopt;
    }
    int fd = datagramSocket();
    SocketAddress addr(path);
    // A connect probes for a server; writes address the path afresh each time.
    if (fd < 0 || !addr.valid() || ::connect(fd, addr.get(), addr.size()) != 0) {
        if (fd >= 0) ::close(fd);
        setLastError(ERROR_FILE_NOT_FOUND);
        return std::nullopt;
    }
    ::close(fd);
    // Writes use a new, unconnected socket, as a connected one would stay tied to the server it
    // probed and miss one restarted under the same name.
    fd = datagramSocket();
    if (fd < 0) {
        setLastError(ERROR_NOT_ENOUGH_MEMORY);
        return std::nullopt;
    }
    return MailslotClient(fd, std::move(path));
}

MailslotClient::MailslotClient(MailslotClient&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

MailslotClient& MailslotClient::operator=(MailslotClient&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

MailslotClient::~MailslotClient() {
    if (fd_ >= 0) ::close(fd_);
}

bool MailslotClient::write(std::span<const uint8_t> message) {
    if (fd_ < 0) {
        setLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    // Built for each write, so a long path opens its folder again and closes it on return.
    SocketAddress addr(path_);
    ssize_t sent = addr.valid() ? ::sendto(fd_, message.data(), message.size(),
                                           MSG_DONTWAIT | MSG_NOSIGNAL, addr.get(), addr.size())
                                : -1;
    // A datagram goes out whole or not at all. An empty message gives 0 here, which counts as
    // success.
    if (sent == ssize_t(message.size())) return true;
    switch (sent < 0 ? errno : 0) {
    // Either the socket file has no server behind it or the file is gone; callers see both as a
    // missing slot.
    case ECONNREFUSED:
    case ENOENT: setLastError(ERROR_FILE_NOT_FOUND); break;
    // MSG_DONTWAIT turns a full receive queue into this error instead of blocking until the server
    // reads.
    case EAGAIN: setLastError(ERROR_NOT_ENOUGH_MEMORY); break;
    case EMSGSIZE: setLastError(ERROR_INVALID_PARAMETER); break;
    default: setLastError(ERROR_WRITE_FAULT); break;
    }
    return false;
}

}  // namespace win
