// The new protocol through the flat API on a J1939 link on the bus in memory: the set's row,
// the device's process and the link carry a read to the ECU node and its answer back.
#include <vector>

#include "datalink/wnx_status.h"
#include "newproto_api.h"
#include "req_engine_fixture.h"

namespace datalink::tests {
namespace {

constexpr uint8_t kNewprotoLocal = 249;
constexpr uint8_t kEcu = 0x00;

using NewProtoOnJ1939 = NewProtoApi<ReqEngineDeviceTest>;

TEST_F(NewProtoOnJ1939, AReadGoesToTheEcuAndItsAnswerFillsTheBuffer) {
    WNX_DEVICE device = 0;
    ASSERT_EQ(open(&device, WNX_J1939_11, kNewprotoLocal, kEcu), 0);
    // The clock waits for this thread: the answer comes before the request's time runs out.
    testing::ClockDriver::Participant holdTheClock(clock);
    ASSERT_EQ(api([&] { return wnxCreateSet(&set); }), 0);
    const WNX_DATA_LINK link{device, 3, 0, 0};
    const WNX_READ_PARAMS read{4, 1, 0x1234, 0, {}};
    uint8_t buffer[4] = {};
    uint32_t length = 0;
    WNX_TAG tag = nullptr;
    ASSERT_EQ(api([&] { return wnxRead(&link, &read, buffer, &length, set, &tag); }), 0);
    bus.clearFrames();
    ASSERT_EQ(processAsync(), 0);
    runFor(20);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(addressOf(sent()[0]), j1939(kNewprotoLocal, kEcu, 0xEF));
    EXPECT_EQ(sent()[0].data, (Bytes{0x43, 0x12, 0x34, 0x00, 0x00, 0x00, 0x04, 0xFF}));

    inject(j1939(kEcu, kNewprotoLocal, 0xEF), {0x44, 0x12, 0x34, 0x04, 1, 2, 3, 4});
    runFor(20);
    EXPECT_EQ(done, (std::vector<wnxStatus>{0}));
    EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(length, 4u);
}

}  // namespace
}  // namespace datalink::tests
