// The channel link protocol's state machine, event by event on made-up times: outbound
// headers and the sequence wrap, inbound frames in both dialects, read faults, and the
// synchronisation handshake. Expected frames and steps are tables.
#include "layers/link_engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace layers::link;
using Bytes = std::vector<uint8_t>;
using Kind = RxEvent::Kind;

// One engine serves all rows, so their order matters: byte 0 counts 0, 1, 2, 3 from row to row,
// and byte 1 is its complement (0x03 gives 0xFC).
TEST(LinkEngine, HeadersCarrySequenceComplementChannelBitAndLength) {
    LinkEngine engine(Dialect::tcp, 5000);
    struct Case {
        int32_t channel;
        uint16_t total;
        std::array<uint8_t, 6> header;
    };
    // Bytes 2-3 hold one bit for the channel and bytes 4-5 the length, both low byte first: 0x1234
    // becomes 0x34, 0x12. Channel 33 is masked to 1, which gives bit 0x02.
    const Case cases[] = {
        {0, 3, {0x00, 0xFF, 0x01, 0x00, 0x03, 0x00}},
        {1, 0x1234, {0x01, 0xFE, 0x02, 0x00, 0x34, 0x12}},
        {2, 0xFFFF, {0x02, 0xFD, 0x04, 0x00, 0xFF, 0xFF}},
        {33, 1, {0x03, 0xFC, 0x02, 0x00, 0x01, 0x00}},  // channel & 31
    };
    for (const Case& c : cases) EXPECT_EQ(engine.nextHeader(c.channel, c.total), c.header);
}

TEST(LinkEngine, SequenceRunsFrom0To160ThenWraps) {
    LinkEngine engine(Dialect::bluetooth, 1500);
    // These 160 calls use up the numbers 0 to 159, so the next header carries 160 (0xA0,
    // complement 0x5F) and the one after it starts at 0 again.
    for (int i = 0; i < 160; ++i) engine.nextHeader(0, 1);
    const auto last = engine.nextHeader(0, 1);  // the 161st header
    EXPECT_EQ(last[0], 160);
    EXPECT_EQ(last[1], 0x5F);
    EXPECT_EQ(engine.nextHeader(0, 1)[0], 0);
    EXPECT_EQ(engine.nextHeader(0, 1)[0], 1);
}

// One inbound step: feed `bytes`, expect an event.
struct RxStep {
    // May be part of a frame, but never more than the engine asks for at that moment.
    Bytes bytes;
    Kind kind;
    // The channel, deliver and telegram fields are compared for data events only, and firstAnswer
    // for synchronisation answers only. Other kinds can leave them at their defaults.
    int32_t channel = 0;
    bool deliver = false;
    Bytes telegram = {};
    bool firstAnswer = false;
};

// Plays the steps into one engine after a single beginReceive, so each step continues from the
// state the previous one left: a header step decides how many bytes the following telegram step
// may supply.
void runSteps(LinkEngine& engine, const std::vector<RxStep>& steps) {
    engine.beginReceive();
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        const RxStep& s = steps[i];
        // Keeps the table honest: a reader asks for wanted() bytes at most, so a longer step could
        // not occur. Being fatal, it ends runSteps but not the calling test.
        ASSERT_LE(s.bytes.size(), engine.wanted());
        const RxEvent ev = engine.onBytes(s.bytes);
        EXPECT_EQ(ev.kind, s.kind);
        if (s.kind == Kind::data) {
            EXPECT_EQ(ev.channel, s.channel);
            EXPECT_EQ(ev.deliver, s.deliver);
            EXPECT_EQ(Bytes(ev.telegram.begin(), ev.telegram.end()), s.telegram);
        }
        if (s.kind == Kind::syncAnswer) {
            EXPECT_EQ(ev.firstAnswer, s.firstAnswer);
        }
    }
}

// Neither answer can pass for a frame header, because the second byte is not the complement of the
// first: 0xF5 would need 0x0A, and 0xF3 would need 0x0C.
const Bytes kAnswer{0xF5, 0xF4, 0xF3, 0xF2, 0xF1, 0xF0};
const Bytes kTcpAnswer{0xF3, 0xF2, 0xF1, 0xF0, 0x33, 0x66};

