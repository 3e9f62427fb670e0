// Glimmet: the port-opening passes on a scripted port (on a clock where pauses take no real
// time), and the link over the emulator's pseudo-terminal: open, synchronisation, telegrams on
// channels 0-2, carrier-less passes, carrier loss.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "link_fixture.h"
#include "testsupport/clock_scope.h"

namespace layers_test {
namespace {

using layers::link::kCarrierLost;
using Bytes = std::vector<uint8_t>;
namespace serial = layers::serial;

constexpr int32_t kPort = 7;

// What one opening of the scripted port does.
struct Opening {
    bool opens = true;
    uint32_t takesMs = 0;
    bool carrier = true;
    bool modemReadable = true;
    bool stateReadable = true;
};

class ScriptedPort final : public serial::SerialPort {
  public:
    explicit ScriptedPort(Opening o) : o_(o) {}
    bool getState(serial::PortState&) override { return o_.stateReadable; }
    bool setState(const serial::PortState& s) override {
        return s.baudRate == 115200 && s.byteSize == 8 && s.ctsFlow && !s.dsrFlow;
    }
    bool setTimeouts(const serial::PortTimeouts&) override { return true; }
    bool setupQueues(uint32_t, uint32_t) override { return true; }
    bool modemStatus(uint32_t& status) override {
        status = o_.carrier ? uint32_t(serial::kCarrierOn) : 0u;
        return o_.modemReadable;
    }
    int32_t read(uint8_t*, size_t) override { return 0; }
    int32_t write(const uint8_t*, size_t n) override { return int32_t(n); }
    bool purge() override { return true; }
    int32_t lastError() const override { return 0; }

  private:
    Opening o_;
};

class ScriptedPorts final : public serial::SerialPortOpener {
  public:
    ScriptedPorts(SleepAdvancesClock& clock, std::deque<Opening> script)
        : clock_(clock), script_(std::move(script)) {}
    std::unique_ptr<serial::SerialPort> open(int32_t port) override {
        ++opens;
        lastPort = port;
        const Opening o = script_.size() > 1 ? script_.front() : script_.back();
        if (script_.size() > 1) script_.pop_front();
        clock_.advance(o.takesMs);
        return o.opens ? std::make_unique<ScriptedPort>(o) : nullptr;
    }
    int opens = 0;
    int32_t lastPort = -2;

