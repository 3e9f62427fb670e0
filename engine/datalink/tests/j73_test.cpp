// J1939-73 stop and start broadcasts: the commands a set takes, the DM13 messages they send and
// their acknowledgements on a J1939 device on a bus in memory (the test plays the remote node),
// and the hold cycle on the manual clock.
#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "api/device.h"
#include "api/library_request.h"
#include "base/clock.h"
#include "datalink/wnx_link.h"
#include "datalink/wnx_status.h"
#include "family_sets.h"
#include "link/generic_device.h"
#include "link_stack_fixture.h"
#include "protocols/generic_process.h"
#include "protocols/j73/j73_hold.h"
#include "protocols/j73/j73_requests.h"

namespace datalink::tests {
namespace {

constexpr uint8_t kLocalAddress = 249;
constexpr uint8_t kJ73Remote = 0x00;
constexpr int32_t kJ73 = 7;

Bytes commandData(uint32_t selection, uint16_t allNodes) {
    Bytes data(16, 0);
    base::writeLe32(data.data(), selection);
    base::writeLe16(data.data() + 4, allNodes);
    return data;
}

Bytes holdMessage() {
    return {0xFF, 0xFF, 0xFF, 0x1F, 0xFF, 0xFF, 0xFF, 0xFF};
}

// A J1939 device opened through the flat API; sets of J1939-73 commands processed on it.
class J73Commands : public LinkStackTest {
  protected:
    void SetUp() override {
        LinkStackTest::SetUp();
        uint8_t local = kLocalAddress;
        passes.reset();  // the claim needs the clock to move
        ASSERT_EQ(wnxOpenDevice(&device, 1, 0, 0, 0, 3, WNX_J1939_11, 0, 0, 250, "pw", 0, &local,
                                kJ73Remote, nullptr),
                  0);
        passes.emplace();
        bus.clearFrames();
    }
    void TearDown() override {
        sets.reset();  // a command may wait still: aborted
        EXPECT_EQ(api([&] { return wnxCloseDevice(device); }), 0);
        LinkStackTest::TearDown();
    }

