// Narwel over loopback TCP to the interface emulator: open, synchronisation, telegrams on
// channels 0-2, the link errors after a peer close, faults of the box, the system-mode switch,
// the echo check, and the refused-connect timing on a manual clock.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "link_fixture.h"
#include "testsupport/clock_scope.h"
#include "win/error.h"
#include "win/icmp.h"

namespace layers_test {
namespace {

using layers::link::kBadHeader;
using layers::link::kQueueOverflow;
using layers::link::kTelegramFailed;
using layers::link::Pinger;
using layers::link::TablePinger;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kSendNow = layers::kWriteHeader | layers::kWriteSend;

vci::EmulatorOptions tcpBox(uint32_t traceIntervalMs = 0) {
    vci::EmulatorOptions o;
    o.link.dialect = vci::Dialect::tcp;
    o.link.traceIntervalMs = traceIntervalMs;
    return o;
}

using NarwelLinkTest = LinkLayerTest;

TEST_F(NarwelLinkTest, OpensSynchronisesAndRoundTripsTelegramsOnChannels0To2) {
    vci::EmulatorOptions options = tcpBox(5);
    options.script.ecu.push_back({{0x22, 0xF1, 0x90}, {0x62, 0xF1, 0x90, 0x41}});
    vci::Emulator box(options);
    const uint16_t port = box.serveTcp();
    ASSERT_NE(port, 0);
    layers::DeviceLayer& layer = makeNarwel(port, nullptr);
    ASSERT_EQ(layer.openKavoHw(0x170, "127.0.0.1"), kHandle);
    CallerEvents events(3);
    ASSERT_EQ(layer.startCommunication(kHandle, &events.set), 1);
    EXPECT_EQ(box.stats().syncTelegrams, 1u);

    // Channel 0: a command in two parts behind one header, then an ECU exchange BUSY..READY.
    const uint8_t part1[1] = {0x0A};
    const uint8_t part2[1] = {0x00};
    ASSERT_EQ(layer.writeData(kHandle, 0, 2, part1, 1, layers::kWriteHeader), 1);
    ASSERT_EQ(layer.writeData(kHandle, 0, 2, part2, 1, layers::kWriteSend), 1);
    EXPECT_EQ(readChannel(kHandle, events, 0, 4), (Bytes{0x00, 0x00, 0x02, 0x10}));
    EXPECT_EQ(command(kHandle, events, {0x04, 0x00, 0, 0, 0, 0x22, 0xF1, 0x90}, 2),
              (Bytes{0x00, 0x00}));
    EXPECT_EQ(command(kHandle, events, {0x07, 0x00}, 2), (Bytes{0x01, 0x00}));
    EXPECT_EQ(command(kHandle, events, {0x07, 0x00}, 6),
              (Bytes{0x02, 0x00, 0x62, 0xF1, 0x90, 0x41}));

    // Channel 1: the box's trace items, numbered from 1.
    const Bytes trace = readChannel(kHandle, events, 1, 12);
    ASSERT_GE(trace.size(), 12u);
    EXPECT_EQ(trace[0], 240);
    EXPECT_EQ(trace[2], 1);

    // Channel 2 both ways.
    const uint8_t system[2] = {0x55, 0x01};
    ASSERT_EQ(layer.writeData(kHandle, 2, 2, system, 2, kSendNow), 1);
    box.send(2, {0x31, 0x32, 0x33});
    EXPECT_EQ(readChannel(kHandle, events, 2, 3), (Bytes{0x31, 0x32, 0x33}));
    EXPECT_EQ(box.received(2).back(), (Bytes{0x55, 0x01}));
    EXPECT_TRUE(traceText(layers::narwelProfile()).find("     +>SYNCResponse received\n") !=
                std::string::npos);
}

TEST_F(NarwelLinkTest, APeerCloseBreaksTheLinkWith1003BetweenFramesAnd1002WithinOne) {
    for (const bool midFrame : {false, true}) {
        SCOPED_TRACE(midFrame ? "mid-frame" : "between frames");
        vci::Emulator box(tcpBox());
        layers::DeviceLayer& layer = makeNarwel(box.serveTcp(), nullptr);
        ASSERT_EQ(layer.openKavoHw(0x170, "127.0.0.1"), kHandle);
        CallerEvents events(3);
        ASSERT_EQ(layer.startCommunication(kHandle, &events.set), 1);
        layers::link::LinkConnection* link = linkOf(kHandle);
        ASSERT_NE(link, nullptr);
        if (midFrame) {
            box.cutNextFrame();
            const uint8_t version[2] = {0x0A, 0x00};
            ASSERT_EQ(layer.writeData(kHandle, 0, 2, version, 2, kSendNow), 1);
        } else {
            box.closePeer();
        }
        ASSERT_TRUE(eventually([&] { return link->linkBroken(); }));
        EXPECT_EQ(link->linkError(), midFrame ? kTelegramFailed : kBadHeader);
        uint8_t buffer[16];
        EXPECT_EQ(layer.readData(kHandle, 0, buffer, sizeof buffer), -1);
        EXPECT_EQ(layer.writeData(kHandle, 0, 1, buffer, 1, kSendNow), -1);
        EXPECT_EQ(linkOf(kHandle), link);  // Narwel keeps it for CloseKAVO ...
        layer.closeKavo(kHandle);
        EXPECT_EQ(linkOf(kHandle), nullptr);  // ... which drops it at once
        layer_.reset();
    }
}

TEST_F(NarwelLinkTest, TheSecondSyncAnswerCountsAndAnUnansweredSyncIsSentThreeTimes) {
    struct Case {
        bool alternateAnswer;
        uint32_t dropped;
        int32_t started;
        uint32_t telegrams;
    };
    const Case cases[] = {{true, 0, 1, 1}, {false, 2, 1, 3}, {false, 3, 0, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dropped);
        testsupport::ManualClockScope clock;
        vci::EmulatorOptions options = tcpBox();
        options.link.alternateSyncAnswer = c.alternateAnswer;
        options.link.faults.dropSyncAnswers = c.dropped;
        vci::Emulator box(options);
        layers::DeviceLayer& layer = makeNarwel(box.serveTcp(), nullptr);
        ASSERT_EQ(layer.openKavoHw(0x170, "127.0.0.1"), kHandle);
        CallerEvents events(1);
        int32_t started = -1;
        std::thread starter([&] { started = layer.startCommunication(kHandle, &events.set); });
        // Each unanswered telegram waits out SYNC_RESPONSE_TIMEOUT on the clock.
        for (uint32_t i = 1; i <= c.dropped; ++i) {
            EXPECT_TRUE(box.waitUntil([&](const vci::LinkStats& s) { return s.syncTelegrams == i; },
                                      kWaitMs));
            clock.advance(5000);
        }
        starter.join();
        EXPECT_EQ(started, c.started);
        EXPECT_EQ(box.stats().syncTelegrams, c.telegrams);
        EXPECT_EQ(linkOf(kHandle)->receiving(), c.started == 1);
        const std::string trace = traceText(layers::narwelProfile());
        EXPECT_EQ(count(trace, "---> SendSyncTele timeout\n"), c.dropped);
        EXPECT_EQ(count(trace, "<--- SendSyncTele = 0x" + std::to_string(c.started) + "\n"), 1u);
        layer_.reset();
        std::filesystem::remove(libDir_ / "narwel.dmp");
    }
}

TEST_F(NarwelLinkTest, AFrameWithABadComplementBreaksTheLinkWith1003) {
    vci::EmulatorOptions options = tcpBox();
    options.link.faults.badComplementFrame = 0;
    vci::Emulator box(options);
    layers::DeviceLayer& layer = makeNarwel(box.serveTcp(), nullptr);
    ASSERT_EQ(layer.openKavoHw(0x170, "127.0.0.1"), kHandle);
    CallerEvents events(1);
    ASSERT_EQ(layer.startCommunication(kHandle, &events.set), 1);
    EXPECT_TRUE(command(kHandle, events, {0x0A, 0x00}, 4).empty());
    EXPECT_EQ(linkOf(kHandle)->linkError(), kBadHeader);
    EXPECT_NE(traceText(layers::narwelProfile())
                  .find("     +>COM_ERROR (Invalid Header) - Channel 1 - Sequence 0\n"),
              std::string::npos);
}

TEST_F(NarwelLinkTest, AFloodedTraceChannelDropsAndMarksWhileAFloodedTelegramChannelBreaks) {
    vci::Emulator box(tcpBox());
    layers::DeviceLayer& layer = makeNarwel(box.serveTcp(), nullptr);
    ASSERT_EQ(layer.openKavoHw(0x170, "127.0.0.1"), kHandle);
    CallerEvents events(3);
    ASSERT_EQ(layer.startCommunication(kHandle, &events.set), 1);

    box.flood(1, 70000);  // 17 frames of 4096 bytes and one of 368: the last two do not fit
    // The answer comes behind the flood, so the flood has been taken in when it arrives, and
    // channel 0 still works.
    EXPECT_EQ(command(kHandle, events, {0x0A, 0x00}, 4).size(), 4u);
    EXPECT_EQ(readChannel(kHandle, events, 1, 65536).size(), 65536u);
    // Once there is room again, the next trace telegram comes behind an overrun item.
    box.send(1, {0xC1, 0xC2});
    EXPECT_EQ(readChannel(kHandle, events, 1, 8), (Bytes{2, 0, 0, 0, 0, 0, 0xC1, 0xC2}));
    EXPECT_FALSE(linkOf(kHandle)->linkBroken());

    box.flood(0, 70000);
    ASSERT_TRUE(eventually([&] { return linkOf(kHandle)->linkBroken(); }));
    EXPECT_EQ(linkOf(kHandle)->linkError(), kQueueOverflow);
    uint8_t buffer[16];
    EXPECT_EQ(layer.readData(kHandle, 0, buffer, sizeof buffer), -1);
}

TEST_F(NarwelLinkTest, SystemModeAndKavoSyncRestartAndResynchroniseTheLink) {
    vci::Emulator box(tcpBox());
    layers::DeviceLayer& layer =
        makeNarwel(box.serveTcp(), nullptr, "SYNC_AFTER_ENTER_SYSMODE_PAUSE=5\n");
    ASSERT_EQ(layer.openKavoHw(0x170, "127.0.0.1"), kHandle);
    CallerEvents events(1);
    ASSERT_EQ(layer.startCommunication(kHandle, &events.set), 1);
    const layers::ControlCommandRecord sysmode{layers::ENTER_SYSMODE, 0};
    const layers::ControlCommandRecord sync{layers::KAVO_SYNC, 0};
    EXPECT_EQ(layer.controlCommand(kHandle, &sysmode), 1);
    EXPECT_TRUE(
        box.waitUntil([](const vci::LinkStats& s) { return s.systemModeRequests == 1; }, kWaitMs));
    EXPECT_EQ(layer.controlCommand(kHandle, &sync), 1);
    EXPECT_EQ(box.stats().syncTelegrams, 3u);
    EXPECT_EQ(linkOf(kHandle)->sequence(), 0);
    EXPECT_EQ(command(kHandle, events, {0x0A, 0x00}, 4).size(), 4u);
    EXPECT_EQ(layer.stopCommunication(kHandle), 1);
    EXPECT_FALSE(linkOf(kHandle)->receiving());
}

TEST_F(NarwelLinkTest, AnAddressWithoutEchoIsNeverConnectedTo) {
    vci::Emulator box(tcpBox());
    auto pinger = std::make_shared<TablePinger>(Pinger::kNoEcho);
    layers::DeviceLayer& layer = makeNarwel(box.serveTcp(), pinger);
    EXPECT_EQ(layer.openKavoHw(0x170, "127.0.0.1"), 0);
    EXPECT_EQ(pinger->echoes(), 3u);
    EXPECT_EQ(box.connections(), 0u);
    EXPECT_EQ(count(traceText(layers::narwelProfile()),
                    "<--- ConnectTCPSocket leaving with ping wsaError 0x274d\n"),
              3u);
}

// What the child of the echo test below found, as its exit code.
enum SilentLoopback : int {
    kAllAsExpected = 0,
    kNoNamespace = 10,     // no network namespace of its own (needs root)
    kNoSetting = 11,       // its loopback could not be brought up or told to be silent
    kSilentAnswered = 12,  // the silent loopback counted as answered
    kNotAnswered = 13,     // the answering loopback was refused
    kSocketAfterAll = 14,  // without CAP_NET_RAW an echo was still tried
};

bool writeSetting(const char* path, const char* value) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = ::write(fd, value, std::strlen(value)) == ssize_t(std::strlen(value));
    ::close(fd);
    return written;
}

// In a network namespace of its own, which nothing outside it reaches: loopback told to ignore
// echoes is refused, then answers; without CAP_NET_RAW (and with the namespace's
// ping_group_range at its default, "1 0") no ICMP socket opens and the pinger says so.
int silentLoopbackChild() {
    if (::unshare(CLONE_NEWNET) != 0) return kNoNamespace;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq lo{};
    std::strncpy(lo.ifr_name, "lo", IFNAMSIZ - 1);
    const bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &lo) == 0 &&
                    (lo.ifr_flags |= IFF_UP, ::ioctl(fd, SIOCSIFFLAGS, &lo) == 0);
    if (fd >= 0) ::close(fd);
    const char* ignoreEchoes = "/proc/sys/net/ipv4/icmp_echo_ignore_all";
    if (!up || !writeSetting(ignoreEchoes, "1")) return kNoSetting;
    const uint32_t loopback = ::inet_addr("127.0.0.1");
    auto ownPinger = layers::link::defaultPinger();
    if (ownPinger->echo(loopback, 300) != Pinger::kNoEcho) return kSilentAnswered;
    if (!writeSetting(ignoreEchoes, "0")) return kNoSetting;
    if (ownPinger->echo(loopback, 5000) != 0) return kNotAnswered;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[2]{};
    if (::syscall(SYS_capget, &header, caps) != 0) return kNoSetting;
    for (auto& c : caps) c.effective &= ~CAP_TO_MASK(CAP_NET_RAW);
    for (auto& c : caps) c.permitted &= ~CAP_TO_MASK(CAP_NET_RAW);
    if (::syscall(SYS_capset, &header, caps) != 0) return kNoSetting;
    if (ownPinger->echo(loopback, 300) != Pinger::kNoIcmp) return kSocketAfterAll;
    return kAllAsExpected;
}

