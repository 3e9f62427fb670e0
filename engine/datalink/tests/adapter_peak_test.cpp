// The PEAK CAN adapter driver over the PEAK library stand-in (outside/canapi2): the net it
// finds or makes, the bit rate its clients set, the frames it reads per wake and writes, and
// how PEAK answers become statuses.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "adapter_fixture.h"
#include "adapters/hal.h"
#include "canapi2/control.h"
#include "datalink/wnx_status.h"
#include "testsupport/outside_library.h"
#include "win/debug_output.h"
#include "win/library.h"

namespace datalink::tests {
namespace {

// The stand-in's control surface, bound from the copy the driver loads.
struct PeakBus : testsupport::OutsideLibrary {
    PeakBus() : testsupport::OutsideLibrary("CanApi2.dll") {
        bind(reset, "canapiReset");
        bind(setHardware, "canapiSetHardware");
        bind(net, "canapiNet");
        bind(registerNetCount, "canapiRegisterNetCount");
        bind(inject, "canapiInject");
        bind(queued, "canapiQueued");
        bind(writtenCount, "canapiWrittenCount");
        bind(written, "canapiWritten");
        bind(setWriteAnswer, "canapiSetWriteAnswer");
        bind(controllerResets, "canapiControllerResets");
        reset();
    }
    decltype(&canapiReset) reset;
    decltype(&canapiSetHardware) setHardware;
    decltype(&canapiNet) net;
    decltype(&canapiRegisterNetCount) registerNetCount;
    decltype(&canapiInject) inject;
    decltype(&canapiQueued) queued;
    decltype(&canapiWrittenCount) writtenCount;
    decltype(&canapiWritten) written;
    decltype(&canapiSetWriteAnswer) setWriteAnswer;
    decltype(&canapiControllerResets) controllerResets;
};

struct PeakReceived {
    std::mutex mutex;
    std::vector<uint32_t> ids;
    std::atomic<uint32_t> count{0};
};

void onPeakReceive(void* userData, int32_t, uint32_t, const uint8_t* address, const uint8_t*,
                   uint16_t) {
    auto* r = static_cast<PeakReceived*>(userData);
    uint32_t id;
    std::memcpy(&id, address, 4);
    {
        std::lock_guard lock(r->mutex);
        r->ids.push_back(id);
    }
    ++r->count;
}

CanApiMessage extendedFrame(uint32_t id) {
    return CanApiMessage{id, 2, 8, {1, 2, 3, 4, 5, 6, 7, 8}};
}

class AdapterPeak : public AdapterFixture {
  protected:
    void SetUp() override {
        bus.setHardware(3, 1);
        bus.setHardware(5, 1);
        AdapterFixture::SetUp();
    }
    wnxStatus connect(const char* net) {
        options.name = net;
        return halConnect(kAdapterPeak, 1, 0, 0, 0, 0, &options, &adapter, &info);
    }
    wnxStatus open(int32_t baud, int32_t protocol = WNX_J1939_11) {
        HalClient* c = nullptr;
        const wnxStatus r = halOpenClient(adapter, nullptr, nullptr, 0, baud, protocol, &c);
        if (c) clients.push_back(c);
        return r;
    }
    void listen(HalClient* client) {
        HalReceiver* r = nullptr;
        const uint8_t filter[10] = {};
        HalCreationRecord creation{};
        ASSERT_EQ(
            halCreateReceiver(client, &received, onPeakReceive, 0, filter, filter, &creation, &r),
            0);
        halEnableReceiver(r);
        receivers.push_back(r);
    }
    wnxStatus send(uint32_t id, uint16_t length) {
        const uint8_t data[8] = {9, 8, 7, 6, 5, 4, 3, 2};
        HalToken pending = 0;
        uint16_t sent = 0;
        return halSend(clients.at(0), nullptr, nullptr, reinterpret_cast<const uint8_t*>(&id), data,
                       length, 0, 0, &pending, &sent);
    }

