// The new protocol through the flat API on a J1708 link on the bus in memory: the set's packed
// message goes out as a J1587 transport transfer in the window the ECU grants, and the ECU's
// packed answer, come back the same way, ends the command inside.
#include <vector>

#include "datalink/wnx_status.h"
#include "j1708_fixture.h"
#include "newproto_api.h"
#include "newproto_crc.h"

namespace datalink::tests {
namespace {

constexpr uint8_t kJ1708Cm = 197;
constexpr uint8_t kJ1708Data = 198;

Bytes join(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

using NewProtoOnJ1708 = NewProtoApi<J1708DeviceTest>;

TEST_F(NewProtoOnJ1708, APackedPingGoesByTheTransportAndItsPackedAnswerEndsIt) {
    const WNX_DEVICE device = openJ1708();
    testing::ClockDriver::Participant holdTheClock(clock);
    ASSERT_EQ(api([&] { return wnxCreateSet(&set); }), 0);
    const WNX_DATA_LINK link{device, 4, 0, 0};
    ASSERT_EQ(api([&] { return wnxCommand(&link, 11, nullptr, 0, set, nullptr); }), 0);
    bus.clearFrames();
    ASSERT_EQ(processAsync(), 0);
    runFor(20);
    const Bytes packed = withCrc({0x00, 0x80, 0x0F});
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0], (Bytes{kLocalMid, kJ1708Cm, 5, kEcuMid, 1, 1, uint8_t(packed.size()), 0}));
    fromEcu({kJ1708Cm, 4, kLocalMid, 2, 1, 1});  // clear to send one packet
    runFor(20);
    ASSERT_EQ(messages().size(), 2u);
    EXPECT_EQ(messages()[1],
              join({kLocalMid, kJ1708Data, uint8_t(packed.size() + 2), kEcuMid, 1}, packed));
    fromEcu({kJ1708Cm, 2, kLocalMid, 3});  // end of message

    const Bytes answer = withCrc({0x00, 0x80, 0x0C, 0x0F});
    fromEcu({kJ1708Cm, 5, kLocalMid, 1, 1, uint8_t(answer.size()), 0});
    runFor(20);
    fromEcu(join({kJ1708Data, uint8_t(answer.size() + 2), kLocalMid, 1}, answer));
    runFor(20);
    EXPECT_EQ(done, (std::vector<wnxStatus>{0}));
}

}  // namespace
}  // namespace datalink::tests
