// The emulator serving a PC over loopback TCP and over a pseudo-terminal, in process and as
// the program kavo_vci_emulator. The PC side here is raw bytes, so the box is checked
// independently of the device libraries that use it.
#include "vci/emulator.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pc_bytes.h"
#include "testsupport/child_process.h"
#include "testsupport/temp_folder.h"

namespace {

using Bytes = std::vector<uint8_t>;
using vci::tests::kSync;
// The answer while alternateSyncAnswer is off. The TCP test below switches it on and so expects
// other bytes.
const Bytes kSyncAnswer{0xF5, 0xF4, 0xF3, 0xF2, 0xF1, 0xF0};
using vci::tests::kVersionCommand;

// Reads exactly n bytes within 5 s of real time; fewer when the peer closed or went silent.
Bytes readBytes(int fd, size_t n, int waitMs = 5000) {
    Bytes got;
    // The deadline is fixed once, so bytes trickling in cannot stretch the wait beyond waitMs in
    // total.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (got.size() < n) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        // The remaining time is checked before the call because poll takes a negative timeout as
        // "wait forever".
        if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) break;
        uint8_t buffer[512];
        // The read is capped at what is still missing, so later bytes stay queued for the next
        // call. A test can thus read the 6-byte sync answer first and the frame behind it
        // separately.
        const ssize_t r = ::read(fd, buffer, std::min(sizeof buffer, n - got.size()));
        // Zero is the end of the stream and -1 an error. Both end the loop, and the caller sees
        // them as a result shorter than n.
        if (r <= 0) break;
        got.insert(got.end(), buffer, buffer + r);
    }
    return got;
}

// A partial write counts as a failure too. ASSERT_EQ returns only from this helper, so the calling
// test goes on after a failed write.
void writeBytes(int fd, const Bytes& b) {
    ASSERT_EQ(::write(fd, b.data(), b.size()), ssize_t(b.size()));
}

