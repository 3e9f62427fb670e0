// The protocol-set base and the ordered request list, driven by small sets and requests of the
// test's own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/library_request.h"
#include "api/protocol_set_table.h"
#include "datalink/wnx_status.h"
#include "protocols/generic_proto_set.h"
#include "protocols/generic_request.h"
#include "protocols/request_list.h"

namespace datalink::tests {
namespace {

// A set that counts what it built and threw away, and refuses requests of type 99.
class CountingSet : public GenericProtoSet {
  public:
    explicit CountingSet(uint32_t options) : GenericProtoSet(options) {}
    wnxStatus abortAll(Device*) override { return 0; }
    wnxStatus prepare(Device*) override {
        built = true;
        finishPrepare(1);
        return 0;
    }
    wnxStatus start(Device*) override { return 0; }
    // Counts only when something was built, so discarding an unprepared set leaves the count
    // alone.
    void discardBuilt() override {
        if (built) ++discarded;
        built = false;
    }
    // Runs for each request offered to the set; a status other than success keeps the request out.
    wnxStatus checkRequest(INSTR_STRUCT* r) override {
        return r->type == 99 ? wnx::kInvalidCommand : wnx::kSuccess;
    }
    void buildMessages() override { ++builds; }
    void resetRequests() override { ++resets; }

    bool built = false;
    int discarded = 0, builds = 0, resets = 0;
};

// Leaves the cursor at the end, so a caller that next wants the current request has to rewind
// first.
std::vector<INSTR_STRUCT*> walk(GenericProtoSet& set) {
    std::vector<INSTR_STRUCT*> seen;
    for (set.rewind(); !set.atEnd(); set.next()) seen.push_back(set.current());
    return seen;
}

TEST(ReqEngineProtoSets, AnEmptySetWalksNowhereAndARefusedRequestChangesNothing) {
    CountingSet set(0);
    ASSERT_EQ(set.valid(), 1);
    EXPECT_EQ(set.current(), nullptr);
    EXPECT_EQ(set.next(), 1);  // the end indication, without moving
    EXPECT_EQ(set.current(), nullptr);
    set.removeCurrent();  // harmless at the end

    INSTR_STRUCT a, b, refused;
    refused.type = 99;
    ASSERT_EQ(set.addRequest(&a), 0);
    ASSERT_EQ(set.prepare(nullptr), 0);
    EXPECT_EQ(set.addRequest(&refused), wnx::kInvalidCommand);
    // The check comes before any change, so a refusal costs neither the built requests nor the
    // list.
    EXPECT_TRUE(set.built);  // the built requests stay
    EXPECT_EQ(walk(set), (std::vector<INSTR_STRUCT*>{&a}));

    ASSERT_EQ(set.addRequest(&b), 0);  // newest first; built requests go
    EXPECT_FALSE(set.built);
    // The walk above had left the cursor at the end; adding b puts it on b without a rewind.
    EXPECT_EQ(set.current(), &b);
    EXPECT_EQ(walk(set), (std::vector<INSTR_STRUCT*>{&b, &a}));

    set.prepare(nullptr);
    // Puts the cursor on b, the newest, which the removal then takes out.
    set.rewind();
    set.removeCurrent();  // takes b out, leaves the library request alone
    EXPECT_EQ(walk(set), (std::vector<INSTR_STRUCT*>{&a}));
    set.prepare(nullptr);
    EXPECT_EQ(set.setOptions(0x400, nullptr), 0);
    EXPECT_EQ(set.options(), 0x400u);
    // The three are adding b, removing b and changing the options, each after a prepare(). Adding
    // a does not count because nothing was built yet, and neither does the refused request.
    EXPECT_EQ(set.discarded, 3);
    // One build and one reset for each of the three prepare() calls.
    EXPECT_EQ(set.builds, 3);
    EXPECT_EQ(set.resets, 3);
}

TEST(ReqEngineProtoSets, TheTableRowsReachTheSetAndRefuseIncompatibleAddresses) {
    struct Case {
        int32_t instruction, link;
        wnxStatus expected;
    };
    // Instruction 5 passes on WNX_J1708 but gets 61 on link 9 and 62 on WNX_J1939_11, while
    // instruction 10 gets 60 on the very link where 5 passes. The result therefore depends on the
    // pair.
    for (const Case& c : {Case{10, WNX_J1708, 60}, Case{5, 9, 61}, Case{5, WNX_J1939_11, 62},
                          Case{3, WNX_USB_11, 0}, Case{5, WNX_J1708, 0}, Case{8, WNX_J1708, 62}})
        EXPECT_EQ(checkInstructionAddress(c.instruction, c.link), c.expected)
            << c.instruction << " on " << c.link;

    // The table reaches the set through void pointers, so a set made by create() has to go back
    // through destroy(), which knows its type.
    const ProtocolSetOps ops = protocolSetOps<CountingSet>(1u << WNX_J1708);
    void* set = ops.create(0x1);
    ASSERT_NE(set, nullptr);
    INSTR_STRUCT a;
    EXPECT_EQ(ops.addRequest(set, &a), 0);
    ops.first(set);
    EXPECT_EQ(ops.current(set), &a);
    // Stepping off the last request still returns 0; only a step from the end returns 1. Loops
    // should therefore test current() for null rather than the result of next().
    EXPECT_EQ(ops.next(set), 0);
    EXPECT_EQ(ops.next(set), 1);
    EXPECT_EQ(ops.current(set), nullptr);
    ops.destroy(set);
}

// A request identified by its parameter (0-511) that absorbs requests of the same parameter;
// it belongs to no device.
class ParamRequest : public GenericRequest {
  public:
    ParamRequest(int pid, std::string name, std::vector<std::string>* log)
        : GenericRequest(nullptr, 0, 0, 0, 5), pid_(pid), name_(std::move(name)), log_(log) {}
    // Logging here makes each deletion visible, so the test can tell a merged request from one
    // merely skipped. The log has to outlive the request.
    ~ParamRequest() override { log_->push_back("~" + name_); }
    void cancel(int32_t status) override { log_->push_back(name_ + ":" + std::to_string(status)); }
    int16_t buildMessage() override { return 1; }
    void resetTries() override {}
    void queue(int16_t) override { log_->push_back("queue " + name_); }
    // A return of 1 means that other has been deleted and the caller must not touch it again; 0
    // leaves it unchanged. Its name is logged before the delete because it is read from that
    // object. The cast relies on the list holding nothing but ParamRequests.
    int16_t absorb(GenericRequest* other, uint32_t options) override {
        auto* o = static_cast<ParamRequest*>(other);
        if ((options & 0x001) || o->pid_ != pid_) return 0;
        log_->push_back(name_ + "<" + o->name_);
        delete other;
        return 1;
    }
    uint8_t addressByte() const override { return 0x80; }
    // Parameters from 256 up share the identifier 255 and are told apart by the low byte: 300
    // gives 255 and 44, 301 gives 255 and 45.
    uint8_t identifierByte() const override { return pid_ < 256 ? uint8_t(pid_) : 255; }
    uint8_t pageTwoIdentifier() const override { return uint8_t(pid_ & 0xFF); }
    int16_t offerMessage(const uint8_t*, uint16_t) override { return 0; }
    void takeParentData(const uint8_t*, uint16_t, GenericRequest*) override {}
    uint8_t messageHead() override { return 0x80; }
    void appendMessage(uint8_t*&) override {}

