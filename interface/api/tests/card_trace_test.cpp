// The card's trace over the simulated card: what activation reports and which use it takes,
// the card's telegram items back through the communication trace's exports (read directly
// from the ring and through the card driver library), the use given back, and the cursor
// rules of the direct reader on a ring in plain memory.
#include <gtest/gtest.h>

#include <vector>

#include "card/card_trace.h"
#include "card_fixture.h"
#include "driver/driver_layer.h"
#include "kavolib/kavolib.h"

namespace {

using namespace api_test;
using kavolib::card::CardTrace;

// Counter 2 of the card type is the one that trace activation raises and releaseComTrace lowers,
// so 1 means that the trace holds its own use of the card, apart from an open channel.
int32_t traceUses() { return kavolib::driver::unitDriverSlotAt(0).counters[kavolib::driver::kTypeCard][2]; }

// One board variant: board, type, memory size and interrupt number go into the simulated card and
// the device entries, while the last three fields are what activation has to report for them.
struct Row {
    const char* name;
    int32_t board;
    uint16_t type;
    uint32_t memSize;
    uint32_t irq;  // 0: the host reads the ring; else the card driver library does
    int32_t itemCount;
    uint16_t shift, divisor;
};

class CardTraceRow : public CardTest, public ::testing::WithParamInterface<Row> {
  protected:
    // The interrupt number can only be set after bindCard, because attach makes the device entries
    // there, zeroed. Both contexts have an entry of their own for the one card, so both get the
    // same number.
    void bindRow() {
        const Row& row = GetParam();
        CardSpec wanted;
        wanted.board = row.board, wanted.type = row.type, wanted.memSize = row.memSize;
        bindCard(wanted);
        for (int32_t h : {h_, h2_}) kavolib::apiState().contexts[static_cast<size_t>(h)].deviceInfo->irq = row.irq;
    }
};

// A ComTraceItem: type, time (1..4), data length (5), data.
struct Item {
    uint8_t type;
    uint32_t time;
    Bytes data;
};

// Reads until the export fails or its status is no longer 0. Running empty is a successful call
// with status 4, so any other end of the loop has to show up in the check below it. Callers end
// their OnContext block first, which clears the current context and gives the API lock back.
std::vector<Item> drain(int32_t h) {
    std::vector<Item> items;
    int32_t status = -1;
    uint8_t* item = nullptr;
    uint16_t length = 0;
    while (KavoComTrcGetItem(h, &status, &item, &length) == 0 && status == 0) {
        // The time is little-endian: bytes 34 12 00 00 give 0x1234. The top byte is widened to
        // unsigned before the shift, since a value from 0x80 up would otherwise reach the sign bit
        // of an int.
        Item it{item[0], uint32_t(item[1] | item[2] << 8 | item[3] << 16 | uint32_t(item[4]) << 24), {}};
        it.data.assign(item + 6, item + length);
        // Byte 5 counts the data alone and the export's length counts the six header bytes too:
        // six data bytes make a length of 12.
        EXPECT_EQ(item[5] + 6, length);
        items.push_back(it);
    }
    EXPECT_EQ(4, status) << "the trace ends empty";
    return items;
}

TEST_P(CardTraceRow, ActivationReportsTheRowAndTakesTheTraceUse) {
    const Row& row = GetParam();
    bindRow();
    OnContext on(h_);
    // Rows with an interrupt number activate only with a channel open, as
    // DriverSideTraceNeedsTheInterruptEvent shows; the direct rows activate without one.
    if (row.irq) {
        ASSERT_EQ(0, openSettled()) << "the driver side signals the card's interrupt event";
    }
    kavolib::driver::TraceSetup setup;
    ASSERT_EQ(0, kavolib::driver::activateTrace(setup));
    EXPECT_EQ(row.itemCount, setup.itemCount);
    EXPECT_EQ(row.shift, setup.shift);
    EXPECT_EQ(row.divisor, setup.divisor);
    EXPECT_EQ(1, traceUses());
    ASSERT_EQ(0, kavolib::driver::activateTrace(setup)) << "again";
    EXPECT_EQ(1, traceUses()) << "the use is taken once";
    EXPECT_EQ(0, kavolib::driver::flushTrace());
    kavolib::driver::deactivateTrace();
    EXPECT_EQ(1, traceUses()) << "kept until the communication trace is released";
    // Starts at -1, so the 0 expected below proves that the count is written even when the fetch
    // is refused.
    int32_t count = -1;
    uint8_t buffer[64];
    EXPECT_EQ(kavolib::card::kTraceInactive, kavolib::driver::getTraceData(buffer, sizeof buffer, &count));
    EXPECT_EQ(0, count);
    kavolib::driver::releaseComTrace();
    EXPECT_EQ(0, traceUses());
    // In the rows that opened a channel, the channel still holds the card after the trace's use is
    // gone, so it must be closed before the connection can be expected to be 0.
    port().closeDevice();
    EXPECT_EQ(0, kavolib::driver::unitDriverSlotAt(0).connection) << "the last use closed the card";
}

// Runs one exchange between two drains. The first drain must find nothing, so the two items of the
// second can only come from that exchange.
TEST_P(CardTraceRow, TelegramsComeBackAsTraceItems) {
    bindRow();
    {
        OnContext on(h_);
        ASSERT_EQ(0, openSettled());
    }
    int32_t status = -1;
    ASSERT_EQ(0, KavoComTrcActivate(h_, &status));
    ASSERT_EQ(0, status);
    EXPECT_TRUE(drain(h_).empty()) << "what the card wrote before is flushed";
    {
        OnContext on(h_);
        auto [result, answer] = exchange({0x0A, 0x00});
        ASSERT_EQ(1, result);
        ASSERT_EQ((Bytes{0x00, 0x00, 0x02, 0x10}), answer);
    }
    std::vector<Item> items = drain(h_);
    ASSERT_EQ(2u, items.size());
    EXPECT_EQ(32, items[0].type) << "the telegram the card took";
    // The channel number fills four bytes, low byte first, so the two-byte telegram becomes six
    // bytes of data and the four-byte answer becomes eight.
    EXPECT_EQ((Bytes{1, 0, 0, 0, 0x0A, 0x00}), items[0].data) << "channel 1, then the payload";
    EXPECT_EQ(33, items[1].type) << "the answer it gave";
    EXPECT_EQ((Bytes{1, 0, 0, 0, 0x00, 0x00, 0x02, 0x10}), items[1].data);
    // Equal times are allowed, as both items may fall into the same tick.
    EXPECT_LE(items[0].time, items[1].time);

    EXPECT_EQ(0, KavoComTrcDeactivate(h_, &status));
    EXPECT_EQ(2, status);
    EXPECT_EQ(1, traceUses()) << "deactivation keeps the use";
    {
        // releaseComTrace works on the current context, so the context is made current again after
        // the exports.
        OnContext on(h_);
        kavolib::driver::releaseComTrace();
        EXPECT_EQ(0, traceUses());
        port().closeDevice();
    }
}

// Card1 appears twice with only the interrupt number changed: 0 gives the count 0x34E, 5 gives
// 0x10000, the same as for the other driver-side row. The row names become test name suffixes, so
// they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Boards, CardTraceRow,
                         ::testing::Values(Row{"Card1Direct", 1, 0x101, 0x800, 0, 0x34E, 6, 5},
                                           Row{"Card2Direct", 2, 0x105, 0x1000, 0, 0x94E, 5, 3},
                                           Row{"Card4Direct", 4, 0x200, 0x4000, 0, 0x750, 6, 5},
                                           Row{"Card1DriverSide", 1, 0x101, 0x800, 5, 0x10000, 6, 5},
                                           Row{"FelwickDriverSide", 5, 0x204, 0x4000, 10, 0x10000, 6, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

// The interrupt number asks for the driver-side reader, but openSettled is left out on purpose.
// The failed activation must undo its own use, and the calls after it report a closed card rather
// than an inactive trace, because nothing holds the card any more.
TEST_F(CardTest, DriverSideTraceNeedsTheInterruptEvent) {
    bindCard();
    kavolib::apiState().contexts[static_cast<size_t>(h_)].deviceInfo->irq = 5;
    OnContext on(h_);
    kavolib::driver::TraceSetup setup;
    EXPECT_EQ(kavolib::card::kTraceNoInterrupt, kavolib::driver::activateTrace(setup)) << "no channel open";
    EXPECT_EQ(0, traceUses()) << "the use went back";
    EXPECT_EQ(0, kavolib::driver::unitDriverSlotAt(0).connection);
    int32_t count = -1;
    uint8_t buffer[16];
    EXPECT_EQ(kavolib::card::kTraceCardClosed, kavolib::driver::getTraceData(buffer, sizeof buffer, &count));
    EXPECT_EQ(kavolib::card::kTraceCardClosed, kavolib::driver::flushTrace());
}

// The direct reader on a 36-byte ring in plain memory (ring at 0, index at 40, wrap at 42,
// sequence at 43).
class RingCursor : public ::testing::Test {
  protected:
    // Each ring byte holds its own offset, so the bytes read show where they came from. The
    // sequence byte stays 0, which is even, so snapshots succeed unless a test changes it.
    RingCursor() : window_(64, 0) {
        for (uint32_t i = 0; i < 36; ++i) window_[i] = static_cast<uint8_t>(i);
        trace_.ring = 0, trace_.ringSize = 36, trace_.writeIndex = 40, trace_.wrap = 42, trace_.sequence = 43;
    }
    // The card at `write` in lap `wrap`, the cursor at `read` in lap `ownWrap`.
    int32_t read(uint32_t write, uint8_t wrap, uint32_t readAt, uint8_t ownWrap, uint32_t length) {
        window_[40] = uint8_t(write), window_[41] = uint8_t(write >> 8), window_[42] = wrap;
        trace_.readIndex = readAt, trace_.ownWrap = ownWrap;
        // The snapshot has to follow the writes above, so that the read works with this call's
        // card position and not with that of an earlier call.
        EXPECT_TRUE(kavolib::card::takeSnapshot(window_.data(), trace_, 0));
        out_.assign(length, 0xEE);
        uint32_t count = 0;
        const int32_t result = kavolib::card::readRing(window_.data(), trace_, out_.data(), length, &count);
        // Cut to the reported count, so the 0xEE filler never counts as data and an empty result
        // means that nothing was delivered.
        out_.resize(count);
        return result;
    }
    // The end is exclusive: bytes(12, 24) holds the twelve values 12 to 23.
    Bytes bytes(uint32_t from, uint32_t to) {
        Bytes b;
        for (uint32_t i = from; i < to; ++i) b.push_back(uint8_t(i));
        return b;
    }
    std::vector<uint8_t> window_;
    CardTrace trace_;
    Bytes out_;
};

TEST_F(RingCursor, FollowsTheCardAcrossTheRingEnd) {
    EXPECT_EQ(0, read(12, 0, 12, 0, 64));
    EXPECT_TRUE(out_.empty()) << "nothing new";
    EXPECT_EQ(0, read(24, 0, 12, 0, 64));
    EXPECT_EQ(bytes(12, 24), out_);
    EXPECT_EQ(24u, trace_.readIndex);
    EXPECT_EQ(kavolib::card::kTraceError, read(24, 0, 12, 0, 11)) << "buffer too small";
    EXPECT_EQ(12u, trace_.readIndex) << "the cursor stays";

    // Six bytes remain before the ring end and six follow from its start, so twelve come back in
    // one read and the cursor ends at 6 in lap 1.
    EXPECT_EQ(0, read(6, 1, 30, 0, 64)) << "the card wrapped once";
    Bytes both = bytes(30, 36), tail = bytes(0, 6);
    both.insert(both.end(), tail.begin(), tail.end());
    EXPECT_EQ(both, out_);
    EXPECT_EQ(6u, trace_.readIndex);
    EXPECT_EQ(1, trace_.ownWrap);
    // Eight bytes cannot take all twelve, so the read stops at the ring end and leaves the cursor
    // at 0 of the next lap. With room for five, not even the first part fits and the read fails.
    EXPECT_EQ(0, read(6, 1, 30, 0, 8)) << "only the part up to the ring end fits";
    EXPECT_EQ(bytes(30, 36), out_);
    EXPECT_EQ(0u, trace_.readIndex);
    EXPECT_EQ(1, trace_.ownWrap);
    EXPECT_EQ(kavolib::card::kTraceError, read(6, 1, 30, 0, 5));

    EXPECT_EQ(kavolib::card::kTraceError, read(40, 0, 12, 0, 64)) << "an index outside the ring";
}

TEST_F(RingCursor, AnOverrunIsReportedAndResynchronises) {
    const Bytes overrun{2, 6, 0, 0, 0, 0};
    // From 12 in lap 0 to 18 in lap 1 the card wrote 36 + 18 - 12 = 42 bytes, more than the ring
    // holds, so unread data is gone. Seven is the smallest length that takes the six-byte report.
    EXPECT_EQ(0, read(18, 1, 12, 0, 7)) << "the card a lap ahead and past the cursor";
    EXPECT_EQ(overrun, out_);
    EXPECT_EQ(18u, trace_.readIndex);
    EXPECT_EQ(1, trace_.ownWrap);
    EXPECT_EQ(kavolib::card::kTraceError, read(6, 3, 12, 0, 6)) << "six bytes do not take the report";
    EXPECT_EQ(6u, trace_.readIndex) << "but the cursor still moves to the card";
    EXPECT_EQ(3, trace_.ownWrap);
    // Position and lap both match the card, so there is nothing to report and the short buffer
    // does not matter.
    EXPECT_EQ(0, read(6, 3, 6, 3, 6));
    EXPECT_TRUE(out_.empty());
}

// Only the sequence byte changes between the two calls: 5 is refused, 6 is accepted and kept as
// cardSequence.
TEST_F(RingCursor, ASnapshotWaitsForTheCardToFinishItsWrite) {
    window_[43] = 5;  // odd: the card is writing
    EXPECT_FALSE(kavolib::card::takeSnapshot(window_.data(), trace_, 0));
    window_[43] = 6;
    EXPECT_TRUE(kavolib::card::takeSnapshot(window_.data(), trace_, 0));
    EXPECT_EQ(6, trace_.cardSequence);
}

}  // namespace
