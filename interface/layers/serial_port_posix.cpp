// Serial ports over termios. A pseudo-terminal stands in for a port in tests and the demo; it
// has no modem lines, so its carrier comes from the carrier file beside its link.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>

#include "layers/link_protocol.h"
#include "layers/serial_port.h"
#include "win/install_root.h"

namespace layers::serial {

// Port 3 becomes dev/COM3 below the install root.
std::filesystem::path serialDevicePath(int32_t portNumber) {
    return win::installRoot() / "dev" / ("COM" + std::to_string(portNumber));
}

std::filesystem::path carrierFilePath(const std::filesystem::path& device) {
    std::filesystem::path p = device;
    p += ".carrier";
    return p;
}

namespace {

using SteadyClock = std::chrono::steady_clock;

// Any rate not listed falls back to 115200, so the port may run at another speed than asked for;
// getState then shows the real one.
speed_t speedOf(uint32_t baud) {
    switch (baud) {
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 230400:
            return B230400;
        default:
            return B115200;
    }
}

// Returns 0 for a speed outside the list. Passed back through setState, that 0 becomes 115200.
uint32_t baudOf(speed_t speed) {
    switch (speed) {
        case B9600:
            return 9600;
        case B19200:
            return 19200;
        case B38400:
            return 38400;
        case B57600:
            return 57600;
        case B115200:
            return 115200;
        case B230400:
            return 230400;
        default:
            return 0;
    }
}

// Unix98 pseudo-terminal slaves have the majors 136..143.
bool isPseudoTerminal(int fd) {
    // A failed fstat counts as "not a pseudo-terminal", and modemStatus then asks the driver for
    // the lines.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    const unsigned m = major(st.st_rdev);
    return m >= 136 && m <= 143;
}

// Owns the descriptor from construction to destruction. Failing calls leave errno in lastError_,
// and a later success does not reset it, so it is meaningful only right after a failure.
class TermiosPort final : public SerialPort {
  public:
    TermiosPort(int fd, std::filesystem::path link) : fd_(fd), link_(std::move(link)) {
        pty_ = isPseudoTerminal(fd);
    }
    ~TermiosPort() override { ::close(fd_); }

    bool getState(PortState& state) override {
        termios t{};
        if (::tcgetattr(fd_, &t) != 0) return fail();
        state.baudRate = baudOf(::cfgetospeed(&t));
        state.byteSize = (t.c_cflag & CSIZE) == CS7 ? 7 : (t.c_cflag & CSIZE) == CS6 ? 6 : 8;
        state.parity = !(t.c_cflag & PARENB)  ? Parity::none
                       : (t.c_cflag & PARODD) ? Parity::odd
                                              : Parity::even;
        state.stopBits = (t.c_cflag & CSTOPB) ? StopBits::two : StopBits::one;
        state.ctsFlow = (t.c_cflag & CRTSCTS) != 0;
        state.xonXoffOut = (t.c_iflag & IXON) != 0;
        state.xonXoffIn = (t.c_iflag & IXOFF) != 0;
        return true;
    }

    bool setState(const PortState& state) override {
        termios t{};
        // The present attributes are the starting point. cfmakeraw has to run before the fields
        // are set, because it clears parity and IXON and forces 8 data bits.
        if (::tcgetattr(fd_, &t) != 0) return fail();
        ::cfmakeraw(&t);
        ::cfsetispeed(&t, speedOf(state.baudRate));
        ::cfsetospeed(&t, speedOf(state.baudRate));
        // cfmakeraw does not touch odd parity, stop bits or CTS flow control, so values from an
        // earlier call are removed here before the new ones are set.
        t.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
        t.c_cflag |= state.byteSize == 7 ? CS7 : CS8;
        if (state.parity != Parity::none) t.c_cflag |= PARENB;
        if (state.parity == Parity::odd) t.c_cflag |= PARODD;
        if (state.stopBits == StopBits::two) t.c_cflag |= CSTOPB;
        if (state.ctsFlow) t.c_cflag |= CRTSCTS;
        // The carrier is watched through the modem status, so it must not hang up the line.
        t.c_cflag |= CLOCAL | CREAD;
        if (state.xonXoffOut) t.c_iflag |= IXON;
        if (state.xonXoffIn) t.c_iflag |= IXOFF;
        // With both at 0 the driver returns at once with whatever it has. All waiting is done by
        // poll in read(), which can then keep to its own deadline.
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        if (::tcsetattr(fd_, TCSANOW, &t) != 0) return fail();
        return true;
    }

    // Only stored here; read and write work out their deadlines from these values on each call.
    bool setTimeouts(const PortTimeouts& timeouts) override {
        timeouts_ = timeouts;
        return true;
    }

    // The kernel keeps its own queues; nothing to size.
    bool setupQueues(uint32_t, uint32_t) override { return true; }

    bool modemStatus(uint32_t& status) override {
        status = 0;
        if (pty_) {
            // The CTS and DSR bits follow the carrier here, so code that waits for them also works
            // on a pseudo-terminal. Ring is not reported.
            if (carrierOfPseudoTerminal()) status |= kCarrierOn | kCtsOn | kDsrOn;
            return true;
        }
        int lines = 0;
        if (::ioctl(fd_, TIOCMGET, &lines) != 0) return fail();
        if (lines & TIOCM_CD) status |= kCarrierOn;
        if (lines & TIOCM_CTS) status |= kCtsOn;
        if (lines & TIOCM_DSR) status |= kDsrOn;
        if (lines & TIOCM_RNG) status |= kRingOn;
        return true;
    }

