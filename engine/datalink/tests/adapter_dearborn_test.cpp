// The Dearborn DPA driver over the DPA library stand-in (outside/dpa): the connect with its
// version table and PC baud, cached transmit mailboxes and long messages through the buffer
// memory, receive mailboxes for the filters, and the adapter-run transport of row 1.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "adapter_fixture.h"
#include "adapters/hal.h"
#include "datalink/wnx_status.h"
#include "delivery_gate.h"
#include "dpa/control.h"
#include "testsupport/outside_library.h"

namespace datalink::tests {
namespace {

using Bytes = std::vector<uint8_t>;

// Drives the Dearborn adapter through the hal functions and checks, from the far side, what
// reached the DPA library. Dpa binds the library's control entry points, which set its version
// string, script failures, complete transmissions and inject messages. A test connects, opens
// clients, then sends or listens; sent data is read back through dpa.transmit, while injected data
// comes back through onDearbornReceive into DearbornReceived. The fixture records the handles, so
// that TearDown releases receivers, clients and adapter while dpa, received and completions still
// exist. Timing runs on the fixture's clock, which a Participant holds still where a step must not
// race a timer.
struct Dpa : testsupport::OutsideLibrary {
    Dpa() : testsupport::OutsideLibrary("dpam07.dll") {
        bind(reset, "dpaReset");
        bind(setAnswer, "dpaSetAnswer");
        bind(calls, "dpaCalls");
        bind(port, "dpaPort");
        bind(baud, "dpaBaud");
        bind(transmitCount, "dpaTransmitCount");
        bind(transmit, "dpaTransmit");
        bind(bufferLoads, "dpaBufferLoads");
        bind(transmitMailBoxes, "dpaTransmitMailBoxes");
        bind(receiveMailBoxes, "dpaReceiveMailBoxes");
        bind(receiveMailBox, "dpaReceiveMailBox");
        bind(complete, "dpaComplete");
        bind(receive, "dpaReceive");
        reset("Dearborn,6.2,3.1,9.2");
    }
    // The returned count may exceed the array, so it is clamped to the 16 entries read. Each
    // length is narrowed to a byte, which holds only up to 255, the size of a full load in the
    // 600-byte test.
    Bytes loads() {
        int32_t n[16] = {};
        const int32_t count = bufferLoads(n, 16);
        return Bytes(n, n + std::min(count, 16));
    }
    decltype(&dpaReset) reset;
    decltype(&dpaSetAnswer) setAnswer;
    decltype(&dpaCalls) calls;
    decltype(&dpaPort) port;
    decltype(&dpaBaud) baud;
    decltype(&dpaTransmitCount) transmitCount;
    decltype(&dpaTransmit) transmit;
    decltype(&dpaBufferLoads) bufferLoads;
    decltype(&dpaTransmitMailBoxes) transmitMailBoxes;
    decltype(&dpaReceiveMailBoxes) receiveMailBoxes;
    decltype(&dpaReceiveMailBox) receiveMailBox;
    decltype(&dpaComplete) complete;
    decltype(&dpaReceive) receive;
};

struct DearbornReceived {
    std::mutex mutex;
    std::vector<Bytes> frames;  // status, the four address bytes, then the data
};

// Reads four address bytes whatever the protocol, so a stored frame is 5 + length bytes long. The
// bytes are copied before the lock is taken, and the lock covers only the append.
void onDearbornReceive(void* userData, int32_t status, uint32_t, const uint8_t* address,
                       const uint8_t* data, uint16_t length) {
    auto* r = static_cast<DearbornReceived*>(userData);
    Bytes b{uint8_t(status), address[0], address[1], address[2], address[3]};
    b.insert(b.end(), data, data + length);
    std::lock_guard lock(r->mutex);
    r->frames.push_back(std::move(b));
}

class AdapterDearborn : public AdapterFixture {
  protected:
    void SetUp() override {
        // With flag 1 the connect checks the version; the version cases below show 8.0 refused
        // with it and accepted without it.
        options.optionFlags = 1;
        AdapterFixture::SetUp();
    }
    wnxStatus connect(int32_t type = kAdapterDearborn, int32_t pcPort = 3, int32_t pcBaud = 2) {
        options.dlaType = type;
        return halConnect(type, pcPort, 0, 0, pcBaud, 0, &options, &adapter, &info);
    }
    // A refused open leaves c null, so clients holds only handles that must be closed, and its
    // indexes count successful opens.
    wnxStatus open(int32_t protocol = WNX_J1939_11, int32_t baud = 5) {
        HalClient* c = nullptr;
        const wnxStatus r = halOpenClient(adapter, nullptr, nullptr, 0, baud, protocol, &c);
        if (c) clients.push_back(c);
        return r;
    }
    // Without `first` the filter is all zeros. The checks are EXPECT because a gtest ASSERT cannot
    // be used in a function that returns a value. The receiver is enabled here, so a test that
    // wants an idle one disables it afterwards.
    HalReceiver* listen(HalClient* client, int32_t kind, const uint8_t* first = nullptr) {
        const uint8_t none[10] = {};
        HalReceiver* r = nullptr;
        HalCreationRecord creation{0, 0, 0};
        EXPECT_EQ(halCreateReceiver(client, &received, onDearbornReceive, kind,
                                    first ? first : none, none, &creation, &r),
                  0);
        EXPECT_EQ(creation.mode, 2);
        halEnableReceiver(r);
        receivers.push_back(r);
        return r;
    }
    // The id's own memory is passed as the address, so on a little-endian machine 0x18EF0080 goes
    // down as 80 00 EF 18. Token and sent flag tell how the outcome arrives: sent 1 with token 0
    // means at once, a nonzero token means later through completions.
    wnxStatus send(HalClient* client, uint32_t id, const Bytes& data, HalToken* pending = nullptr,
                   uint16_t* sentFlag = nullptr) {
        HalToken token = 0;
        uint16_t sent = 0;
        const wnxStatus r = halSend(client, &completions, Completions::record,
                                    reinterpret_cast<const uint8_t*>(&id), data.data(),
                                    uint16_t(data.size()), 0, 0, &token, &sent);
        if (pending) *pending = token;
        if (sentFlag) *sentFlag = sent;
        return r;
    }
    // Sends and lets the adapter complete it, the clock standing in between.
    wnxStatus sendAndComplete(HalClient* client, uint32_t id, const Bytes& data) {
        testing::ClockDriver::Participant hold(clock);
        const wnxStatus r = send(client, id, data);
        // A refused send, kBusy for example, completes nothing, so a caller may repeat this in
        // waitFor until the adapter is free.
        if (r == 0) dpa.complete();
        return r;
    }
    std::vector<Bytes> frames() {
        std::lock_guard lock(received.mutex);
        return received.frames;
    }