// Returns -1 when the connection fails, for instance when it is refused. Otherwise the caller owns
// the descriptor and has to close it.
int connectTo(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Gives the first line without its line feed, or an empty string when the file cannot be opened.
// Callers can therefore poll for a file that is not there yet.
std::string fileText(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::string s;
    std::getline(in, s);
    return s;
}

// Walks through the life of the TCP side in order: bound, listening, serving one PC, replacing it
// by a second one, and closing that one from the box's side.
TEST(Emulator, ServesOnePcAtATimeOverLoopbackTcp) {
    vci::EmulatorOptions options;
    options.link.alternateSyncAnswer = true;
    vci::Emulator box(options);
    const uint16_t port = box.bindTcp();
    ASSERT_NE(port, 0);
    EXPECT_EQ(connectTo(port), -1);  // bound, not listening: refused
    ASSERT_TRUE(box.listen());

    const int first = connectTo(port);
    ASSERT_GE(first, 0);
    writeBytes(first, kSync);
    EXPECT_EQ(readBytes(first, 6), (Bytes{0xF3, 0xF2, 0xF1, 0xF0, 0x33, 0x66}));
    writeBytes(first, kVersionCommand);
    // Twelve bytes are a 6-byte header, the 4-byte telegram and the 2-byte TCP trailer. The
    // trailer is the sum of the telegram bytes, low byte first: 0 + 0 + 0x02 + 0x10 = 0x0012.
    EXPECT_EQ(readBytes(first, 12),
              (Bytes{0x00, 0xFF, 0x01, 0x00, 0x04, 0x00, 0, 0, 2, 0x10, 0x12, 0x00}));

    const int second = connectTo(port);
    ASSERT_GE(second, 0);
    EXPECT_TRUE(readBytes(first, 1).empty());  // replaced: the first one is closed
    // The new connection begins with a sync of its own; the one sent by the first PC does not
    // carry over into this test's sequence.
    writeBytes(second, kSync);
    EXPECT_EQ(readBytes(second, 6).size(), 6u);
    // The replaced connection stays in the count, while the attempt refused before listen() is not
    // in it.
    EXPECT_EQ(box.connections(), 2u);
    box.closePeer();
    EXPECT_TRUE(readBytes(second, 1).empty());
    ::close(first);
    ::close(second);
}

// The PC side opens the terminal through the symbolic link, and the carrier state is read from a
// file beside it, named like the link with ".carrier" appended.
TEST(Emulator, ServesAPseudoTerminalWithAScriptedCarrier) {
    const testsupport::TempFolder dir("vci");
    vci::EmulatorOptions options;
    options.link.dialect = vci::Dialect::bluetooth;
    vci::Emulator box(options);
    const std::string terminal = box.servePty();
    ASSERT_FALSE(terminal.empty());
    const auto link = dir / "dev" / "COM3";
    ASSERT_TRUE(box.linkPty(link));
    EXPECT_EQ(std::filesystem::read_symlink(link), terminal);
    EXPECT_EQ(fileText(dir / "dev" / "COM3.carrier"), "1");

    // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
    const int fd = ::open(link.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    writeBytes(fd, kSync);
    EXPECT_EQ(readBytes(fd, 6), kSyncAnswer);
    writeBytes(fd, kVersionCommand);
    // Only ten bytes here: the bluetooth dialect has no trailer behind the telegram.
    EXPECT_EQ(readBytes(fd, 10), (Bytes{0x00, 0xFF, 0x01, 0x00, 0x04, 0x00, 0, 0, 2, 0x10}));

    box.setCarrier(false);
    EXPECT_EQ(fileText(dir / "dev" / "COM3.carrier"), "0");
    writeBytes(fd, kSync);
    // This read is expected to run out, so it waits 100 ms instead of the default 5 s.
    EXPECT_TRUE(readBytes(fd, 6, 100).empty());  // no carrier: nothing comes back
    box.setCarrier(true);
    writeBytes(fd, kSync);
    EXPECT_EQ(readBytes(fd, 6), kSyncAnswer);
    // Three sync sequences were written, but the one sent without a carrier is not counted.
    EXPECT_EQ(box.stats().syncTelegrams, 2u);
    ::close(fd);
}

// The program, started with its output on a pipe; its first line says where it serves.
class EmulatorProgram {
  public:
    // process_ must stay declared before line_: members are initialised in the order of
    // declaration, and line_ is read from the running process.
    explicit EmulatorProgram(std::vector<std::string> args)
        : process_(withProgram(std::move(args)), {.captureOutput = true, .environment = {}}),
          line_(process_.readLine()) {}
    const std::string& line() const { return line_; }
    void signal(int s) const { process_.signal(s); }
    int stop() { return process_.stop(SIGTERM); }

  private:
    // Puts the program's path in front of the arguments. It is static because it runs while the
    // members are still being initialised.
    static std::vector<std::string> withProgram(std::vector<std::string> args) {
        args.insert(args.begin(), testsupport::buildProgram("kavo_vci_emulator").string());
        return args;
    }
    testsupport::ChildProcess process_;
    std::string line_;
};

TEST(EmulatorProgram, ServesTcpAndPseudoTerminalUntilTerminated) {
    // Port 0 lets the system pick a free port, which the test then learns from the program's first
    // line.
    EmulatorProgram tcp({"--tcp", "0", "--trace-interval", "5", "--serial", "99"});
    ASSERT_EQ(tcp.line().rfind("tcp 127.0.0.1 ", 0), 0u) << tcp.line();
    const int fd = connectTo(uint16_t(std::stoi(tcp.line().substr(14))));
    ASSERT_GE(fd, 0);
    writeBytes(fd, kSync);
    EXPECT_EQ(readBytes(fd, 6), kSyncAnswer);
    // No command was sent, so what follows the sync answer comes from the trace interval. Only the
    // 6-byte header is read, and its third byte names the channel.
    const Bytes item = readBytes(fd, 6);  // a trace item frame on channel 1
    ASSERT_EQ(item.size(), 6u);
    EXPECT_EQ(item[2], 0x02);
    ::close(fd);
    EXPECT_EQ(tcp.stop(), 0);

    const testsupport::TempFolder dir("vci");
    const auto link = dir / "COM9";
    EmulatorProgram pty({"--pty", "--link", link.string(), "--carrier", "off"});
    ASSERT_EQ(pty.line(), "pty " + link.string());
    EXPECT_EQ(fileText(dir / "COM9.carrier"), "0");
    pty.signal(SIGUSR2);
    // The program handles the signal in its own time, so the file is polled up to 500 times with 2
    // ms pauses, about one second.
    for (int i = 0; i < 500 && fileText(dir / "COM9.carrier") != "1"; ++i) ::usleep(2000);
    EXPECT_EQ(fileText(dir / "COM9.carrier"), "1");
    EXPECT_EQ(pty.stop(), 0);
    // symlink_status looks at the link itself. A plain exists(link) would follow it and also
    // report false for a link left dangling.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));

    // The two ways of serving exclude each other: given both, the program ends without a first
    // line.
    EmulatorProgram wrong({"--tcp", "0", "--pty"});
    EXPECT_TRUE(wrong.line().empty());
}

}  // namespace
