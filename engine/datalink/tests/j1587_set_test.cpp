// The J1587 family on J1708 devices on the bus in memory (the test plays the nodes): which
// library requests a set takes, how its requests share messages, and how answers reach the
// callers' buffers, on the manual clock.
#include <algorithm>
#include <functional>
#include <list>
#include <optional>
#include <string>

#include "base/byte_order.h"
#include "datalink/wnx_status.h"
#include "family_sets.h"
#include "j1708_fixture.h"

namespace datalink::tests {
namespace {

// The instruction protocol that the requests here name, in the sets as well as in the flat call of
// the last test.
constexpr int32_t kJ1587 = 5;

// Lets a test queue requests, play the nodes and look at callers' buffers in a few lines. The
// usual order is to add requests with read, write, command or monitor, start the set with run,
// compare the messages sent, and then answer with from.
class J1587SetTest : public J1708DeviceTest {
  protected:
    void SetUp() override {
        J1708DeviceTest::SetUp();
        device = openJ1708();
        // Makes messages() start empty, whatever opening the device put on the bus.
        bus.clearFrames();
    }
    void TearDown() override {
        // Dropping the sets aborts what still runs and deletes them, which has to happen before
        // the base class takes down what they work on.
        sets.reset();
        J1708DeviceTest::TearDown();
    }

    // One caller's buffer and length for a read or a monitor.
    struct Answer {
        uint8_t buffer[64] = {};
        uint32_t length = 0;
        INSTR_STRUCT* tag = nullptr;
        // The length can exceed what was stored, because the library reports the full size of a
        // value that did not fit; the limit of 64 keeps the copy inside the buffer.
        Bytes value() const { return Bytes(buffer, buffer + std::min<uint32_t>(length, 64)); }
        int32_t status() const { return reqGetStatus(tag); }
    };

    // The descriptor is filled by byte position: size in bytes 0 to 3, PID in 4 and 5, type in 6
    // to 9, all little-endian. An `on` of 0 selects the fixture's own device. The tag is set only
    // when the request was added, so status() must not be asked after a refusal.
    wnxStatus read(Set* s, uint16_t pid, uint32_t size, Answer* into, uint32_t type = 0,
                   WNX_DEVICE on = 0) {
        return sets->add(
            s, on ? on : device, kJ1587, kRequestRead,
            [&](INSTR_STRUCT& r) {
                auto* d = reinterpret_cast<uint8_t*>(&r.descriptor);
                base::writeLe32(d, size);
                base::writeLe16(d + 4, pid);
                base::writeLe32(d + 6, type);
                r.buffer = into->buffer;
                r.length = &into->length;
            },
            &into->tag);
    }
    wnxStatus write(Set* s, uint16_t pid, const Bytes& data, INSTR_STRUCT** tag = nullptr) {
        // The request keeps only a pointer to the data, so a copy has to live as long as the set.
        // A list is used because adding further writes does not move the earlier ones.
        written.push_back(data);
        const Bytes& kept = written.back();
        return sets->add(
            s, device, kJ1587, kRequestWrite,
            [&](INSTR_STRUCT& r) {
                auto* d = reinterpret_cast<uint8_t*>(&r.descriptor);
                base::writeLe32(d, uint32_t(kept.size()));
                base::writeLe16(d + 4, pid);
                r.data = kept.data();
            },
            tag);
    }
    wnxStatus command(Set* s, int32_t number, Bytes data, INSTR_STRUCT** tag = nullptr) {
        return sets->add(
            s, device, kJ1587, kRequestCommand,
            [&](INSTR_STRUCT& r) {
                r.descriptor.command.number = number;
                // The bytes go into the descriptor itself, so unlike a write nothing has to be
                // kept; the caller passes no more than the descriptor's array holds.
                std::copy(data.begin(), data.end(), r.descriptor.command.data);
            },
            tag);
    }
    // Here the bytes after the PID are the MID mask in byte 6 and the PID mask in 7 and 8. A mask
    // bit of 0 leaves that bit of the sender or parameter out of the comparison.
    wnxStatus monitor(Set* s, uint16_t pid, uint8_t midMask, uint16_t pidMask, uint32_t size,
                      Answer* into) {
        return sets->add(
            s, device, kJ1587, kRequestMonitor,
            [&](INSTR_STRUCT& r) {
                auto* d = reinterpret_cast<uint8_t*>(&r.descriptor);
                base::writeLe32(d, size);
                base::writeLe16(d + 4, pid);
                d[6] = midMask;
                base::writeLe16(d + 7, pidMask);
                r.buffer = into->buffer;
                r.length = &into->length;
            },
            &into->tag);
    }
    // Processing does not wait, so the clock is moved 20 ms to let the messages go out before a
    // test looks at them.
    void run(Set* s, uint32_t options = 0) {
        sets->process(s, options);
        runFor(20);
    }
    // Plays the node `mid`; the bytes passed begin after the MID. The time that follows lets the
    // library handle the message before the test checks a status.
    void from(uint8_t mid, const Bytes& afterMid) {
        inject({6, mid, 0, 0, 0, 0, 0}, afterMid);
        runFor(20);
    }
    // Sorting makes the comparison independent of the order in which a set's messages leave; the
    // order of parameters within a message still counts.
    std::vector<Bytes> sortedMessages() {
        std::vector<Bytes> out = messages();
        std::sort(out.begin(), out.end());
        return out;
    }