    PeakBus bus;
    PeakReceived received;
};

TEST_F(AdapterPeak, AMissingNetIsMadeOnTheFirstHardwareAndItsClientsSetTheBitRate) {
    EXPECT_EQ(connect(""), wnx::kInvalidName);
    EXPECT_EQ(connect(std::string(32, 'N').c_str()), wnx::kInvalidName);
    ASSERT_EQ(connect("TruckNet"), 0);
    char name[20];
    uint8_t hardware = 0;
    uint16_t rate = 0;
    ASSERT_EQ(bus.net(1, name, &hardware, &rate), 1);
    EXPECT_STREQ(name, "TruckNet");
    EXPECT_EQ(hardware, 3);
    EXPECT_EQ(rate, 0x011C);
    EXPECT_STREQ(info.driverId, "2.49.0.12");
    EXPECT_STREQ(info.firmwareId, "4.3");
    EXPECT_STREQ(info.hardwareId, "unknown");
    EXPECT_STREQ(info.versionText3, "2");

    EXPECT_EQ(open(4), wnx::kInvalidBaud);
    EXPECT_EQ(open(5, WNX_J1708), wnx::kInvalidLinkProtocol);
    ASSERT_EQ(open(5), 0);
    EXPECT_EQ(bus.registerNetCount(), 1);
    ASSERT_EQ(open(6), 0);
    EXPECT_EQ(bus.registerNetCount(), 2);
    ASSERT_EQ(bus.net(1, name, &hardware, &rate), 1);
    EXPECT_EQ(rate, 0x403A);
    // Still connected after the net was made again.
    ASSERT_EQ(send(0x18FEF100, 8), 0);
    EXPECT_EQ(bus.writtenCount(), 1);
}

TEST_F(AdapterPeak, ABurstIsReadThirtyThreeFramesPerWakeAndStandardFramesAreDropped) {
    ASSERT_EQ(connect("TruckNet"), 0);
    ASSERT_EQ(open(5), 0);
    listen(clients[0]);
    std::vector<CanApiMessage> burst;
    for (uint32_t i = 0; i < 40; ++i) burst.push_back(extendedFrame(0x18FF0000 + i));
    burst[1].type = 0;  // an 11-bit frame, read and dropped
    bus.inject(1, burst.data(), int32_t(burst.size()), 10);
    clock.waitFor([&] { return received.count.load() == 32; });
    EXPECT_EQ(bus.queued(1), 7);  // left for the next wake

    const CanApiMessage one = extendedFrame(0x0CF00400);
    bus.inject(1, &one, 1, 20);
    clock.waitFor([&] { return received.count.load() == 40; });
    std::lock_guard lock(received.mutex);
    std::vector<uint32_t> expected;
    for (uint32_t i = 0; i < 40; ++i)
        if (i != 1) expected.push_back(0x18FF0000 + i);
    expected.push_back(0x0CF00400);
    EXPECT_EQ(received.ids, expected);
}

TEST_F(AdapterPeak, WritesAndTheirAnswers) {
    ASSERT_EQ(connect("TruckNet"), 0);
    ASSERT_EQ(open(5), 0);
    ASSERT_EQ(send(0x18EF0080, 3), 0);
    CanApiMessage m{};
    ASSERT_EQ(bus.written(0, &m), 1);
    EXPECT_EQ(m.id, 0x18EF0080u);
    EXPECT_EQ(m.type, 2);
    EXPECT_EQ(m.length, 3);

    struct Case {
        uint32_t answer;
        wnxStatus status;
    } const cases[] = {{0x0001, 219}, {0x0020, 224}, {0x1400, 231}, {0x1800, 232},
                       {0x1C00, 233}, {0x2000, 236}, {0x8000, 235}, {0x0003, 237}};
    for (const Case& c : cases) {
        bus.setWriteAnswer(c.answer, 1);
        EXPECT_EQ(send(0x18EF0080, 1), c.status) << std::hex << c.answer;
    }

    // Bus off: the controller is reset and the frame written once more.
    std::string debug;
    win::ScopedDebugSink sink([&](std::string_view t) { debug += t; });
    bus.setWriteAnswer(0x0010, 1);
    EXPECT_EQ(send(0x18EF0080, 2), 0);
    EXPECT_EQ(bus.controllerResets(), 1);
    EXPECT_EQ(debug, "PCAN CAN Controller has been reset\n");
    EXPECT_EQ(bus.writtenCount(), 2);
}

}  // namespace
}  // namespace datalink::tests