  private:
    SleepAdvancesClock& clock_;
    std::deque<Opening> script_;
};

using GlimmetLinkTest = LinkLayerTest;

TEST_F(GlimmetLinkTest, OpeningPassesCountFailedOpeningsAndMissingCarriers) {
    struct Case {
        const char* name;
        std::deque<Opening> script;
        bool opened;
        int opens;
        uint64_t clockAfter;  // the pauses of BLUECON's defaults, added up
        std::vector<std::pair<std::string, size_t>> lines;
    };
    const Opening noCarrier{true, 0, false};
    const Opening slow{true, 6000};
    const Opening fails{false};
    const Case cases[] = {
        {"carrier at once", {Opening{}}, true, 1, 1000 + 1000, {}},
        {"no carrier ever",
         {noCarrier},
         false,
         3,
         3 * (1000 + 4000),
         {{"Glimmet.dll: GetCommModemStatus -> Fehler   \n", 3},
          {"Glimmet.dll: try it again !\n", 3},
          {"BlueConnection::OpenConn Error -> GetCommModemStatus Timeout \n", 1}}},
        {"carrier on the second pass", {noCarrier, Opening{}}, true, 2, 5000 + 2000, {}},
        {"opens in 6 s",
         {slow},
         false,
         3,
         3 * 6000 + 2 * 5000,
         {{"Glimmet.dll: OpenConn ->CreateFailed Time: 6000\n", 3},
          {"Glimmet.dll: LoopCount >3\n", 1}}},
        {"two failed openings, then fine", {fails, fails, Opening{}}, true, 3, 2 * 5000 + 2000, {}},
        {"modem status unreadable",
         {Opening{true, 0, true, false}},
         false,
         1,
         1000,
         {{"Glimmet.dll: GetModemState failed\n", 1}}},
        {"port state unreadable",
         {Opening{true, 0, true, true, false}},
         false,
         1,
         0,
         {{"Glimmet.dll: GetCommState liefer Error\n", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ClockScope<SleepAdvancesClock> clock;
        auto ports = std::make_shared<ScriptedPorts>(clock, c.script);
        makeLinkLayer(layers::glimmetProfile(),
                      std::make_shared<layers::link::BluetoothTransport>(ports), "");
        EXPECT_EQ(layer_->openKavoHw(0x160, "COM4"), c.opened ? kHandle : 0);
        EXPECT_EQ(ports->opens, c.opens);
        EXPECT_EQ(ports->lastPort, 4);
        EXPECT_EQ(clock.monotonicMs(), c.clockAfter);
        const std::string trace = traceText(layers::glimmetProfile());
        for (const auto& [line, n] : c.lines) EXPECT_EQ(count(trace, line), n) << line;
        layer_.reset();
        std::filesystem::remove(libDir_ / "glimmet.dmp");
    }
}

// The emulator on a pseudo-terminal linked as COM7, and pauses of a few ms. The limits that
// run on the system clock are set for a busy machine instead: an opening that takes longer
// than CONNECT_RETRY_TIMEOUT counts as failed (it pauses only after a failure), a
// synchronisation telegram unanswered within SYNC_RESPONSE_TIMEOUT is sent again, and the
// system-mode request must have left the port before the restart purges it: the kernel hands
// a pseudo-terminal's bytes across in a worker of its own, which a busy machine holds up for
// longer than a few ms (the purge then drops the request unsent, as on a real port).
class GlimmetPtyTest : public LinkLayerTest {
  protected:
    static constexpr const char* kQuickPort =
        "WAIT_BEFORE_GET_MODEM_STATUS=0\nWAIT_AFTER_GET_MODEM_STATUS=0\n"
        "WAIT_GET_MODEM_STATUS_ERROR=5\nCONNECT_RETRY_TIMEOUT=1000\n"
        "SYNC_RESPONSE_TIMEOUT=20000\nSYNC_AFTER_ENTER_SYSMODE_PAUSE=1000\n";

    void startBox(bool carrier, uint32_t traceIntervalMs = 0) {
        vci::EmulatorOptions o;
        o.link.dialect = vci::Dialect::bluetooth;
        o.link.traceIntervalMs = traceIntervalMs;
        o.carrier = carrier;
        box_ = std::make_unique<vci::Emulator>(o);
        ASSERT_FALSE(box_->servePty().empty());
        ASSERT_TRUE(box_->linkPty(serial::serialDevicePath(kPort)));
    }
    void TearDown() override {
        layer_.reset();
        box_.reset();
        LinkLayerTest::TearDown();
    }
    std::unique_ptr<vci::Emulator> box_;
};

TEST_F(GlimmetPtyTest, OpensSynchronisesAndRoundTripsTelegramsOnChannels0To2) {
    startBox(true, 5);
    layers::DeviceLayer& layer = makeGlimmet(kQuickPort);
    ASSERT_EQ(layer.openKavoHw(0x160, "COM7"), kHandle);
    EXPECT_EQ(layer.openKavoHw(0x160, "COM7"), 0);  // already open here
    CallerEvents events(3);
    ASSERT_EQ(layer.startCommunication(kHandle, &events.set), 1);

    EXPECT_EQ(command(kHandle, events, {0x0A, 0x00}, 4), (Bytes{0x00, 0x00, 0x02, 0x10}));
    const Bytes trace = readChannel(kHandle, events, 1, 12);
    ASSERT_GE(trace.size(), 12u);
    EXPECT_EQ(trace[0], 240);
    box_->send(2, {0x77});
    EXPECT_EQ(readChannel(kHandle, events, 2, 1), Bytes{0x77});

    const layers::ControlCommandRecord sysmode{layers::ENTER_SYSMODE, 0};
    EXPECT_EQ(layer.controlCommand(kHandle, &sysmode), 1);
    EXPECT_EQ(box_->stats().systemModeRequests, 1u);
    EXPECT_EQ(box_->stats().syncTelegrams, 2u);
    EXPECT_EQ(command(kHandle, events, {0x0A, 0x00}, 4).size(), 4u);
    EXPECT_EQ(linkOf(kHandle)->sequence(), 1);  // restarted by the answer, one telegram since
}

TEST_F(GlimmetPtyTest, ThreeCarrierlessPassesFailTheOpen) {
    startBox(false);
    layers::DeviceLayer& layer = makeGlimmet(kQuickPort);
    EXPECT_EQ(layer.openKavoHw(0x160, "COM7"), 0);
    EXPECT_EQ(count(traceText(layers::glimmetProfile()),
                    "Glimmet.dll: GetCommModemStatus -> Fehler   \n"),
              3u);
    EXPECT_EQ(layer.openKavoHw(0x160, "COM8"), 0);  // no such port
}

TEST_F(GlimmetPtyTest, CarrierLossBreaksTheLinkAndTheNextReadKillsTheHandle) {
    startBox(true);
    layers::DeviceLayer& layer = makeGlimmet(kQuickPort);
    ASSERT_EQ(layer.openKavoHw(0x160, "COM7"), kHandle);
    CallerEvents events(3);
    ASSERT_EQ(layer.startCommunication(kHandle, &events.set), 1);
    std::shared_ptr<layers::Connection> link = layer.manager().connectionOf(kHandle);

    box_->setCarrier(false);
    ASSERT_TRUE(eventually([&] { return link->linkBroken(); }));
    EXPECT_EQ(static_cast<layers::link::LinkConnection&>(*link).linkError(), kCarrierLost);
    uint8_t buffer[8];
    EXPECT_EQ(layer.readData(kHandle, 0, buffer, sizeof buffer), -1);
    EXPECT_EQ(layer.manager().connectionOf(kHandle), nullptr);   // dropped at once
    EXPECT_EQ(layer.writeData(kHandle, 0, 1, buffer, 1, 3), 0);  // the handle is dead
    EXPECT_NE(traceText(layers::glimmetProfile())
                  .find("Glimmet.dll: GetCommModemStatus -> Connection Lost\n"),
              std::string::npos);

    // With the carrier back the port can be opened again (once the old connection is gone).
    link.reset();
    box_->setCarrier(true);
    EXPECT_EQ(layer.openKavoHw(0x160, "COM7"), kHandle);
}

TEST_F(GlimmetPtyTest, LinkErrorsFollowWhereTheStreamBroke) {
    struct Case {
        const char* name;
        bool cut;        // the answer frame is cut, then the carrier drops
        bool badHeader;  // the answer frame has a wrong complement
        int32_t error;
    };
    const Case cases[] = {
        {"cut mid-frame", true, false, layers::link::kTelegramFailed},
        {"bad complement", false, true, layers::link::kBadHeader},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startBox(true);
        layers::DeviceLayer& layer = makeGlimmet(kQuickPort);
        ASSERT_EQ(layer.openKavoHw(0x160, "COM7"), kHandle);
        CallerEvents events(1);
        ASSERT_EQ(layer.startCommunication(kHandle, &events.set), 1);
        std::shared_ptr<layers::Connection> link = layer.manager().connectionOf(kHandle);
        if (c.cut) box_->cutNextFrame();
        if (c.badHeader)
            box_->update(
                [](vci::LinkOptions& o, vci::Firmware&) { o.faults.badComplementFrame = 0; });
        const uint8_t version[2] = {0x0A, 0x00};
        ASSERT_EQ(layer.writeData(kHandle, 0, 2, version, 2, 3), 1);
        ASSERT_TRUE(eventually([&] { return link->linkBroken(); }));
        EXPECT_EQ(static_cast<layers::link::LinkConnection&>(*link).linkError(), c.error);
        uint8_t buffer[8];
        EXPECT_EQ(layer.readData(kHandle, 0, buffer, sizeof buffer), -1);
        link.reset();
        layer_.reset();
        box_.reset();
    }
}

}  // namespace
}  // namespace layers_test