    // The flat API takes channel 2 itself: the test thread lets it go meanwhile.
    template <class Call>
    wnxStatus api(Call call) {
        passes.reset();
        const wnxStatus r = call();
        passes.emplace();
        return r;
    }
    wnxStatus command(Set* s, int32_t number, const Bytes& data, INSTR_STRUCT** tag) {
        return sets->add(
            s, device, kJ73, kRequestCommand,
            [&](INSTR_STRUCT& r) {
                r.descriptor.command.number = number;
                std::copy(data.begin(), data.end(), r.descriptor.command.data);
            },
            tag);
    }
    // A set with one command, processed without waiting: a new set, or `again` emptied (its
    // J1939-73 part, and so its hold, stays).
    INSTR_STRUCT* run(int32_t number, uint32_t selection, uint16_t allNodes = 0,
                      Set* again = nullptr) {
        Set* s = again ? again : sets->make();
        if (again) {
            EXPECT_EQ(setClear(s), 0);
        }
        INSTR_STRUCT* tag = nullptr;
        EXPECT_EQ(command(s, number, commandData(selection, allNodes), &tag), 0);
        sets->process(s);
        runFor(5);
        return tag;
    }
    // The node answers in a proprietary-A message to the local address, the only kind the
    // J1939 process takes.
    void acknowledge(uint8_t control, uint8_t format = 223, size_t length = 8) {
        Bytes data{control, 0xFF, format, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        data.resize(length);
        inject(j1939(kJ73Remote, kLocalAddress, 0xEF), data);
        runFor(5);
    }
    // What the library sent: destination, PDU format and data of each frame.
    struct Sent {
        uint8_t destination;
        uint8_t format;
        Bytes data;
        bool operator==(const Sent&) const = default;
        friend std::ostream& operator<<(std::ostream& os, const Sent& s) {
            os << int(s.destination) << "/" << int(s.format) << ":";
            for (uint8_t b : s.data) os << " " << std::hex << int(b) << std::dec;
            return os;
        }
    };
    std::vector<Sent> frames() {
        std::vector<Sent> out;
        for (const loopbus::Frame& f : sent()) out.push_back({f.address[1], f.address[2], f.data});
        return out;
    }
    size_t holdCount() {
        size_t n = 0;
        for (const loopbus::Frame& f : sent())
            n += f.address[1] == 255 && f.data == holdMessage() ? 1 : 0;
        return n;
    }
    // Runs `ms`, noting when each hold message went (from t0).
    void runNotingHolds(uint64_t ms) {
        const uint64_t end = clock.now() + ms;
        while (clock.now() < end) {
            const size_t before = holdCount();
            if (runUntil([&] { return holdCount() > before; }, end - clock.now()))
                holds.push_back(clock.now() - t0);
        }
    }

    WNX_DEVICE device = 0;
    std::optional<FamilySets> sets{std::in_place};
    uint64_t t0 = 0;
    std::vector<uint64_t> holds;
};

TEST_F(J73Commands, OnlyStopAndStartCommandsAreTaken) {
    WNX_SET s = 0;
    ASSERT_EQ(api([&] { return wnxCreateSet(&s); }), 0);
    const WNX_DATA_LINK link{device, kJ73, 0, 0};
    uint8_t buffer[16] = {1};
    uint32_t length = 0;
    WNX_READ_PARAMS read{};
    WNX_WRITE_PARAMS write{};
    WNX_MON_PARAMS monitor{};
    WNX_TAG tag = nullptr;
    EXPECT_EQ(api([&] { return wnxRead(&link, &read, buffer, &length, s, &tag); }),
              wnx::kInvalidCommand);
    EXPECT_EQ(api([&] { return wnxWrite(&link, &write, buffer, s, &tag); }), wnx::kInvalidCommand);
    EXPECT_EQ(api([&] { return wnxMonitor(&link, &monitor, buffer, &length, s, &tag); }),
              wnx::kInvalidCommand);
    for (int32_t number : {0, 5, 40})
        EXPECT_EQ(api([&] { return wnxCommandEx(&link, number, buffer, s, &tag); }),
                  wnx::kInvalidCommand);
    EXPECT_EQ(api([&] { return wnxCommandEx(&link, 3, buffer, s, &tag); }), 0);
    EXPECT_EQ(api([&] { return wnxCommandEx(&link, 4, buffer, s, &tag); }), 0);
    EXPECT_EQ(api([&] { return wnxDeleteSet(s); }), 0);
}

TEST_F(J73Commands, TheMessageCarriesTheSelectedFieldsToItsDestination) {
    struct Case {
        int32_t command;
        uint32_t selection;
        uint16_t allNodes;
        Bytes message;
        uint8_t destination;
        uint16_t flags;
    };
    const Case cases[] = {
        {3, 0x1, 0, {0x3F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, kJ73Remote, 0x7},
        {4, 0x101, 0, {0x7F, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, kJ73Remote, 0x7},
        {3, 0x0, 0, Bytes(8, 0xFF), kJ73Remote, 0x7},
        {3, 0xFFFFFE01, 0, {0x3F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, kJ73Remote, 0x7},
        {3, 0x1FF, 0, {0x00, 0x00, 0x3F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, kJ73Remote, 0x7},
        {4, 0x0F0, 7, {0xFF, 0x55, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 255, 0x3},
    };
    GenericDevice* generic = devGetGenericDevice(devLookup(device));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selection);
        Bytes data = commandData(c.selection, c.allNodes);
        INSTR_STRUCT instr{};
        instr.type = kRequestCommand;
        instr.descriptor.command.number = c.command;
        J73CommandRequest request(&instr, generic, data.data(), kJ73Remote, nullptr, 0, 0);
        ASSERT_EQ(request.isValid(), 1);
        ASSERT_EQ(request.buildMessage(), 1);
        request.resetTries();
        EXPECT_EQ(request.getFlags(), c.flags);
        EXPECT_EQ(request.linkHeader()[1], c.destination);
        EXPECT_EQ(request.linkHeader()[2], 223);
        uint32_t length = 0;
        const ChainPosition at = request.getMessage(&length);
        Bytes message(length);
        request.chain().read(at, 0, message.data(), length);
        EXPECT_EQ(message, c.message);
        // Another answer of the node is taken and the command goes on waiting; an
        // acknowledgement of 7 bytes or of another format is not taken.
        const uint8_t other[8] = {2, 0xFF, 223, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        const uint8_t otherFormat[8] = {0, 0xFF, 222, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        EXPECT_EQ(request.offerMessage(other, 8), 1);
        EXPECT_EQ(request.offerMessage(other, 7), 0);
        EXPECT_EQ(request.offerMessage(otherFormat, 8), 0);
        EXPECT_EQ(request.getFlags(), c.flags);
    }

    // On the link: the source is the claimed address, the format 223.
    run(3, 0x1);
    run(4, 0x101, 1);
    EXPECT_EQ(frames(),
              (std::vector<Sent>{{kJ73Remote, 223, {0x3F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
                                 {255, 223, {0x7F, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}}));
    EXPECT_EQ(sent()[0].address[0], kLocalAddress);
}

// The remote address comes from the device's information, which stands while the port has no
// address of its own: a stop prepared after the port lost its address, and a start prepared
// while the port claims one again, go to the remote node once the claim stands.
TEST_F(J73Commands, CommandsPreparedWhileThePortHasNoAddressGoOnceItHasClaimedOne) {
    const LAT_HANDLE link = devLookup(device)->linkHandle;
    inject(j1939(kLocalAddress, 255, 0xEE), Bytes(8, 0x00));  // a lower NAME takes the address
    runFor(3000);
    ASSERT_EQ(latGetAddress(link, nullptr, nullptr, nullptr, nullptr), wnx::kNoAddressClaimed);
    bus.clearFrames();
    INSTR_STRUCT* stop = run(3, 0x1);  // its message has the port claim again
    ASSERT_EQ(latGetAddress(link, nullptr, nullptr, nullptr, nullptr), wnx::kAddressChanging);
    INSTR_STRUCT* start = run(4, 0x2);
    runFor(1000);
    std::vector<Sent> commands;
    for (const Sent& f : frames())
        if (f.format == 223) commands.push_back(f);
    EXPECT_EQ(commands,
              (std::vector<Sent>{{kJ73Remote, 223, {0x3F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
                                 {kJ73Remote, 223, {0xDF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}}));
    acknowledge(0);
    acknowledge(0);
    EXPECT_EQ(reqGetStatus(stop), 0);
    EXPECT_EQ(reqGetStatus(start), 0);
}

TEST_F(J73Commands, AnAddressedCommandEndsWithItsAcknowledgementOrAfterItsTries) {
    // Not taken (a 7-byte message, another format) or taken without ending it (byte 0 = 2).
    INSTR_STRUCT* stop = run(3, 0x1);
    acknowledge(0, 223, 7);
    acknowledge(0, 222);
    acknowledge(2);
    EXPECT_EQ(reqGetStatus(stop), wnx::kPending);
    acknowledge(0);
    EXPECT_EQ(reqGetStatus(stop), 0);

    INSTR_STRUCT* refused = run(4, 0x1);
    acknowledge(1);
    EXPECT_EQ(reqGetStatus(refused), wnx::kNotCompleted);

    // No answer: three tries of 3000 ms (plus 55) each.
    bus.clearFrames();
    INSTR_STRUCT* unanswered = run(3, 0x2);
    runFor(3 * 3055 - 10);
    EXPECT_EQ(reqGetStatus(unanswered), wnx::kPending);
    runFor(10);
    EXPECT_EQ(reqGetStatus(unanswered), wnx::kNoResponse);
    size_t commands = 0;
    for (const Sent& f : frames()) commands += f.destination == kJ73Remote ? 1 : 0;
    EXPECT_EQ(commands, 3u);
}

TEST_F(J73Commands, AnAllNodesCommandEndsAtItsConfirmationAndOnASetAbort) {
    INSTR_STRUCT* confirmed = run(3, 0x1, 1);
    EXPECT_EQ(reqGetStatus(confirmed), 0);

    row.deferCompletions = true;
    Set* s = sets->make();
    INSTR_STRUCT* aborted = nullptr;
    INSTR_STRUCT* addressed = nullptr;
    ASSERT_EQ(command(s, 4, commandData(0x1, 1), &aborted), 0);
    ASSERT_EQ(command(s, 4, commandData(0x2, 0), &addressed), 0);
    sets->process(s);
    runFor(5);
    EXPECT_EQ(reqGetStatus(aborted), wnx::kPending);
    EXPECT_EQ(setAbort(s), 0);
    EXPECT_EQ(reqGetStatus(aborted), wnx::kSetError);
    EXPECT_EQ(reqGetStatus(addressed), wnx::kSetError);
    row.deferCompletions = false;
    while (row.completeOldest(0)) {
    }
    runFor(5);
}

TEST_F(J73Commands, AnAcknowledgedStopIsHeldEveryFourSecondsUntilAStartOfItsSetReleasesIt) {
    Set* s = sets->make();
    INSTR_STRUCT* stop = run(3, 0x1, 0, s);
    inject(j1939(kJ73Remote, kLocalAddress, 0xEF), {0, 0xFF, 223, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    ASSERT_TRUE(runUntil([&] { return reqGetStatus(stop) == 0; }));
    t0 = clock.now();
    // A hold message queued when its 4000 ms have run out goes at the next pass (1 ms later on
    // this clock) and the bus confirms it at the pass after; the next one is due 4000 ms after
    // that confirmation.
    runNotingHolds(12010);
    EXPECT_EQ(holds, (std::vector<uint64_t>{4001, 8002, 12003}));
    EXPECT_EQ(addressOf(sent().back()), j1939(kLocalAddress, 255, 223));

    // A start in another set, a refused start and a start to all nodes of other fields leave
    // it; a start of the stopped field ends it.
    run(4, 0x1);
    acknowledge(0);
    run(4, 0x1, 0, s);
    acknowledge(1);
    run(4, 0x2, 1, s);
    runFor(4000);
    EXPECT_EQ(holdCount(), 4u);
    run(4, 0x1, 0, s);
    acknowledge(0);
    runFor(12000);
    EXPECT_EQ(holdCount(), 4u);
}

using J73Simulated = SimulatedEcuTest;

TEST_F(J73Simulated, TheSimulatedNodeAcknowledgesAStopAndRefusesAStart) {
    ASSERT_EQ(openOnSimulator(WNX_J1939_11,
                              "D 00 F9\n"
                              "I DF 3F\nO EF 00 FF DF\n"   // stop of field 0: done
                              "I DF 7F\nO EF 01 FF DF\n",  // start of field 0: refused
                              kLocalAddress, kJ73Remote),
              0);
    const WNX_DATA_LINK link{device, kJ73, 0, 0};
    EXPECT_EQ(wnxCommandEx(&link, 3, commandData(0x1, 0).data(), 0, nullptr), 0);
    EXPECT_EQ(wnxCommandEx(&link, 4, commandData(0x1, 0).data(), 0, nullptr), wnx::kNotCompleted);
}

// The hold request on its own, on a process of the test's that records what is queued and
// withdrawn and leaves the confirmations and failures to the test.
class RecordingProcess : public GenericProcess {
  public:
    RecordingProcess() : idle_(listCreate()) {}
    ~RecordingProcess() override { listDestroy(&idle_); }
    void withdraw(GenericRequest*, int16_t) override { ++withdrawn; }
    ListNode* registerRequest(GenericRequest* r) override {
        ListNode* node = nullptr;
        listAppend(idle_->next, r, &node);
        return node;
    }
    void unregisterRequest(GenericRequest* r) override { listUnlink(r->processNode()); }
    void enqueue(GenericRequest*) override { queuedAt.push_back(base::tickCount()); }
    void enqueueFirst(GenericRequest* r) override { enqueue(r); }
    void abortAll(int32_t) override {}
    int16_t isBusy() override { return 0; }
    void setMaxPendingReplies(uint8_t) override {}
    void service() override {}

    std::vector<uint32_t> queuedAt;
    int withdrawn = 0;

  private:
    ListNode* idle_;
};

class J73Hold : public CoreTest {
  protected:
    void SetUp() override {
        CoreTest::SetUp();
        device.setProcess(&process, kJ73);
        hold = std::make_unique<J73HoldRequest>(&device, kJ73);
        ASSERT_EQ(hold->isValid(), 1);
    }
    void TearDown() override { hold.reset(); }

    void note(int32_t command, uint32_t selection, uint16_t allNodes, uint8_t address) {
        const Bytes data = commandData(selection, allNodes);
        EXPECT_EQ(hold->noteCommand(data.data(), command, address), 0);
    }
    std::vector<std::pair<uint8_t, uint32_t>> records() const {
        std::vector<std::pair<uint8_t, uint32_t>> out;
        for (const J73Suspension* s = hold->suspensions(); s; s = s->next())
            out.emplace_back(s->address(), s->selection());
        return out;
    }
    void runFor(uint64_t ms) {
        for (uint64_t i = 0; i < ms; ++i) {
            clock.advance(1);
            service.pass();
        }
    }
    uint32_t elapsed() const { return uint32_t(clock.now() - t0); }

    ServicePasses service;
    RecordingProcess process;
    GenericDevice device{500, 8, 7, 1679, 1, 3, 1};
    std::unique_ptr<J73HoldRequest> hold;
    uint64_t t0 = clock.now();
};

TEST_F(J73Hold, StopsMergeByAddressAndOnlyTheirOwnKindOfStartClearsThem) {
    struct Step {
        int32_t command;
        uint32_t selection;
        uint16_t allNodes;
        uint8_t address;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::pair<uint8_t, uint32_t>> records;
        int16_t active;
    };
    const Case cases[] = {
        {"an empty stop holds until a start", {{3, 0, 0, 0x00}}, {{0x00, 0}}, 1},
        {"which drops it", {{3, 0, 0, 0x00}, {4, 0, 0, 0x00}}, {}, 0},
        {"two stops to one node merge", {{3, 0x1, 0, 0x00}, {3, 0x4, 0, 0x00}}, {{0x00, 0x5}}, 1},
        {"stops to two nodes", {{3, 0x1, 0, 0x00}, {3, 0x1, 0, 0x17}}, {{0x17, 1}, {0x00, 1}}, 1},
        {"a start clears its fields", {{3, 0x3, 0, 0x00}, {4, 0x1, 0, 0x00}}, {{0x00, 0x2}}, 1},
        {"the last field ends the hold", {{3, 0x3, 0, 0x00}, {4, 0x3, 0, 0x00}}, {}, 0},
        {"an addressed start leaves an all-nodes stop",
         {{3, 0x1, 1, 0x00}, {4, 0x1, 0, 0x00}},
         {{0x00, 0x1}},
         1},
        {"an all-nodes start clears every record",
         {{3, 0x1, 0, 0x00}, {3, 0x1, 0, 0x17}, {4, 0x1, 1, 0x00}},
         {},
         0},
        {"bits above 8 are no fields", {{3, 0x1, 0, 0x00}, {4, 0x201, 0, 0x00}}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hold = std::make_unique<J73HoldRequest>(&device, kJ73);
        for (const Step& s : c.steps) note(s.command, s.selection, s.allNodes, s.address);
        EXPECT_EQ(records(), c.records);
        EXPECT_EQ(hold->holdActive(), c.active);
    }
}

TEST_F(J73Hold, AHoldConfirmedMoreThanEightSecondsAfterTheLastEndsAndForgetsItsRecords) {
    for (uint32_t late : {8000u, 8001u}) {
        SCOPED_TRACE(late);
        hold = std::make_unique<J73HoldRequest>(&device, kJ73);
        process.queuedAt.clear();
        t0 = clock.now();
        note(3, 0x1, 0, 0x00);
        runFor(4000);
        ASSERT_EQ(process.queuedAt.size(), 1u);
        EXPECT_EQ(process.queuedAt[0] - uint32_t(t0), 4000u);
        EXPECT_EQ(hold->running(), 1);
        runFor(late - 4000);
        hold->onTransmitted(0);
        if (late == 8000) {
            EXPECT_EQ(hold->holdActive(), 1);
            EXPECT_EQ(records().size(), 1u);
            runFor(4000);  // the next one goes 4000 ms after this confirmation
            ASSERT_EQ(process.queuedAt.size(), 2u);
            EXPECT_EQ(process.queuedAt[1] - uint32_t(t0), 12000u);
        } else {
            EXPECT_EQ(hold->holdActive(), 0);
            EXPECT_EQ(hold->running(), 0);
            EXPECT_EQ(hold->suspensions(), nullptr);
            runFor(8000);
            EXPECT_EQ(process.queuedAt.size(), 1u);
        }
    }
}

TEST_F(J73Hold, ThreeFailedHoldMessagesInARowEndTheHold) {
    note(3, 0x1, 0, 0x00);
    runFor(4000);
    ASSERT_EQ(process.queuedAt.size(), 1u);
    hold->cancel(wnx::kTransmitFailed);
    runFor(305);
    ASSERT_EQ(process.queuedAt.size(), 2u);  // tried again 250 ms (plus 55) later
    EXPECT_EQ(process.queuedAt[1] - process.queuedAt[0], 305u);
    hold->cancel(wnx::kBusy);
    runFor(305);
    ASSERT_EQ(process.queuedAt.size(), 3u);
    EXPECT_EQ(hold->holdActive(), 1);
    hold->cancel(wnx::kTransmitFailed);
    EXPECT_EQ(hold->holdActive(), 0);
    EXPECT_EQ(hold->suspensions(), nullptr);
    runFor(8000);
    EXPECT_EQ(process.queuedAt.size(), 3u);
}

}  // namespace
}  // namespace datalink::tests