    // Gathers up to n bytes until one deadline for the whole call, not one per byte. With
    // multiplier 2, constant 50 and n = 10 it waits at most about 70 ms. A time-out returns the
    // bytes so far, possibly 0; -1 means failure.
    int32_t read(uint8_t* into, size_t n) override {
        // Without any read time-out the platform waits for all bytes; the wait is cut into
        // slices here so the receive loop keeps seeing its stop flag.
        uint32_t totalMs = timeouts_.readMultiplier * uint32_t(n) + timeouts_.readConstant;
        if (totalMs == 0) totalMs = link::kReceivePollSlice;
        const auto deadline = SteadyClock::now() + std::chrono::milliseconds(totalMs);
        size_t got = 0;
        while (got < n) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - SteadyClock::now());
            pollfd p{fd_, POLLIN, 0};
            // A negative time-out would make poll wait without limit, so it is raised to 0. A
            // passed deadline thus still collects bytes that are already there.
            const int ready = ::poll(&p, 1, int(std::max<int64_t>(left.count(), 0)));
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) return failRead();
            if (ready == 0) break;
            const ssize_t r = ::read(fd_, into + got, n - got);
            if (r > 0) {
                got += size_t(r);
            } else if (r < 0 && (errno == EAGAIN || errno == EINTR)) {
                continue;
            } else {
                // 0 or EIO: the other side of a pseudo-terminal went away.
                if (got > 0) break;
                // Reached only with nothing collected. Bytes that came in before the loss are
                // returned first, and the failure shows on the next call.
                return failRead();
            }
        }
        return int32_t(got);
    }

    // Returns the number of bytes accepted, which is short of n after a time-out. An error returns
    // -1 even when part of the data has already gone out, so the caller cannot tell how much was
    // sent.
    int32_t write(const uint8_t* bytes, size_t n) override {
        const uint32_t totalMs = timeouts_.writeMultiplier * uint32_t(n) + timeouts_.writeConstant;
        const auto deadline = SteadyClock::now() + std::chrono::milliseconds(totalMs);
        size_t done = 0;
        while (done < n) {
            const ssize_t w = ::write(fd_, bytes + done, n - done);
            if (w > 0) {
                done += size_t(w);
                continue;
            }
            // A full output queue (EAGAIN), an interruption or a write of 0 bytes is no error; the
            // loop waits for room and tries again.
            if (w < 0 && errno != EAGAIN && errno != EINTR) {
                lastError_ = errno;
                return -1;
            }
            // Unlike read(), a total of 0 means no limit here: poll gets -1 and the call blocks
            // until the port takes data. With multiplier 1, constant 100 and 20 bytes the limit is
            // 120 ms.
            int waitMs = -1;
            if (totalMs != 0) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - SteadyClock::now());
                if (left.count() <= 0) break;
                waitMs = int(left.count());
            }
            pollfd p{fd_, POLLOUT, 0};
            ::poll(&p, 1, waitMs);
        }
        return int32_t(done);
    }

    // Discards both directions: input not yet read and output not yet transmitted.
    bool purge() override { return ::tcflush(fd_, TCIOFLUSH) == 0 || fail(); }

    int32_t lastError() const override { return lastError_; }

  private:
    bool fail() {
        lastError_ = errno;
        return false;
    }
    int32_t failRead() {
        lastError_ = errno;
        return -1;
    }
    // The first non-blank character of the carrier file decides, and only '1' means carrier. If
    // the file is absent or blank, the carrier counts as present until poll reports a hang-up,
    // that is, until the other side has closed.
    bool carrierOfPseudoTerminal() {
        std::ifstream in(carrierFilePath(link_));
        char c = 0;
        if (in >> c) return c == '1';
        pollfd p{fd_, POLLIN, 0};
        return !(::poll(&p, 1, 0) > 0 && (p.revents & POLLHUP));
    }

    const int fd_;
    // The path as opened, not the device it resolves to, because the carrier file is named after
    // the link.
    const std::filesystem::path link_;
    bool pty_ = false;
    PortTimeouts timeouts_;
    int32_t lastError_ = 0;
};

class SystemSerialPorts final : public SerialPortOpener {
  public:
    std::unique_ptr<SerialPort> open(int32_t portNumber) override {
        if (portNumber < 0) return nullptr;
        const std::filesystem::path link = serialDevicePath(portNumber);
        // O_NONBLOCK keeps open from waiting for a carrier and lets read and write run into EAGAIN
        // instead of blocking. O_NOCTTY stops the port from becoming the controlling terminal.
        const int fd = ::open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return nullptr;
        // Not shared: a second opener of the same port is refused.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !::isatty(fd)) {
            ::close(fd);
            return nullptr;
        }
        // The port object takes over the descriptor, and with it the lock, which ends when the
        // destructor closes it.
        return std::make_unique<TermiosPort>(fd, link);
    }
};

}  // namespace

std::shared_ptr<SerialPortOpener> systemSerialPorts() {
    return std::make_shared<SystemSerialPorts>();
}

}  // namespace layers::serial