  private:
    int pid_;
    std::string name_;
    std::vector<std::string>* log_;
};

TEST(ReqEngineProtoSets, TheListSortsByParameterNewestFirstAndCombinesInOneWalk) {
    // Declared before the list so that it is destroyed after it; requests still held at that point
    // would log their end here.
    std::vector<std::string> log;
    J1587RequestList list;
    ASSERT_EQ(list.valid(), 1);
    EXPECT_TRUE(list.isEmpty());
    for (auto [pid, name] : std::vector<std::pair<int, std::string>>{
             {301, "p301"}, {300, "old300"}, {250, "p250"}, {300, "new300"}, {254, "p254"},
             {300, "last300"}})
        ASSERT_EQ(list.insertOrdered(new ParamRequest(pid, name, &log)), 0);
    list.queueAll();
    // Parameters rise, and among equal ones the latest added comes first: last300, new300, old300.
    // The parameters 300 and 301 sort behind 254 although their low bytes are 44 and 45.
    EXPECT_EQ(log, (std::vector<std::string>{"queue p250", "queue p254", "queue last300",
                                             "queue new300", "queue old300", "queue p301"}));

    log.clear();
    list.combine(0x001);  // combining switched off
    EXPECT_TRUE(log.empty());
    list.combine(0);
    // last300 takes in new300 and then meets old300 in the same pass, so three requests become one
    // without a second combine().
    EXPECT_EQ(log, (std::vector<std::string>{"last300<new300", "~new300", "last300<old300",
                                             "~old300"}));
    log.clear();
    list.cancelAll(87);
    // No entry starts with "~": cancelling tells the requests their status but leaves them in the
    // list.
    EXPECT_EQ(log, (std::vector<std::string>{"p250:87", "p254:87", "last300:87", "p301:87"}));
    log.clear();
    list.deleteAll();
    EXPECT_TRUE(list.isEmpty());
    // The four are the destructor entries of the requests left after combining; their order is not
    // checked.
    EXPECT_EQ(log.size(), 4u);
}

}  // namespace
}  // namespace datalink::tests