    // Buffers outlive the sets, whose requests may still write to them when aborted.
    Answer& fresh() { return answers.emplace_back(); }

    WNX_DEVICE device = 0;
    // A list, so that the references fresh() hands out, and the buffer addresses held by requests,
    // stay valid as more answers are added.
    std::list<Answer> answers;
    std::list<Bytes> written;
    // Declared last, so it would also be destroyed before the buffers above; optional, so that
    // TearDown can end it earlier.
    std::optional<FamilySets> sets{std::in_place};
};

using J1587SetBuild = J1587SetTest;
using J1587SetAnswers = J1587SetTest;

TEST_F(J1587SetBuild, ReadsOfOneNodeShareAMessageWhileItStaysWithinTwentyBytes) {
    struct Case {
        const char* name;
        uint32_t options;
        std::vector<uint16_t> pids;
        std::vector<Bytes> messages;
    };
    auto asks = [](std::vector<uint16_t> pids) {  // one message asking the PIDs in this order
        Bytes m{kLocalMid};
        // A PID of 256 or more is sent as 255 at the start of the message and then its low byte,
        // so 300 becomes 44. Only the first PID is looked at, so one call must list PIDs of a
        // single page.
        if (pids[0] >= 256) m.push_back(255);
        for (uint16_t pid : pids) m.insert(m.end(), {128, uint8_t(pid), kEcuMid});
        return m;
    };
    // Each read costs three bytes after the MID: six make 1 + 18 = 19 bytes, a seventh would make
    // 22 and moves to a second message. Within a message the read added last comes first. Option
    // 0x400 gives each parameter its own message, 0x001 stops equal reads from sharing one
    // question, and 0x401 does both.
    const Case cases[] = {
        {"two reads", 0, {84, 190}, {asks({190, 84})}},
        {"six reads", 0, {1, 2, 3, 4, 5, 6}, {asks({6, 5, 4, 3, 2, 1})}},
        {"seven reads", 0, {1, 2, 3, 4, 5, 6, 7}, {asks({6, 5, 4, 3, 2, 1}), asks({7})}},
        {"one parameter a message", 0x400, {84, 190}, {asks({190}), asks({84})}},
        {"one answer for both", 0, {84, 84}, {asks({84})}},
        {"duplicates kept", 0x001, {84, 84}, {asks({84, 84})}},
        {"duplicates kept apart", 0x401, {84, 84}, {asks({84}), asks({84})}},
        {"pages apart", 0, {84, 300}, {asks({300}), asks({84})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The sets of earlier cases live until TearDown, so the frames are cleared to compare only
        // what this case sends.
        bus.clearFrames();
        Set* s = sets->make();
        for (uint16_t pid : c.pids) ASSERT_EQ(read(s, pid, 8, &fresh()), 0);
        run(s, c.options);
        std::vector<Bytes> expected = c.messages;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sortedMessages(), expected);
    }
}

TEST_F(J1587SetBuild, RequestsTheFamilyDoesNotServeAreRefused) {
    Set* s = sets->make();
    // One answer can serve all the cases because the set is never processed; the test looks only
    // at the status of adding.
    Answer& a = fresh();
    struct Case {
        const char* name;
        std::function<wnxStatus()> add;
        wnxStatus expected;
    };
    // The refusals fall into three groups: 59 where the data or buffer has the wrong size, 18 for
    // PIDs past the two pages of 256, and 93 for a special read or command number that is not
    // served. PID 200 carries a one-byte count, so 256 bytes cannot be expressed. The accepted
    // cases sit beside the refused ones to mark the limits, such as command 40 against 41.
    const Case cases[] = {
        {"write of a 1-byte PID with 2 bytes",
         [&] {
             return write(s, 100, {1, 2});
         },
         59},
        {"write of a 1-byte PID with 1 byte", [&] { return write(s, 100, {1}); }, 0},
        {"write of a counted PID beyond 255", [&] { return write(s, 200, Bytes(256)); }, 59},
        {"write beyond the message buffer", [&] { return write(s, 254, Bytes(1020)); }, 59},
        {"write of PID 512", [&] { return write(s, 512, {1}); }, 18},
        {"command 41", [&] { return command(s, 41, {}); }, 93},
        {"command 0", [&] { return command(s, 0, {}); }, 0},
        {"command 40", [&] { return command(s, 40, {12}); }, 0},
        {"special read type 3", [&] { return read(s, 100, 8, &a, 3); }, 93},
        {"special read without a buffer", [&] { return read(s, 100, 0, &a, 1); }, 59},
        {"read of a 2-byte PID into 1 byte", [&] { return read(s, 190, 1, &a); }, 59},
        {"read of PID 600", [&] { return read(s, 600, 8, &a); }, 18},
        {"monitor without a buffer", [&] { return monitor(s, 84, 255, 0xFFFF, 0, &a); }, 59},
    };
    for (const Case& c : cases) EXPECT_EQ(c.add(), c.expected) << c.name;
}

TEST_F(J1587SetBuild, WritesCarryTheirDataAndShareMessagesOnlyWhereTheyFit) {
    Set* s = sets->make();
    INSTR_STRUCT* tags[4] = {};
    ASSERT_EQ(write(s, 100, {7}, &tags[0]), 0);
    ASSERT_EQ(write(s, 200, {1, 2, 3}, &tags[1]), 0);
    ASSERT_EQ(write(s, 254, {9, 9}, &tags[2]), 0);  // takes the rest of its message
    ASSERT_EQ(write(s, 300, {5}, &tags[3]), 0);
    run(s);
    // PIDs 200 and 100 share a message, the later write first, and only 200 carries a count byte.
    // PID 254 has no count, so its data runs to the end of the message and nothing may follow it.
    // PID 300 needs the leading 255 and cannot join page-one parameters.
    EXPECT_EQ(sortedMessages(), (std::vector<Bytes>{
                                    {kLocalMid, 200, 3, 1, 2, 3, 100, 7},
                                    {kLocalMid, 254, 9, 9},
                                    {kLocalMid, 255, 44, 5},
                                }));
    // No node has answered anything: a write ends with 0 once its message is sent.
    for (INSTR_STRUCT* tag : tags) EXPECT_EQ(reqGetStatus(tag), 0);
}

// A short message that fails while a long one is under way ends every request of the device;
// the long-message transmitter is free again for the next long write.
TEST_F(J1587SetBuild, AFailureDuringALongWriteLeavesTheNextLongWriteFree) {
    // Sends now stay under way until completeOldest ends them, which lets the test fail the short
    // message while the long write waits behind it.
    row.deferCompletions = true;
    Set* s = sets->make();
    INSTR_STRUCT* tags[2] = {};
    ASSERT_EQ(write(s, 100, {7}, &tags[0]), 0);
    // Thirty data bytes exceed a twenty-byte message, so this write has to go through the
    // long-message transmitter.
    ASSERT_EQ(write(s, 200, Bytes(30, 0x33), &tags[1]), 0);
    run(s);
    ASSERT_EQ(messages(), (std::vector<Bytes>{{kLocalMid, 100, 7}}));  // the long one behind it
    ASSERT_TRUE(row.completeOldest(wnx::kTransmitFailed));
    runFor(20);
    // Both writes get the failure, although only the short message was reported as failed.
    for (INSTR_STRUCT* tag : tags) EXPECT_EQ(reqGetStatus(tag), wnx::kTransmitFailed);
    // Sends that are still held are completed one by one, with time after each for whatever
    // follows it; only then are the frames cleared, so that the count at the end covers the second
    // long write alone.
    row.deferCompletions = false;
    while (row.completeOldest(0)) runFor(20);
    bus.clearFrames();

    Set* again = sets->make();
    INSTR_STRUCT* tag = nullptr;
    ASSERT_EQ(write(again, 200, Bytes(30, 0x44), &tag), 0);
    run(again);
    runFor(100);
    EXPECT_EQ(reqGetStatus(tag), 0);
    // The thirty bytes take three messages, and the write ends with 0 although the test plays no
    // receiving node.
    EXPECT_EQ(messages().size(), 3u);
}

TEST_F(J1587SetAnswers, AReadOfTwoParametersEndsWithTheSecondAnswer) {
    Set* s = sets->make();
    Answer& speed = fresh();
    Answer& temperature = fresh();
    ASSERT_EQ(read(s, 84, 8, &speed), 0);
    ASSERT_EQ(read(s, 92, 8, &temperature), 0);
    run(s);
    ASSERT_EQ(messages().size(), 1u);
    // PID 92 has no value byte behind it here, so the message does not divide into whole
    // parameters.
    from(kEcuMid, {84, 0x11, 92});  // the walk does not end at the message end
    from(0x81, {84, 0x11});         // another node
    EXPECT_EQ(speed.status(), wnx::kPending);
    from(kEcuMid, {84, 0x11});
    // Both reads went out in one message and end together, so the answer for 84 alone leaves even
    // its own read pending.
    EXPECT_EQ(speed.status(), wnx::kPending);
    // PID 190 was not asked for; its two bytes are stepped over and do not disturb the read.
    from(kEcuMid, {92, 0x22, 190, 1, 2});
    EXPECT_EQ(speed.status(), 0);
    EXPECT_EQ(temperature.status(), 0);
    EXPECT_EQ(speed.value(), Bytes{0x11});
    EXPECT_EQ(temperature.value(), Bytes{0x22});
}

TEST_F(J1587SetAnswers, OneAnswerServesEveryCallerOfItsParameter) {
    Set* s = sets->make();
    Answer& first = fresh();
    Answer& second = fresh();
    ASSERT_EQ(read(s, 200, 8, &first), 0);
    ASSERT_EQ(read(s, 200, 4, &second), 0);
    run(s);
    // The two reads differ only in buffer size and still share one question; the three-byte answer
    // fits both the 8 and the 4 bytes and is copied to each.
    ASSERT_EQ(messages().size(), 1u);
    from(kEcuMid, {200, 3, 1, 2, 3});
    EXPECT_EQ(first.status(), 0);
    EXPECT_EQ(second.status(), 0);
    EXPECT_EQ(first.value(), (Bytes{1, 2, 3}));
    EXPECT_EQ(second.value(), (Bytes{1, 2, 3}));
}

TEST_F(J1587SetAnswers, AValueLongerThanItsBufferEndsWith1AndItsLength) {
    Set* s = sets->make();
    Answer& a = fresh();
    ASSERT_EQ(read(s, 200, 4, &a), 0);
    run(s);
    from(kEcuMid, {200, 6, 1, 2, 3, 4, 5, 6});
    EXPECT_EQ(a.status(), wnx::kBufferTooSmall);
    // The caller learns the size it would have needed: six bytes came for a buffer of four, and
    // none of them is stored, not even the first four.
    EXPECT_EQ(a.length, 6u);
    EXPECT_EQ(Bytes(a.buffer, a.buffer + 4), Bytes(4, 0));  // nothing written past or into it
}

TEST_F(J1587SetAnswers, AGlobalReadCollectsEveryNodeUntilItsTimeout) {
    wnxDeviceOptions options{};
    ASSERT_EQ(wnxSetDefaultDeviceOptions(WNX_J1708, 3, &options), 0);
    WNX_DEVICE everyNode = 0;
    ASSERT_EQ(open(&everyNode, WNX_J1708, kLocalMid, 255, &options, 2), 0);
    // Room for both answers, for the first only, for none: answers that came but did not fit
    // end the read at its time-out as too large for the buffer, not as unanswered.
    for (uint32_t size : {10u, 4u, 2u}) {
        SCOPED_TRACE(size);
        bus.clearFrames();
        Set* s = sets->make();
        Answer& a = fresh();
        ASSERT_EQ(read(s, 84, size, &a, 0, everyNode), 0);
        run(s);
        // To all nodes the question is PID 0 followed by the parameter, without the MID that a
        // question to a single node carries.
        EXPECT_EQ(messages(), (std::vector<Bytes>{{kLocalMid, 0, 84}}));
        from(0x80, {84, 7});
        from(0x81, {84, 9, 92, 1});
        // The number of nodes that will answer is unknown, so even two answers do not end the
        // read; only the time-out does.
        EXPECT_EQ(a.status(), wnx::kPending);
        runFor(3055);
        // Each answer is stored as sender, PID and value, three bytes here, and the unasked PID 92
        // is left out. The length counts both records, 6, however many fitted.
        EXPECT_EQ(a.length, 6u);
        if (size == 10) {
            EXPECT_EQ(a.status(), 0);
            EXPECT_EQ(a.value(), (Bytes{0x80, 84, 7, 0x81, 84, 9}));
        } else if (size == 4) {
            EXPECT_EQ(a.status(), wnx::kBufferTooSmall);
            // Records are stored whole or not at all: the first takes three of the four bytes, and
            // the second is dropped instead of being cut.
            EXPECT_EQ(Bytes(a.buffer, a.buffer + 3), (Bytes{0x80, 84, 7}));
        } else {
            EXPECT_EQ(a.status(), wnx::kBufferTooSmall);
            EXPECT_EQ(Bytes(a.buffer, a.buffer + 2), Bytes(2, 0));
            EXPECT_EQ(messages().size(), 1u);  // no second try
        }
    }
}

TEST_F(J1587SetAnswers, DiagnosticRequestsAreAnsweredInParameter196) {
    Set* s = sets->make();
    Answer& text = fresh();
    INSTR_STRUCT* every = nullptr;
    INSTR_STRUCT* pageTwo = nullptr;
    ASSERT_EQ(read(s, 100, 8, &text, 1), 0);
    ASSERT_EQ(command(s, 0, {}, &every), 0);
    ASSERT_EQ(command(s, 40, {255, 44}, &pageTwo), 0);
    run(s);
    // The three requests do not share messages. In the last byte the bit 0x20 marks page one, so
    // the command for {255, 44} sends 0x40 without it, and the upper bits tell the kinds of
    // request apart.
    EXPECT_EQ(sortedMessages(), (std::vector<Bytes>{
                                    {kLocalMid, 195, 3, kEcuMid, 44, 0x40},
                                    {kLocalMid, 195, 3, kEcuMid, 100, 0x20},
                                    {kLocalMid, 195, 3, kEcuMid, 255, 0xA0},
                                }));
    from(kEcuMid, {196, 5, 100, 0xE0, 'n', 'o', '!'});  // clearing, not the text
    from(kEcuMid, {196, 1, 100});                       // too short to tell
    EXPECT_EQ(text.status(), wnx::kPending);
    // The count of 5 covers the code and its type byte as well, which leaves three characters for
    // the caller.
    from(kEcuMid, {196, 5, 100, 0x20, 'a', 'b', 'c'});
    EXPECT_EQ(text.status(), 0);
    EXPECT_EQ(text.value(), (Bytes{'a', 'b', 'c'}));

    from(kEcuMid, {196, 2, 44, 0x60});  // page 1 code 44: not the page-2 command
    EXPECT_EQ(reqGetStatus(pageTwo), wnx::kPending);
    from(kEcuMid, {196, 2, 44, 0x40});
    EXPECT_EQ(reqGetStatus(pageTwo), 0);
    EXPECT_EQ(reqGetStatus(every), wnx::kPending);
    // The command for all codes was sent with 255, yet an answer naming code 17 ends it, since the
    // type byte 0xA0 matches.
    from(kEcuMid, {196, 2, 17, 0xA0});
    EXPECT_EQ(reqGetStatus(every), 0);
}

TEST_F(J1587SetAnswers, AMonitorTakesTheFirstMatchingParameterOfItsNodes) {
    Set* s = sets->make();
    Answer& anyNode = fresh();
    Answer& ecuOnly = fresh();
    // A MID mask of 0 accepts any sender, while 0xFF below insists on the device's own node. The
    // PID mask 0xFFFF compares the whole PID in both.
    ASSERT_EQ(monitor(s, 84, 0, 0xFFFF, 8, &anyNode), 0);
    ASSERT_EQ(monitor(s, 84, 0xFF, 0xFFFF, 8, &ecuOnly), 0);
    run(s);
    // A monitor only listens, so processing the set puts nothing on the bus.
    EXPECT_TRUE(messages().empty());
    from(0x99, {84, 5});
    EXPECT_EQ(anyNode.status(), 0);
    EXPECT_EQ(anyNode.value(), Bytes{5});
    EXPECT_EQ(ecuOnly.status(), wnx::kPending);
    from(kEcuMid, {84, 6});
    EXPECT_EQ(ecuOnly.status(), 0);
    EXPECT_EQ(ecuOnly.value(), Bytes{6});
}

using J1587SetSimulated = SimulatedEcuTest;

TEST_F(J1587SetSimulated, AReadThroughTheFlatApiGetsTheSimulatedEcusValue) {
    // The script's bytes are hexadecimal: 54 is PID 84 and 2A the value 42. The input line has to
    // match the read's question byte for byte, with the local MID first and the ECU's MID last.
    ASSERT_EQ(openOnSimulator(WNX_J1708,
                              "D1708\n"
                              "I AC 80 54 80\nO 80 54 2A\n",  // PID 84 asked of MID 80: 42
                              kLocalMid, kEcuMid),
              0);
    WNX_READ_PARAMS params{};
    auto* d = reinterpret_cast<uint8_t*>(&params);
    // The size given here has to match the buffer below, because the call has no other way to
    // learn it.
    base::writeLe32(d, 4);
    base::writeLe16(d + 4, 84);
    uint8_t buffer[4] = {};
    uint32_t length = 0;
    const WNX_DATA_LINK link{device, kJ1587, 0, 0};
    // This call blocks, unlike the sets above: the test thread waits inside it while the clock
    // driver moves the time on.
    EXPECT_EQ(wnxRead(&link, &params, buffer, &length, 0, nullptr), 0);
    EXPECT_EQ(length, 1u);
    EXPECT_EQ(buffer[0], 42);
    // Only the PID is replaced; the size and the type from the first read stay in the parameters.
    base::writeLe16(d + 4, 85);  // nobody answers: three tries
    EXPECT_EQ(wnxRead(&link, &params, buffer, &length, 0, nullptr), wnx::kNoResponse);
}

}  // namespace
}  // namespace datalink::tests
