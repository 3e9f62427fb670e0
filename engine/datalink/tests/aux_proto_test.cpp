// The auxiliary-device family on J1708 devices on the bus in memory (the test plays the
// auxiliary device): the messages of reads, writes and commands, which answers complete them,
// and which library requests the set refuses, on the manual clock.
#include <functional>
#include <list>
#include <optional>

#include "base/byte_order.h"
#include "datalink/wnx_status.h"
#include "family_sets.h"
#include "j1708_fixture.h"

namespace datalink::tests {
namespace {

constexpr int32_t kAux = 6;
// The device's own MID and that of the auxiliary device the test plays. A request goes out as
// kOwn, 0xFE, kTarget and a body; an answer comes back from kTarget as 0xFE, kOwn and a body.
constexpr uint8_t kOwn = 0x80;
constexpr uint8_t kTarget = 0xAC;

// A test adds requests through read, write or command, sends them with run, and then plays the
// other side with from or acknowledge. Time moves only when runFor is called, so timeouts happen
// exactly where a test asks for them.
class AuxProtoTest : public J1708DeviceTest {
  protected:
    void SetUp() override {
        J1708DeviceTest::SetUp();
        wnxDeviceOptions options{};
        ASSERT_EQ(wnxSetDefaultDeviceOptions(WNX_J1708, 3, &options), 0);
        ASSERT_EQ(open(&device, WNX_J1708, kOwn, kTarget, &options), 0);
        // Drops whatever the open put on the bus, so that messages() shows only what the test
        // causes.
        bus.clearFrames();
    }
    void TearDown() override {
        // The sets hold requests that name the device, so they go before the base fixture is taken
        // down. Keeping them in an optional makes this early destruction possible.
        sets.reset();
        J1708DeviceTest::TearDown();
    }

    // The request keeps pointers to buffer and length and fills them when the answer arrives, long
    // after read has returned. An Answer therefore must not move or die while its set can still
    // run.
    struct Answer {
        uint8_t buffer[256] = {};
        uint32_t length = 0;
        INSTR_STRUCT* tag = nullptr;
        int32_t status() const { return reqGetStatus(tag); }
    };

    // The descriptor holds the length and then the address, both little-endian, while the message
    // carries the address first and both big-endian. Length 4 at 0x1234 is 04 00 34 12 here and
    // 0x12, 0x34, 0, 4 on the bus.
    wnxStatus read(Set* s, uint16_t address, uint16_t length, Answer* into, uint32_t timeoutMs = 0,
                   uint16_t tries = 0) {
        return sets->add(
            s, device, kAux, kRequestRead,
            [&](INSTR_STRUCT& r) {
                auto* d = reinterpret_cast<uint8_t*>(&r.descriptor);
                base::writeLe16(d, length);
                base::writeLe16(d + 2, address);
                r.buffer = into->buffer;
                r.length = &into->length;
            },
            &into->tag, timeoutMs, tries);
    }
    // The descriptor starts with a one-byte length, followed by the little-endian address at byte
    // 1, so the layout differs from that of a read.
    wnxStatus write(Set* s, uint16_t address, const Bytes& data, INSTR_STRUCT** tag = nullptr) {
        // The request points to the data instead of holding it, so a copy is kept in the fixture;
        // the caller's vector is often a temporary.
        const Bytes& kept = written.emplace_back(data);
        return sets->add(
            s, device, kAux, kRequestWrite,
            [&](INSTR_STRUCT& r) {
                auto* d = reinterpret_cast<uint8_t*>(&r.descriptor);
                d[0] = uint8_t(kept.size());
                base::writeLe16(d + 1, address);
                r.data = kept.data();
            },
            tag);
    }
    // The data is copied into the descriptor itself, so unlike in write the caller's bytes need
    // not be kept.
    wnxStatus command(Set* s, int32_t number, const Bytes& data = {},
                      INSTR_STRUCT** tag = nullptr) {
        return sets->add(
            s, device, kAux, kRequestCommand,
            [&](INSTR_STRUCT& r) {
                r.descriptor.command.number = number;
                std::copy(data.begin(), data.end(), r.descriptor.command.data);
            },
            tag);
    }
    // Moves the clock on by 20 after starting the set, so that the message has gone out before the
    // test looks at the bus.
    void run(Set* s) {
        sets->process(s);
        runFor(20);
    }
    void from(uint8_t mid, const Bytes& afterMid) {
        inject({6, mid, 0, 0, 0, 0, 0}, afterMid);
        runFor(20);
    }
    // An acknowledgement from the auxiliary device, with data.
    void acknowledge(const Bytes& data = {}) {
        Bytes m{0xFE, kOwn, 0xAA};
        m.insert(m.end(), data.begin(), data.end());
        from(kTarget, m);
    }