// The first frame shows the trailer: length 2 takes four bytes, of which AA BB are the telegram.
// It is still reported as a data event, but with deliver false, since no answer has come yet. The
// inbound numbers run 7, 0, 1, so a frame is accepted whatever its sequence number.
TEST(LinkEngine, TcpFramesCarryATrailerAndAreQueuedOnlyAfterTheAnswer) {
    LinkEngine engine(Dialect::tcp, 5000);
    runSteps(engine,
             {
                 // Data before the synchronisation answer is dropped.
                 {{0x07, 0xF8, 0x01, 0x00, 0x02, 0x00}, Kind::none},
                 {{0xAA, 0xBB, 0x00, 0x00}, Kind::data, 0, false, {0xAA, 0xBB}},
                 {kTcpAnswer, Kind::syncAnswer, 0, false, {}, true},
                 {kAnswer,
                  Kind::syncAnswer,
                  0,
                  false,
                  {},
                  false},  // already synchronised
                           // Length 10 reads 12 bytes and delivers 10; the header may come split.
                 {{0x00, 0xFF, 0x04}, Kind::none},
                 {{0x00, 0x0A, 0x00}, Kind::none},
                 {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0xEE, 0xEE},
                  Kind::data,
                  2,
                  true,
                  {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
                 // An empty telegram still has its trailer.
                 {{0x01, 0xFE, 0x02, 0x00, 0x00, 0x00}, Kind::none},
                 {{0x00, 0x00}, Kind::data, 1, true, {}},
             });
}

// Two outbound headers first move the sequence to 2, so the 0 checked after the steps can only
// come from the answer. With no trailer to wait for, a frame of length 0 is complete on its header
// alone and gives its data event at once.
TEST(LinkEngine, BluetoothFramesHaveNoTrailerAndEveryAnswerRestartsTheSequence) {
    LinkEngine engine(Dialect::bluetooth, 1500);
    engine.nextHeader(0, 1);
    engine.nextHeader(0, 1);
    runSteps(engine, {
                         {kAnswer, Kind::syncAnswer, 0, false, {}, true},
                         {{0x05, 0xFA, 0x01, 0x00, 0x00, 0x00}, Kind::data, 0, true, {}},
                         {{0x05, 0xFA, 0x01, 0x00, 0x01, 0x00}, Kind::none},
                         {{0x42}, Kind::data, 0, true, {0x42}},
                     });
    EXPECT_EQ(engine.sequence(), 0);
    // Moves the sequence off 0 again; otherwise the last check would hold even if a repeated
    // answer did nothing.
    engine.nextHeader(0, 1);
    EXPECT_EQ(engine.onBytes(kAnswer).kind, Kind::syncAnswer);  // while synchronised
    EXPECT_EQ(engine.sequence(), 0);
}

// 0x01 needs the complement 0xFE, so 0xFF is refused in both dialects. The last row is read as an
// ordinary header and fails in the same way, as 0xF2 is not the complement of 0xF3.
TEST(LinkEngine, ABadComplementBreaksTheLink) {
    struct Case {
        Dialect dialect;
        Bytes header;
    };
    const Case cases[] = {
        {Dialect::tcp, {0x01, 0xFF, 0x01, 0x00, 0x02, 0x00}},
        {Dialect::bluetooth, {0x01, 0xFF, 0x01, 0x00, 0x02, 0x00}},
        {Dialect::bluetooth, kTcpAnswer},  // only the TCP link knows the second answer
    };
    for (const Case& c : cases) {
        LinkEngine engine(c.dialect, 1000);
        engine.beginReceive();
        EXPECT_EQ(engine.onBytes(c.header).kind, Kind::badHeader);
        // After a bad header the engine asks for no more bytes, as it can no longer tell where the
        // next frame starts.
        EXPECT_EQ(engine.wanted(), 0u);
    }
}

// Between frames the error depends on the dialect, and on Bluetooth also on the fault. Once a
// header has been accepted, each row expects kTelegramFailed, whatever the fault.
TEST(LinkEngine, ReadFaultsGiveTheDialectsLinkErrors) {
    struct Case {
        Dialect dialect;
        bool inTelegram;
        ReadFault fault;
        int32_t error;
    };
    const Case cases[] = {
        {Dialect::tcp, false, ReadFault::closed, kBadHeader},
        {Dialect::tcp, false, ReadFault::failed, kBadHeader},
        {Dialect::tcp, true, ReadFault::closed, kTelegramFailed},
        {Dialect::bluetooth, false, ReadFault::failed, kPortReadFailed},
        {Dialect::bluetooth, false, ReadFault::carrierLost, kCarrierLost},
        {Dialect::bluetooth, true, ReadFault::carrierLost, kTelegramFailed},
        {Dialect::bluetooth, true, ReadFault::failed, kTelegramFailed},
    };
    for (const Case& c : cases) {
        LinkEngine engine(c.dialect, 1000);
        engine.beginReceive();
        // A valid header announcing four bytes, which leaves the engine waiting in the middle of a
        // telegram.
        if (c.inTelegram) engine.onBytes(Bytes{0x00, 0xFF, 0x01, 0x00, 0x04, 0x00});
        ASSERT_EQ(engine.inTelegram(), c.inTelegram);
        EXPECT_EQ(engine.onReadFault(c.fault), c.error);
    }
}

// One synchronisation event at a time.
enum class SyncEvent { start, wake, answer, sendFailed, waitFailed };
// The now field has no effect for sendFailed and waitFailed, whose calls take no time. The
// deadline is compared only while the state is waiting, so the rows that end the handshake put 0
// there.
struct SyncCase {
    SyncEvent event;
    uint64_t now;
    SyncStep::State state;
    bool send;
    uint64_t deadline;
    bool timedOut;
};

// Drives the handshake with the table's times instead of a clock. Each call begins reception anew,
// so several tables can run on one engine.
void runSync(LinkEngine& engine, const std::vector<SyncCase>& table) {
    engine.beginReceive();
    for (size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE("event " + std::to_string(i));
        const SyncCase& c = table[i];
        SyncStep s;
        switch (c.event) {
            case SyncEvent::start:
                s = engine.startSync(c.now);
                break;
            case SyncEvent::answer:
                // The answer arrives on the receiving side, and the handshake learns of it only at
                // the next wake, so both calls are needed.
                engine.onBytes(kAnswer);
                s = engine.onSyncWake(c.now);
                break;
            case SyncEvent::wake:
                s = engine.onSyncWake(c.now);
                break;
            case SyncEvent::sendFailed:
                s = engine.onSyncSendFailed();
                break;
            case SyncEvent::waitFailed:
                s = engine.onSyncWaitFailed();
                break;
        }
        EXPECT_EQ(s.state, c.state);
        EXPECT_EQ(s.send, c.send);
        if (c.state == SyncStep::State::waiting) {
            EXPECT_EQ(s.deadline, c.deadline);
        }
        EXPECT_EQ(s.timedOut, c.timedOut);
    }
}

using S = SyncStep::State;

// Each deadline is the time of sending plus 5000: 100 gives 5100, then 10100, then 15100. A wake
// exactly at the deadline counts as a timeout, one millisecond earlier does not. The third timeout
// fails the handshake without sending again.
TEST(LinkEngine, SynchronisationSendsAtMostThreeTelegrams) {
    LinkEngine engine(Dialect::tcp, 5000);
    runSync(engine, {
                        {SyncEvent::start, 100, S::waiting, true, 5100, false},
                        {SyncEvent::wake, 5099, S::waiting, false, 5100, false},  // early wake
                        {SyncEvent::wake, 5100, S::waiting, true, 10100, true},
                        {SyncEvent::wake, 10100, S::waiting, true, 15100, true},
                        {SyncEvent::wake, 15100, S::failed, false, 0, true},
                    });
}

// The answer at 1700 comes after one resend and before the second deadline of 3000. The later
// tables reuse the engine that has just succeeded, so a new start must wait for a new answer. Send
// and wait errors fail without a retry and with timedOut false.
TEST(LinkEngine, SynchronisationSucceedsOnTheAnswerAndFailsAtOnceOnErrors) {
    LinkEngine engine(Dialect::bluetooth, 1500);
    runSync(engine, {
                        {SyncEvent::start, 0, S::waiting, true, 1500, false},
                        {SyncEvent::wake, 1500, S::waiting, true, 3000, true},
                        {SyncEvent::answer, 1700, S::succeeded, false, 0, false},
                    });
    runSync(engine, {
                        {SyncEvent::start, 0, S::waiting, true, 1500, false},
                        {SyncEvent::sendFailed, 0, S::failed, false, 0, false},
                    });
    runSync(engine, {
                        {SyncEvent::start, 0, S::waiting, true, 1500, false},
                        {SyncEvent::waitFailed, 3, S::failed, false, 0, false},
                    });
}

// One header puts the sequence at 1 before the start. TCP goes back to 0 as soon as
// synchronisation starts; Bluetooth stays at 1 here, because its restart comes with the answer.
TEST(LinkEngine, OnlyTheTcpSynchronisationRestartsTheSequence) {
    for (Dialect d : {Dialect::tcp, Dialect::bluetooth}) {
        LinkEngine engine(d, 100);
        engine.nextHeader(0, 1);
        engine.startSync(0);
        EXPECT_EQ(engine.sequence(), d == Dialect::tcp ? 0 : 1);
    }
}

}  // namespace