    Dpa dpa;
    DearbornReceived received;
    Completions completions;
};

TEST_F(AdapterDearborn, ConnectChecksTheVersionTableAndThePcBaud) {
    ASSERT_EQ(connect(), 0);
    DpaPortRecord port{};
    ASSERT_EQ(dpa.port(&port), 0);
    // PC port 3 reaches the library as 2, and PC baud 2 as baud code 5.
    EXPECT_EQ(port.port, 2);
    EXPECT_EQ(port.baudCode, 5);
    EXPECT_STREQ(info.driverId, "6.2");
    EXPECT_STREQ(info.hardwareId, "3.1");
    EXPECT_STREQ(info.firmwareId, "9.2");
    EXPECT_STREQ(info.versionText1, "7,6");
    ASSERT_EQ(halGetInfo(adapter, &info), 0);
    EXPECT_STREQ(info.versionText1, "4");
    // The exchange clears the member before the disconnect, so that neither the next connect nor
    // TearDown meets the old handle.
    halDisconnect(std::exchange(adapter, nullptr));

    // The rows vary one condition at a time. The first three show that the version check depends
    // on the flag; the last three show that PC baud 4 needs both firmware 9.2 and the value 2 in
    // the name field, while baud 3 is refused even then.
    struct Case {
        const char* version;
        uint32_t optionFlags;
        uintptr_t bits;  // the options' name field
        int32_t pcBaud;
        wnxStatus status;
    } const cases[] = {
        {"Dearborn,8.0,3.1,9.2", 1, 0, 2, wnx::kHardwareIncompatible},
        {"Dearborn,x7.0,3.1,9.2", 1, 0, 2, wnx::kHardwareIncompatible},
        {"Dearborn,8.0,3.1,9.2", 0, 0, 2, 0},
        {"Dearborn,7.1,3.0,9.1", 1, 2, 4, wnx::kInvalidBaud},  // firmware below 9.2
        {"Dearborn,7.1,3.0,9.2", 1, 2, 3, wnx::kInvalidBaud},
        {"Dearborn,7.1,3.0,9.2", 1, 2, 4, 0},
    };
    for (const Case& c : cases) {
        dpa.reset(c.version);
        options.optionFlags = c.optionFlags;
        // The field carries a small number here, not the address of a string.
        options.name = reinterpret_cast<const char*>(c.bits);
        EXPECT_EQ(connect(kAdapterDearborn, 3, c.pcBaud), c.status) << c.version;
        // A refusal comes after the link was set up, so the connect must give it back: exactly one
        // restore, counted afresh since the reset of this row.
        if (c.status != 0) {
            EXPECT_EQ(dpa.calls("RestoreCommLink"), 1) << c.version;
        }
        if (adapter) halDisconnect(std::exchange(adapter, nullptr));
    }
    // The last one changed the PC baud, and its disconnect set it back.
    DpaBaudRecord baud{};
    ASSERT_EQ(dpa.baud(&baud), 0);
    EXPECT_EQ(baud.values[0], 2);
    EXPECT_EQ(baud.values[1], 5);
    EXPECT_EQ(dpa.calls("SetBaudRate"), 2);

    dpa.reset("Dearborn,6.2,3.1,9.2");
    // Answers 4 to the next three calls. The connect tries three times and then reports the port
    // as invalid, so a smaller count would let it succeed.
    dpa.setAnswer("InitCommLink", 4, 3);
    EXPECT_EQ(connect(), wnx::kInvalidComPort);
    EXPECT_EQ(dpa.calls("InitCommLink"), 3);
}

TEST_F(AdapterDearborn, ShortFramesReuseOneMailboxPerHeaderAndLongOnesGoThroughTheBuffer) {
    ASSERT_EQ(connect(), 0);
    ASSERT_EQ(open(), 0);
    ASSERT_EQ(open(), 0);
    EXPECT_EQ(open(9), wnx::kInvalidLinkProtocol);
    uint16_t sent = 0;
    HalToken pending = 1;
    {
        // With the clock held, the first transmission is still under way when the second client
        // tries, which makes kBusy certain.
        testing::ClockDriver::Participant hold(clock);
        ASSERT_EQ(send(clients[0], 0x18EF0080, {1, 2, 3}, &pending, &sent), 0);
        EXPECT_EQ(sent, 1);
        EXPECT_EQ(pending, 0u);
        // One transmission per adapter: the other client waits.
        EXPECT_EQ(send(clients[1], 0x18EF0081, {4}), wnx::kBusy);
        dpa.complete();
    }
    // The adapter may still be busy just after the completion, hence the repeated attempts.
    clock.waitFor([&] { return sendAndComplete(clients[0], 0x18EF0080, {5, 6}) == 0; });
    EXPECT_EQ(dpa.transmitMailBoxes(), 1);
    uint32_t id = 0;
    uint8_t mode = 0, reused = 0, data[700];
    // Transmissions count from zero and the refused send is not among them: 0 is {1, 2, 3}, 1 is
    // {5, 6}, 2 the 100 bytes and 3 the 600 bytes.
    ASSERT_EQ(dpa.transmit(1, &id, &mode, &reused, data, sizeof data), 2);
    EXPECT_EQ(id, 0x18EF0080u);
    EXPECT_EQ(reused, 1);
    EXPECT_EQ(dpa.calls("UpdateTransmitMailBox"), 1);

    Bytes message(600);
    // The pattern repeats after 256 bytes but a load carries 255, so the three loads start with 0,
    // 255 and 254, and a swapped or repeated one would show in the comparison.
    for (size_t i = 0; i < message.size(); ++i) message[i] = uint8_t(i);
    clock.waitFor([&] { return sendAndComplete(clients[1], 0x18EF0081, Bytes(100, 7)) == 0; });
    clock.waitFor([&] { return sendAndComplete(clients[1], 0x18EF0081, message) == 0; });
    // 100 bytes fit in one load; 600 are split into 255 + 255 + 90.
    EXPECT_EQ(dpa.loads(), (Bytes{100, 255, 255, 90}));
    ASSERT_EQ(dpa.transmit(3, &id, &mode, &reused, data, sizeof data), 600);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(Bytes(data, data + 600), message);
    // Four sends succeeded but only the two long ones report through the callback; the short
    // frames were already reported as sent on return.
    clock.waitFor([&] { return completions.count() == 2; });
    EXPECT_EQ(completions.statuses(), (std::vector<int32_t>{0, 0}));
}

TEST_F(AdapterDearborn, ASilentAdapterFailsTheTransmissionAfterItsTimer) {
    ASSERT_EQ(connect(), 0);
    ASSERT_EQ(open(WNX_J1708), 0);
    HalToken pending = 0;
    uint64_t start = 0;
    {
        testing::ClockDriver::Participant hold(clock);
        ASSERT_EQ(send(clients[0], 0x8006, {0x80, 1, 2}, &pending), 0);
        // Read while the clock is held, so the start cannot be later than the moment the timer
        // began to run.
        start = clock.now();
    }
    EXPECT_NE(pending, 0u);
    clock.waitFor([&] { return completions.count() == 1; });
    EXPECT_GE(clock.now() - start, 10000u);
    EXPECT_EQ(completions.statuses(), std::vector<int32_t>{wnx::kTransmitFailed});
}

TEST_F(AdapterDearborn, ReceiveMailboxesCarryTheFiltersAndDeliverShortAndLongMessages) {
    ASSERT_EQ(connect(), 0);
    ASSERT_EQ(open(), 0);
    const uint8_t nodes[10] = {0x00, 0xF9};  // from 0x00 to 0xF9
    listen(clients[0], 1, nodes);
    listen(clients[0], 1, nodes);  // shares the first one's mailbox
    ASSERT_EQ(dpa.receiveMailBoxes(), 1);
    uint32_t id = 0, mask = 0;
    uint8_t mode = 9;
    ASSERT_EQ(dpa.receiveMailBox(0, &id, &mask, &mode), 0);
    // The identifier is 0xEF, then the destination 0xF9, then the source 0x00. The mask leaves out
    // the bits above these 24, so the priority in 0x18EFF900 does not matter.
    EXPECT_EQ(id, 0xEFF900u);
    EXPECT_EQ(mask, 0xFFFFFFu);
    EXPECT_EQ(mode, 0);

    const uint8_t bytes[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    dpa.receive(0x18EFF900, 0xF9, bytes, 3, 0);
    // One injected frame is delivered to both receivers although they share a mailbox, and it has
    // arrived when the call returns. The 8-byte frame below brings the total to 4.
    EXPECT_EQ(frames().size(), 2u);
    EXPECT_EQ(frames()[0], (Bytes{0, 0x00, 0xF9, 0xEF, 0x18, 1, 2, 3}));
    dpa.receive(0x18EFF900, 0xF9, bytes, 8, 0);
    EXPECT_EQ(frames().size(), 4u);

    // J1708: one mailbox per client, MIDs 6 and 7 for kind 1; the first data byte comes apart.
    ASSERT_EQ(open(WNX_J1708), 0);
    listen(clients[1], 1);
    listen(clients[1], 0);
    EXPECT_EQ(dpa.receiveMailBoxes(), 2);
    const uint8_t j1708[4] = {0x07, 0xAA, 0xBB, 0xCC};  // MID, first byte, stored bytes
    dpa.receive(0, 0, j1708, 4, 0);
    // MID 7 passes kind 1 and also the open kind 0, which adds two to the four frames before; the
    // J1939 receivers get nothing.
    ASSERT_EQ(frames().size(), 6u);
    // The MID sits in the second address byte, and the first data byte 0xAA is joined again in
    // front of the stored 0xBB and 0xCC.
    EXPECT_EQ(frames()[5], (Bytes{0, 0, 0x07, 0, 0, 0xAA, 0xBB, 0xCC}));
}

TEST_F(AdapterDearborn, WithoutRoomForAFilterACatchAllStandsInAndCatchAllsServingNobodyGo) {
    const uint8_t nodes[10] = {0x00, 0xF9};
    const uint8_t bytes[3] = {1, 2, 3};
    for (const bool otherEnabled : {false, true}) {
        SCOPED_TRACE(otherEnabled ? "the other client receives" : "the other client is idle");
        dpa.reset("Dearborn,6.2,3.1,9.2");
        ASSERT_EQ(connect(), 0);
        ASSERT_EQ(open(), 0);
        HalReceiver* other = listen(clients[0], 0);  // a catch-all
        if (!otherEnabled) halDisableReceiver(other);
        ASSERT_EQ(open(), 0);
        dpa.setAnswer("LoadMailBox", 1, 1);  // the adapter refuses the next mailbox
        listen(clients[1], 1, nodes);

        // An enabled catch-all of the other client must stay, which makes two mailboxes. An idle
        // one is unloaded, which leaves only the one loaded for clients[1].
        const int32_t boxes = otherEnabled ? 2 : 1;
        EXPECT_EQ(dpa.calls("UnloadMailBox"), otherEnabled ? 0 : 1);
        ASSERT_EQ(dpa.receiveMailBoxes(), boxes);
        uint32_t id = 1, mask = 1;
        uint8_t mode = 9;
        ASSERT_EQ(dpa.receiveMailBox(boxes - 1, &id, &mask, &mode), 0);
        // Identifier and mask of zero let every frame through, so the node filter has to be
        // applied after reception.
        EXPECT_EQ(id, 0u);
        EXPECT_EQ(mask, 0u);
        dpa.receive(0x18EFF900, 0xF9, bytes, 3, 0);
        // Two catch-alls match the frame, yet each enabled receiver gets it once.
        EXPECT_EQ(frames().size(), otherEnabled ? 2u : 1u);

        // The idle client's receiver loads its catch-all again when it is enabled.
        if (!otherEnabled) {
            halEnableReceiver(other);
            EXPECT_EQ(dpa.receiveMailBoxes(), 2);
        }
        // The handles go before the next round resets the library, and the recorded frames are
        // cleared because `received` outlives the round.
        releaseHandles();
        std::lock_guard lock(received.mutex);
        received.frames.clear();
    }
}

TEST_F(AdapterDearborn, AnAdapterRunningTheTransportReassemblesIntoItsBuffer) {
    options.linkProtocol = WNX_J1939_11;
    ASSERT_EQ(connect(kAdapterDearbornBts), 0);
    ASSERT_EQ(open(), 0);
    halCapabilities capabilities{};
    halGetCapabilities(clients[0], &capabilities);
    EXPECT_EQ(capabilities.adapterTxTransport, 1);
    EXPECT_EQ(capabilities.ctsPacketLimit, 2);
    const uint8_t nodes[10] = {0x00, 0xF9};
    listen(clients[0], 1, nodes);
    // From firmware 9.2: a transport mailbox of mode 4 and one of mode 2, then the frames'.
    ASSERT_EQ(dpa.receiveMailBoxes(), 3);
    std::vector<uint8_t> modes;
    for (int32_t i = 0; i < 3; ++i) {
        uint32_t id = 0, mask = 0;
        uint8_t mode = 0;
        dpa.receiveMailBox(i, &id, &mask, &mode);
        modes.push_back(mode);
    }
    EXPECT_EQ(modes, (std::vector<uint8_t>{4, 2, 0}));

    Bytes message(100);
    for (size_t i = 0; i < message.size(); ++i) message[i] = uint8_t(i + 1);
    dpa.setAnswer("ReadDPABuffer", 5, 2);  // two failures on a chunk are retried
    dpa.receive(0x18EFF900, 0xF9, message.data(), uint16_t(message.size()), 0);
    // Unlike the short frames, this message is read out of the buffer in chunks with retries, so
    // the test waits for it instead of expecting it on return.
    clock.waitFor([&] { return !frames().empty(); });
    ASSERT_EQ(frames().size(), 1u);
    Bytes expected{0, 0x00, 0xF9, 0xEF, 0x18};
    expected.insert(expected.end(), message.begin(), message.end());
    EXPECT_EQ(frames()[0], expected);
    EXPECT_EQ(dpa.calls("ReadDPABuffer"), 4);  // 64 + 36, the first after two failures
}

// The DPA library's thread calls a receiver while the mailbox above it switches or destroys
// it, for a frame and for a J1708 message.
TEST_F(AdapterDearborn, AReceiverSwitchedOrDestroyedDuringACall) {
    ASSERT_EQ(connect(), 0);
    for (const int32_t protocol : {WNX_J1939_11, WNX_J1708}) {
        SCOPED_TRACE(protocol);
        ASSERT_EQ(open(protocol), 0);
        // Clients of earlier rounds stay open until TearDown, so the one just opened is the last.
        HalClient* client = clients.back();
        checkCallsUnderWay(clock, client, [&] {
            const uint8_t bytes[3] = {0x11, 0x22, 0x33};
            // The same call serves both protocols: the J1939 client sees three data bytes, the
            // J1708 client MID 0x11 followed by the data 0x22 and 0x33.
            dpa.receive(0x18EFF900, 0xF9, bytes, 3, 0);
        });
    }
}

}  // namespace
}  // namespace datalink::tests
