// The new protocol through the flat API on a J1708 link on the bus in memory: the set's packed
// message goes out as a J1587 transport transfer in the window the ECU grants, and the ECU's
// packed answer, come back the same way, ends the command inside.
#include <algorithm>
#include <cstddef>
#include <list>
#include <vector>

#include "api/library_request.h"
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

// The ECU's side of the transport: every message the library announces is cleared to send
// at once and its end acknowledged; what came is kept, message by message.
class NewProtoOnJ1708Transfers : public NewProtoOnJ1708 {
  protected:
    void pump(uint64_t ms) {
        for (uint64_t t = 0; t < ms; t += 10) {
            runFor(10);
            const std::vector<Bytes> all = messages();
            for (; seen_ < all.size(); ++seen_) {
                const Bytes& m = all[seen_];
                if (m.size() >= 8 && m[1] == kJ1708Cm && m[4] == 1) {  // the announcement
                    expected_ = size_t(m[6] | (m[7] << 8));
                    coming_.clear();
                    fromEcu({kJ1708Cm, 4, kLocalMid, 2, m[5], 1});
                } else if (m.size() > 5 && m[1] == kJ1708Data && expected_ != 0) {
                    coming_.insert(coming_.end(), m.begin() + 5, m.end());
                    if (coming_.size() >= expected_) {
                        coming_.resize(expected_);
                        transfers.push_back(coming_);
                        expected_ = 0;
                        fromEcu({kJ1708Cm, 2, kLocalMid, 3});
                    }
                }
            }
        }
    }
    // The ECU's message, by the transport in packets of 15 bytes.
    void answer(const Bytes& message) {
        const auto packets = uint8_t((message.size() + 14) / 15);
        fromEcu({kJ1708Cm, 5, kLocalMid, 1, packets, uint8_t(message.size()),
                 uint8_t(message.size() >> 8)});
        pump(20);
        for (uint8_t p = 0; p < packets; ++p) {
            const size_t from = size_t(p) * 15;
            const Bytes chunk(message.begin() + std::ptrdiff_t(from),
                              message.begin() + std::ptrdiff_t(std::min(from + 15, message.size())));
            fromEcu(join({kJ1708Data, uint8_t(chunk.size() + 2), kLocalMid, uint8_t(p + 1)}, chunk));
        }
        pump(20);
    }
    // A write by name into the set; its data stays here while the set may send it.
    INSTR_STRUCT* write(WNX_DEVICE device, uint32_t name, const Bytes& data) {
        const WNX_DATA_LINK link{device, 4, 0, 2};
        const WNX_WRITE_PARAMS params{uint32_t(data.size()), 1, name, 0, 1, {}};
        const Bytes& kept = written_.emplace_back(data);
        WNX_TAG tag = nullptr;
        EXPECT_EQ(api([&] { return wnxWrite(&link, &params, kept.data(), set, &tag); }), 0);
        return static_cast<INSTR_STRUCT*>(tag);
    }

    std::vector<Bytes> transfers;

  private:
    size_t seen_ = 0;
    size_t expected_ = 0;
    Bytes coming_;
    std::list<Bytes> written_;
};

// A write refused for restricted access goes on under the access state, with its access
// response. When its neighbour in the packed message was told to wait and then hears nothing,
// the packed message goes again without the refused write, which no answer to it can reach.
TEST_F(NewProtoOnJ1708Transfers, APackedMessageSentAgainLeavesOutTheWriteRefusedForAccess) {
    const WNX_DEVICE device = openJ1708();
    testing::ClockDriver::Participant holdTheClock(clock);
    ASSERT_EQ(api([&] { return wnxCreateSet(&set); }), 0);
    INSTR_STRUCT* neighbour = write(device, 0x0009, {7, 8});
    INSTR_STRUCT* restricted = write(device, 0x000A, {1});
    bus.clearFrames();
    ASSERT_EQ(processAsync(), 0);
    pump(40);
    ASSERT_EQ(transfers.size(), 1u);
    const Bytes first = transfers[0];
    const Bytes neighbourPart{0x44, 0, 9, 2, 7, 8};
    EXPECT_EQ(first, withCrc(join(join({0x00, 0x82}, neighbourPart), {0x44, 0, 10, 1, 1})));

    // Wait four seconds, longer than the write's own time-out, and refused for restricted data.
    answer(withCrc({0x00, 0x82, 0x0E, 0, 4, 0x44, 0, 9, 0x0D, 0x1A, 0x44, 0, 10}));
    EXPECT_EQ(reqGetStatus(neighbour), wnx::kPending);
    EXPECT_EQ(reqGetStatus(restricted), wnx::kPending);
    const auto packedMessages = [&] {
        std::vector<Bytes> out;
        for (const Bytes& t : transfers)
            if (t.size() > 2 && t[0] == 0x00) out.push_back(t);
        return out;
    };
    for (uint64_t waited = 0; waited < 20000 && packedMessages().size() < 2; waited += 100)
        pump(100);
    ASSERT_EQ(packedMessages().size(), 2u);
    EXPECT_EQ(packedMessages()[1], withCrc(join({0x00, 0x82}, neighbourPart)));
    EXPECT_EQ(reqGetStatus(restricted), wnx::kPending);  // still with the access state
    EXPECT_EQ(reqGetStatus(neighbour), wnx::kPending);

    answer(withCrc({0x00, 0x82, 0x0C, 0x44, 0, 9}));
    EXPECT_EQ(reqGetStatus(neighbour), 0);
    EXPECT_EQ(api([&] { return wnxAbortSet(set); }), 0);
    // The ECU's last frames reach their mailboxes before the device closes: a notification
    // still pending then keeps its mailbox, and the link with it, past the test.
    runFor(100);
}

}  // namespace
}  // namespace datalink::tests