    WNX_DEVICE device = 0;
    // Lists, because adding an element leaves the others where they are, and the requests hold
    // pointers into them.
    std::list<Answer> answers;
    std::list<Bytes> written;
    std::optional<FamilySets> sets{std::in_place};
};

// Tries four near misses before the right answer: too short, from another node, to another node
// and too long. The read has to stay pending through all of them.
TEST_F(AuxProtoTest, AReadTakesOnlyItsOwnAnswerOfExactlyTheLengthAsked) {
    Set* s = sets->make();
    Answer& a = answers.emplace_back();
    ASSERT_EQ(read(s, 0x1234, 4, &a, 500, 1), 0);
    run(s);
    EXPECT_EQ(messages(), (std::vector<Bytes>{{kOwn, 0xFE, kTarget, 0x30, 0x12, 0x34, 0, 4}}));
    acknowledge({1, 2, 3});                         // one byte short
    from(0x81, {0xFE, kOwn, 0xAA, 1, 2, 3, 4});     // another node
    from(kTarget, {0xFE, 0x81, 0xAA, 1, 2, 3, 4});  // to another node
    acknowledge({1, 2, 3, 4, 5});                   // one byte long
    EXPECT_EQ(a.status(), wnx::kPending);
    acknowledge({9, 8, 7, 6});
    EXPECT_EQ(a.status(), 0);
    EXPECT_EQ(a.length, 4u);
    // Compares one byte more than was asked for. The trailing 0 shows that nothing was written
    // past the fourth byte, not even by the five-byte answer before it.
    EXPECT_EQ(Bytes(a.buffer, a.buffer + 5), (Bytes{9, 8, 7, 6, 0}));
}

// With a timeout of 500 and two tries, the first wait of 600 ends the first try and sends the
// message again; the second wait ends the last try. The short answer in between neither completes
// the read nor stops the repeat.
TEST_F(AuxProtoTest, AnUnansweredReadEndsWith23AfterItsTries) {
    Set* s = sets->make();
    Answer& a = answers.emplace_back();
    ASSERT_EQ(read(s, 0x1234, 4, &a, 500, 2), 0);
    run(s);
    acknowledge({1, 2, 3});
    runFor(600);
    EXPECT_EQ(messages().size(), 2u);
    EXPECT_EQ(a.status(), wnx::kPending);
    runFor(600);
    EXPECT_EQ(a.status(), wnx::kNoResponse);
    EXPECT_EQ(a.length, 0u);
}

// Each body is what follows the three leading bytes. Commands 35 and 39 are given one data byte
// more than they send, {5, 6, 7} and {0x55, 1}, to show that the command number decides how many
// are used.
TEST_F(AuxProtoTest, WritesAndCommandsCarryTheirBodies) {
    struct Case {
        const char* name;
        std::function<wnxStatus(Set*, INSTR_STRUCT**)> add;
        Bytes body;
    };
    Bytes sixteen;
    for (uint8_t i = 1; i <= 16; ++i) sixteen.push_back(i);
    const Case cases[] = {
        {"write",
         [&](Set* s, INSTR_STRUCT** t) {
             return write(s, 0x0102, {7, 8, 9}, t);
         },
         {0x31, 0x01, 0x02, 3, 7, 8, 9}},
        {"command 28",
         [&](Set* s, INSTR_STRUCT** t) { return command(s, 28, {}, t); },
         {0x3B, 0x00}},
        {"command 33",
         [&](Set* s, INSTR_STRUCT** t) { return command(s, 33, {}, t); },
         {0x3B, 0x02}},
        {"command 34",
         [&](Set* s, INSTR_STRUCT** t) { return command(s, 34, {}, t); },
         {0x3C, 0x01}},
        {"command 35",
         [&](Set* s, INSTR_STRUCT** t) {
             return command(s, 35, {5, 6, 7}, t);
         },
         {0x79, 0x00, 5, 6}},
        {"command 36", [&](Set* s, INSTR_STRUCT** t) { return command(s, 36, sixteen, t); },
         [&] {
             Bytes b{0x40};
             b.insert(b.end(), sixteen.begin(), sixteen.end());
             return b;
         }()},
        {"command 39",
         [&](Set* s, INSTR_STRUCT** t) {
             return command(s, 39, {0x55, 1}, t);
         },
         {0x42, 0x55}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bus.clearFrames();
        // Each case gets a new set, so a run sends only that case's request.
        Set* s = sets->make();
        INSTR_STRUCT* tag = nullptr;
        ASSERT_EQ(c.add(s, &tag), 0);
        run(s);
        Bytes expected{kOwn, 0xFE, kTarget};
        expected.insert(expected.end(), c.body.begin(), c.body.end());
        EXPECT_EQ(messages(), std::vector<Bytes>{expected});
        from(kTarget, {0xFE, kOwn, 0xAB});  // not an acknowledgement
        EXPECT_EQ(reqGetStatus(tag), wnx::kPending);
        acknowledge();
        EXPECT_EQ(reqGetStatus(tag), 0);
    }
}

// Only the adding is checked; no set is run, which is why all the reads can share one Answer. The
// pairs sit on either side of each limit: 249 bytes pass and 250 do not, command 39 passes and 40
// does not.
TEST_F(AuxProtoTest, RequestsTheFamilyDoesNotServeAreRefused) {
    Set* s = sets->make();
    Answer& a = answers.emplace_back();
    struct Case {
        const char* name;
        std::function<wnxStatus()> add;
        wnxStatus expected;
    };
    const Case cases[] = {
        {"write of 249 bytes", [&] { return write(s, 0, Bytes(249, 1)); }, 0},
        {"write of 250 bytes", [&] { return write(s, 0, Bytes(250, 1)); }, 59},
        {"read of 249 bytes", [&] { return read(s, 0, 249, &a); }, 0},
        {"read of 250 bytes", [&] { return read(s, 0, 250, &a); }, 59},
        {"command 27", [&] { return command(s, 27); }, 93},
        {"command 39", [&] { return command(s, 39); }, 0},
        {"command 40", [&] { return command(s, 40); }, 93},
        {"monitor",
         [&] { return sets->add(s, device, kAux, kRequestMonitor, [](INSTR_STRUCT&) {}); }, 93},
    };
    for (const Case& c : cases) EXPECT_EQ(c.add(), c.expected) << c.name;
}

// The request added last goes out first, so the message of command 34 comes before that of command
// 28. The second run must give the same two messages, with no leftovers or repeats from the first.
TEST_F(AuxProtoTest, ASetRunTwiceSendsEachRequestOncePerRun) {
    Set* s = sets->make();
    INSTR_STRUCT* first = nullptr;
    INSTR_STRUCT* second = nullptr;
    ASSERT_EQ(command(s, 28, {}, &first), 0);
    ASSERT_EQ(command(s, 34, {}, &second), 0);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        bus.clearFrames();
        // Needs this-> because the loop counter hides the method of the same name.
        this->run(s);
        // One acknowledgement for each request. It does not say which request it answers, so two
        // identical ones complete both.
        acknowledge();
        acknowledge();
        EXPECT_EQ(messages(), (std::vector<Bytes>{{kOwn, 0xFE, kTarget, 0x3C, 0x01},
                                                  {kOwn, 0xFE, kTarget, 0x3B, 0x00}}));
        EXPECT_EQ(reqGetStatus(first), 0);
        EXPECT_EQ(reqGetStatus(second), 0);
    }
}

}  // namespace
}  // namespace datalink::tests