// The library's own pinger sends a real echo where an ICMP socket opens: loopback answers; in a
// network of the test's own, a loopback that ignores echoes is refused.
TEST(IcmpPinger, TheLibrarysPingerEchoesOnTheNetwork) {
    auto ownPinger = layers::link::defaultPinger();
    // The broadcast address: the send is refused, nothing goes out.
    EXPECT_NE(ownPinger->echo(0xFFFFFFFFu, 1000), 0);
    if (!win::icmpAvailable()) {
        EXPECT_EQ(ownPinger->echo(::inet_addr("127.0.0.1"), 1000), Pinger::kNoIcmp);
        GTEST_SKIP() << "no ICMP socket opens for this process";
    }
    EXPECT_EQ(ownPinger->echo(::inet_addr("127.0.0.1"), 5000), 0);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(silentLoopbackChild());
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    const int found = WEXITSTATUS(status);
    if (found == kNoNamespace || found == kNoSetting)
        GTEST_SKIP() << "no network namespace of its own with a silent loopback: " << found;
    EXPECT_EQ(found, kAllAsExpected);
}

// The ICMP pinger on a made-up network: what it asks for, and which answers count.
TEST(IcmpPinger, OnlyOneReplyWithTheSameDataCountsAsAnswered) {
    using layers::link::IcmpFunctions;
    using layers::link::IcmpPinger;
    struct Case {
        const char* what;
        bool available;
        std::optional<uint32_t> count;  // nothing: no handle opens
        std::vector<win::IcmpEchoReply> replies;
        int32_t result;
        uint32_t lastError;  // 0: not looked at
    };
    const Bytes echoed(32, 0x45);
    const win::IcmpEchoReply answered{0x0100007F, win::IP_SUCCESS, 1, echoed};
    const Case cases[] = {
        {"answered", true, 1, {answered}, 0, 0},
        {"answered with status 11000", true, 1, {{0x0100007F, 11000, 1, echoed}}, 0, 0},
        {"host unreachable", true, 1, {{0x0100007F, 11003, 1, echoed}}, 11003, 0},
        {"no ICMP", false, 1, {answered}, Pinger::kNoIcmp, win::ERROR_FILE_NOT_FOUND},
        {"no handle", true, std::nullopt, {}, Pinger::kNoIcmp, 0},
        {"no reply", true, 0, {}, Pinger::kNoEcho, 0},
        {"two replies", true, 2, {answered, answered}, Pinger::kNoEcho, 0},
        {"other data", true, 1, {{0x0100007F, 0, 1, Bytes(32, 0x46)}}, Pinger::kNoEcho,
         win::ERROR_UNEXP_NET_ERR},
        {"data cut", true, 1, {{0x0100007F, 0, 1, Bytes(31, 0x45)}}, Pinger::kNoEcho,
         win::ERROR_UNEXP_NET_ERR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t asked = 0;
        IcmpFunctions network;
        network.available = [&] { return c.available; };
        network.echo = [&](uint32_t destination, std::span<const uint8_t> data,
                           const win::IcmpRequestOptions& options, uint32_t timeoutMs,
                           std::vector<win::IcmpEchoReply>& replies) {
            ++asked;
            EXPECT_EQ(0x0100007Fu, destination);
            EXPECT_EQ(echoed, Bytes(data.begin(), data.end()));
            EXPECT_EQ(128, options.ttl);
            EXPECT_EQ(0, options.tos);
            EXPECT_EQ(0, options.flags) << "fragmentation allowed";
            EXPECT_EQ(1000u, timeoutMs);
            replies = c.replies;
            return c.count;
        };
        win::setLastError(0);
        IcmpPinger pinger(network);
        EXPECT_EQ(c.result, pinger.echo(0x0100007F, 1000));
        EXPECT_EQ(c.available ? 1u : 0u, asked);
        if (c.lastError) {
            EXPECT_EQ(c.lastError, win::lastError());
        }
    }
}

// Where no ICMP socket opens, no echo can be sent: a LAN interface is connected to without
// one, each attempt writing why.
TEST_F(NarwelLinkTest, WithoutAnIcmpSocketTheConnectDecides) {
    using layers::link::IcmpFunctions;
    IcmpFunctions noSocket;  // the ICMP functions are there, no handle opens
    noSocket.available = [] { return true; };
    noSocket.echo = [](uint32_t, std::span<const uint8_t>, const win::IcmpRequestOptions&, uint32_t,
                       std::vector<win::IcmpEchoReply>&) { return std::optional<uint32_t>(); };
    IcmpFunctions none;  // no ICMP at all
    none.available = [] { return false; };
    const std::string withoutPing =
        "     ConnectTCPSocket without ping: no ICMP socket opens on this host\n";
    for (const IcmpFunctions& host : {noSocket, none}) {
        SCOPED_TRACE(host.echo ? "no handle opens" : "no ICMP");
        vci::EmulatorOptions options = tcpBox();
        options.script.version = {0x02, 0x31};
        vci::Emulator box(options);
        layers::DeviceLayer& layer =
            makeNarwel(box.serveTcp(), std::make_shared<layers::link::IcmpPinger>(host));
        const size_t before = count(traceText(layers::narwelProfile()), withoutPing);
        ASSERT_EQ(layer.openKavoHw(0x170, "127.0.0.1"), kHandle);
        CallerEvents events(1);
        ASSERT_EQ(layer.startCommunication(kHandle, &events.set), 1);
        EXPECT_EQ(command(kHandle, events, {0x0A, 0x00}, 4), (Bytes{0x00, 0x00, 0x02, 0x31}));
        EXPECT_EQ(box.connections(), 1u);
        EXPECT_EQ(count(traceText(layers::narwelProfile()), withoutPing), before + 1);
        layer.closeKavo(kHandle);

        // What a name that does not resolve becomes names no interface.
        EXPECT_EQ(layer.openKavoHw(0x170, "255.255.255.255"), 0);
        EXPECT_EQ(box.connections(), 1u);
        layer_.reset();
    }
}

// An address that does not answer the echo is refused after the three echoes, without a
// connect.
TEST_F(NarwelLinkTest, TheLibrarysPingerRefusesASilentAddressBeforeConnecting) {
    vci::Emulator box(tcpBox());
    uint32_t echoes = 0;
    layers::link::IcmpFunctions silent;
    silent.available = [] { return true; };
    silent.echo = [&](uint32_t, std::span<const uint8_t>, const win::IcmpRequestOptions&,
                      uint32_t, std::vector<win::IcmpEchoReply>& replies) {
        ++echoes;
        replies.clear();
        return std::optional<uint32_t>(0);
    };
    layers::DeviceLayer& layer =
        makeNarwel(box.serveTcp(), std::make_shared<layers::link::IcmpPinger>(silent));
    EXPECT_EQ(layer.openKavoHw(0x170, "127.0.0.1"), 0);
    EXPECT_EQ(echoes, 3u);
    EXPECT_EQ(box.connections(), 0u);
}

TEST(RefusedConnectRetry, RepeatsUntilMoreThanTheTimeoutHasPassed) {
    layers::link::RefusedConnectRetry retry(3000);
    retry.begin(500);
    struct Case {
        uint64_t now;
        bool again;
    };
    for (const Case& c : {Case{500, true}, Case{2500, true}, Case{3500, true}, Case{3501, false}}) {
        SCOPED_TRACE(c.now);
        const auto pause = retry.onRefused(c.now);
        EXPECT_EQ(pause.has_value(), c.again);
        if (pause) {
            EXPECT_EQ(*pause, 100u);
        }
    }
    EXPECT_EQ(retry.elapsed(3501), 3001u);
}

TEST_F(NarwelLinkTest, RefusedConnectsAreRepeatedFor3000MsOnTheClock) {
    struct Case {
        int64_t listenAt;  // clock ms when the box starts to listen, -1 never
        int32_t handle;
        uint64_t clockAfter;
        size_t timeoutLines;
    };
    // Each attempt: refused at 0, 100, ..., 3100 ms; three attempts.
    const Case cases[] = {{-1, 0, 3 * 3100, 3}, {2000, kHandle, 2000, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.listenAt);
        testsupport::ClockScope<SleepAdvancesClock> clock;
        vci::Emulator box(tcpBox());
        const uint16_t port = box.bindTcp();  // bound, not listening: connects are refused
        ASSERT_NE(port, 0);
        bool listening = false;
        clock.onSleep = [&](uint64_t now) {
            if (c.listenAt >= 0 && !listening && now >= uint64_t(c.listenAt))
                listening = box.listen();
        };
        layers::DeviceLayer& layer = makeNarwel(port, nullptr);
        EXPECT_EQ(layer.openKavoHw(0x170, "127.0.0.1"), c.handle);
        EXPECT_EQ(clock.monotonicMs(), c.clockAfter);
        EXPECT_EQ(count(traceText(layers::narwelProfile()),
                        "<--- ConnectTCPSocket leaving with error after timeout of 3100ms\n"),
                  c.timeoutLines);
        layer_.reset();
        std::filesystem::remove(libDir_ / "narwel.dmp");
    }
}

}  // namespace
}  // namespace layers_test
