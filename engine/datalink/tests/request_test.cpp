// Protocol requests on a process of the test's own, their answer timers on the manual clock:
// tries, checksum re-sends, busy stretching, dependents, and the message chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "datalink/wnx_status.h"
#include "link/generic_device.h"
#include "protocols/generic_process.h"
#include "protocols/generic_request.h"
#include "protocols/message_chain.h"

namespace datalink::tests {
namespace {

// Sends what is queued at once and confirms it; the test answers.
class EchoProcess : public GenericProcess {
  public:
    EchoProcess() : idle_(listCreate()) {}
    ~EchoProcess() override { listDestroy(&idle_); }
    // Removes each entry of the request, so one that was sent several times leaves none behind; a
    // request that is not queued changes nothing.
    void withdraw(GenericRequest* r, int16_t) override {
        queued.erase(std::remove(queued.begin(), queued.end(), r), queued.end());
    }
    // The node returned here is the one unregisterRequest() later gets back through processNode()
    // and unlinks.
    ListNode* registerRequest(GenericRequest* r) override {
        ListNode* node = nullptr;
        listAppend(idle_->next, r, &node);
        return node;
    }
    void unregisterRequest(GenericRequest* r) override { listUnlink(r->processNode()); }
    void enqueue(GenericRequest* r) override { send(r, "send"); }
    void enqueueFirst(GenericRequest* r) override { send(r, "first"); }
    void abortAll(int32_t) override {}
    int16_t isBusy() override { return busy; }
    void setMaxPendingReplies(uint8_t) override {}
    void service() override {}

    std::vector<std::string>* log = nullptr;
    std::vector<GenericRequest*> queued;
    int16_t busy = 0;

  private:
    void send(GenericRequest* r, const char* how);
    ListNode* idle_;
};

class TestRequest : public GenericRequest {
  public:
    // The base gets size 8 and process index 5, the number under which SetUp() attaches the
    // EchoProcess to the device.
    TestRequest(GenericDevice* device, std::string name, std::vector<std::string>* log,
                uint32_t timeout = 0, uint16_t retries = 0)
        : GenericRequest(device, timeout, retries, 8, 5), name(std::move(name)), log_(log) {}
    int16_t offerMessage(const uint8_t* data, uint16_t length) override {
        // Anything shorter than two bytes or not starting with 0x80 is left unclaimed. In the
        // second byte 0xEE stands for a bad checksum, and any other value for a good answer.
        if (length < 2 || data[0] != 0x80) return 0;
        if (data[1] == 0xEE)
            retryOrFail(wnx::kBadChecksum);
        else
            finish(0);
        // A bad checksum is claimed as well: the message was meant for this request even though it
        // leads to another try.
        return 1;
    }
    int16_t absorb(GenericRequest*, uint32_t) override { return 0; }
    void takeParentData(const uint8_t*, uint16_t, GenericRequest*) override {}
    uint8_t messageHead() override { return 0x80; }
    void appendMessage(uint8_t*& at) override { *at++ = 0x01; }
    void complete(int32_t status) override {
        log_->push_back(name + " done " + std::to_string(status));
        // Logged before the base runs, so a dependent that the base starts shows up in the log
        // after its parent's "done" line.
        GenericRequest::complete(status);
    }

    std::string name;
    std::vector<std::string>* log_;
};

// Everything happens inside the call: when queue() returns, the send is logged and confirmed, and
// the test can offer an answer at once. The cast requires that every request on this process is
// the TestRequest of this file.
void EchoProcess::send(GenericRequest* r, const char* how) {
    queued.push_back(r);
    log->push_back(std::string(how) + " " + static_cast<TestRequest*>(r)->name);
    r->markSent();
    r->onTransmitted(0);
}

class ReqEngineRequests : public CoreTest {
  protected:
    void SetUp() override {
        CoreTest::SetUp();
        process = std::make_unique<EchoProcess>();
        process->log = &log;
        // The log pointer is set before the process is attached, since send() writes through it
        // unchecked.
        device.setProcess(process.get(), 5);
    }
    // Destroys the requests while the device and process they refer to still exist.
    void TearDown() override { requests.clear(); }

    // The returned pointer is owned by `requests` and stays valid until TearDown(). The message is
    // built here, so a test just has to queue the request.
    TestRequest* make(const std::string& name, uint32_t timeout = 0, uint16_t retries = 0) {
        requests.push_back(std::make_unique<TestRequest>(&device, name, &log, timeout, retries));
        EXPECT_EQ(requests.back()->isValid(), 1);
        requests.back()->buildMessage();
        return requests.back().get();
    }
    // Runs passes until `ms` from now, one millisecond at a time; the ticks of what was logged.
    void runFor(uint64_t ms) {
        // One pass follows each millisecond, so a timer is served on the very tick it expires and
        // the next try starts counting from there. A single large step would blur the limits that
        // the tests check to the millisecond.
        for (uint64_t i = 0; i < ms; ++i) {
            clock.advance(1);
            service.pass();
        }
    }
    uint64_t elapsed() const { return clock.now() - t0; }

    ServicePasses service;
    uint64_t t0 = clock.now();
    std::vector<std::string> log;
    std::unique_ptr<EchoProcess> process;
    GenericDevice device{500, 255, 14, 3825, 1, 3, 1};
    std::vector<std::unique_ptr<TestRequest>> requests;
};

// The retries count all sends, the first included. With 3 retries and a 1000 ms timeout the sends
// come at 0, 1055 and 2110 ms and the failure at 3165 ms.
TEST_F(ReqEngineRequests, UnansweredRequestsAreSentAsOftenAsTheirRetriesAllowThenGet23) {
    struct Case {
        uint16_t retries;
        std::vector<std::string> log;
    };
    for (const Case& c :
         {Case{3, {"send r", "send r", "send r", "r done 23"}}, Case{1, {"send r", "r done 23"}}}) {
        log.clear();
        TestRequest* r = make("r", 1000, c.retries);
        r->queue(0);
        // Stops one millisecond per try short of the end: 3162 of 3165 ms for 3 retries, 1054 of
        // 1055 ms for 1. The log then holds the sends but not yet the "done" line.
        runFor(1054 * c.retries);
        EXPECT_EQ(log.size(), c.retries) << "a try waits 55 ms past its timeout";
        runFor(c.retries);
        EXPECT_EQ(log, c.log);
        // Each try pushed the request once more, so an empty list shows that it was withdrawn.
        EXPECT_TRUE(process->queued.empty());
        EXPECT_EQ(r->gaveUp(), 1);
    }
}

TEST_F(ReqEngineRequests, BadChecksumsAreResentTwiceAndAGoodAnswerEndsTheRetrying) {
    TestRequest* r = make("r", 100, 3);
    r->queue(0);
    const uint8_t bad[] = {0x80, 0xEE}, good[] = {0x80, 0x00}, other[] = {0x81, 0x00};
    // An answer from another sender is refused and must not use up a try; the three sends expected
    // below depend on that.
    EXPECT_EQ(r->offerMessage(other, 2), 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r->offerMessage(bad, 2), 1);
        // 155 ms is the 100 ms timeout plus the 55 ms on top, a full wait, so the next send is out
        // before the next answer is offered.
        runFor(155);
    }
    // The third bad answer ends the request with 25, the checksum status, where silence would have
    // given 23.
    EXPECT_EQ(log, (std::vector<std::string>{"send r", "send r", "send r", "r done 25"}));

    log.clear();
    TestRequest* s = make("s", 100, 3);
    s->queue(0);
    s->offerMessage(bad, 2);
    runFor(155);
    s->offerMessage(good, 2);
    // Long enough for three more waits of 155 ms; a timer left running after the good answer would
    // add a send or a second "done" line.
    runFor(500);
    EXPECT_EQ(log, (std::vector<std::string>{"send s", "send s", "s done 0"}));
}

TEST_F(ReqEngineRequests, ABusyProcessStretchesAOneSecondWaitToFiveSeconds) {
    process->busy = 1;
    TestRequest* r = make("r", 1000, 1);
    r->queue(0);
    // The 55 ms are stretched along with the timeout: 5 * 1055 = 5275 ms. At 5274 ms the request
    // is still waiting, and the next millisecond fails it.
    runFor(5 * 1055 - 1);
    EXPECT_EQ(log, (std::vector<std::string>{"send r"}));
    runFor(1);
    EXPECT_EQ(log, (std::vector<std::string>{"send r", "r done 23"}));

    log.clear();  // a 3000 ms wait is not stretched at all
    TestRequest* s = make("s", 3000, 1);
    s->queue(0);
    // The process is still busy here, yet the wait ends after the plain 3000 + 55 ms.
    runFor(3055);
    EXPECT_EQ(log, (std::vector<std::string>{"send s", "s done 23"}));
}

// The child is never queued by the test. The parent's success sends it through enqueueFirst(),
// logged as "first"; the parent's failure completes it with the same status and without a send.
TEST_F(ReqEngineRequests, ADependentStartsFirstOnlyOnItsParentsSuccess) {
    const uint8_t answer[] = {0x80, 0x00};
    TestRequest* parent = make("parent", 100, 1);
    TestRequest* child = make("child", 100, 1);
    ASSERT_EQ(parent->addSubRequest(child), 1);
    parent->queue(0);
    parent->offerMessage(answer, 2);
    EXPECT_EQ(log, (std::vector<std::string>{"send parent", "parent done 0", "first child"}));
    // Finishes the child, so that its timer cannot add lines to the second round.
    child->offerMessage(answer, 2);

    log.clear();
    // The parent is allowed one try and the first round used it, so the tries are reset before it
    // is queued again.
    parent->resetTries();
    parent->queue(0);
    runFor(155);
    EXPECT_EQ(log, (std::vector<std::string>{"send parent", "parent done 23", "child done 23"}));
}

TEST(ReqEngineChain, ReadsFillGapsWithZerosAndSegmentsStayWithinTheOffsetRange) {
    MessageChain chain;
    ASSERT_TRUE(chain.valid());
    uint8_t a[4] = {1, 2, 3, 4}, b[2] = {7, 8}, c[3] = {9, 9, 9};
    ASSERT_EQ(chain.addSegment(chain.first(), 10, b, 2, 1), 1);
    // Added after the segment at 10 although it lies before it: segments may be added in any order
    // of offsets.
    ASSERT_EQ(chain.addSegment(chain.first(), 0, a, 4, 1), 1);
    uint8_t out[14];
    uint32_t end = 0;
    // Offsets 4 to 9 and 12 to 13 have no segment and read as zeros. `end` receives the offset
    // just behind the range read, 14, even though the last segment ends at 12.
    chain.read(chain.first(), 0, out, sizeof out, &end);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 14),
              (std::vector<uint8_t>{1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 7, 8, 0, 0}));
    EXPECT_EQ(end, 14u);

    // A segment added with copyIn 0 takes the bytes already there; one with copyIn 1 writes.
    ASSERT_EQ(chain.addSegment(chain.seek(2), 2, c, 3, 0), 1);
    // `c` covers offsets 2 to 4. The first two bytes come from a[2] and a[3]; no segment held
    // offset 4, so its 9 is replaced by 0.
    EXPECT_EQ(std::vector<uint8_t>(c, c + 3), (std::vector<uint8_t>{3, 4, 0}));
    const uint8_t patch[] = {5, 6};
    // Offset 3 lies in both `a` and `c`, and the 5 goes into both, which keeps overlapping
    // segments equal. Offset 4 belongs to `c` alone and takes the 6.
    chain.write(chain.first(), 3, patch, 2);
    EXPECT_EQ(a[3], 5);
    EXPECT_EQ(c[1], 5);
    EXPECT_EQ(c[2], 6);

    uint8_t tail[1] = {0};
    // The end of a segment must fit in 32 bits as well: one byte at 0xFFFFFFFF would end at 2^32
    // and is refused, while one at 0xFFFFFFFE ends at 0xFFFFFFFF and fits.
    EXPECT_EQ(chain.addSegment(chain.first(), 0xFFFFFFFFu, tail, 1, 1), 0);
    EXPECT_EQ(chain.addSegment(chain.first(), 0xFFFFFFFEu, tail, 1, 1), 1);
    // The sum stops at the largest offset; plain 32-bit addition would wrap to 0x10.
    EXPECT_EQ(chainAdd(0xFFFFFFF0u, 0x20), 0xFFFFFFFFu);
    // Segments are found by their buffer's address, so a second removal finds nothing and returns
    // 0.
    EXPECT_EQ(chain.removeSegment(b), 1);
    EXPECT_EQ(chain.removeSegment(b), 0);
    // `a`, `c` and the accepted tail; the refused one left no trace.
    EXPECT_EQ(chain.segmentCount(), 3u);
}

// Source chain of the range cases: {1, 2, 3, 4} at 0, a gap, {5, 6} at 6.
struct RangeCase {
    const char* name;
    // The range is `count` bytes of the source from `sourceOffset`, with 0 meaning up to its end;
    // its first byte lands at `offset` in the target.
    uint32_t sourceOffset, count, offset;
    int16_t result;
    std::vector<uint8_t> bytes;  // read back from `offset`
    uint32_t segments;
};

TEST(ReqEngineChain, AppendedRangesPointIntoTheSourceAtTheirTranslatedOffsets) {
    // A source byte at s lands at s - sourceOffset + offset. Over the gap, {3, 4} goes to 0 and
    // {5, 6} to 6 - 2 = 4; the gap itself gets no segment. In the last case {5, 6} would start at
    // 0xFFFFFFFE and end past the range, so the result is 0, but {1, 2, 3, 4}, added before it,
    // stays.
    const RangeCase cases[] = {
        {"inside one segment", 1, 2, 10, 1, {2, 3}, 1},
        {"over the gap", 2, 6, 0, 1, {3, 4, 0, 0, 5, 6}, 2},
        {"count 0 runs to the end", 3, 0, 20, 1, {4, 0, 0, 5, 6}, 2},
        {"past the end", 7, 100, 0, 1, {6}, 1},
        {"only the gap", 4, 2, 0, 1, {}, 0},
        {"beyond every segment", 9, 0, 0, 1, {}, 0},
        {"a part past the offset range is refused", 0, 8, 0xFFFFFFF8u, 0, {1, 2, 3, 4}, 1},
    };
    for (const RangeCase& c : cases) {
        // The chains refer to these buffers rather than to copies, so each case gets fresh ones
        // that outlive its chains.
        uint8_t a[4] = {1, 2, 3, 4}, b[2] = {5, 6};
        MessageChain source, chain;
        ASSERT_EQ(source.addSegment(source.first(), 0, a, 4, 1), 1);
        ASSERT_EQ(source.addSegment(source.first(), 6, b, 2, 1), 1);
        EXPECT_EQ(chain.appendRange(chain.first(), c.offset, source, source.first(),
                                    c.sourceOffset, c.count, 1),
                  c.result)
            << c.name;
        std::vector<uint8_t> out(c.bytes.size());
        chain.read(chain.first(), c.offset, out.data(), uint32_t(out.size()));
        EXPECT_EQ(out, c.bytes) << c.name;
        EXPECT_EQ(chain.segmentCount(), c.segments) << c.name;
        EXPECT_EQ(source.segmentCount(), 2u) << c.name;
    }

    // The new segments share the source's bytes; copyIn 1 writes them over what was there.
    uint8_t a[4] = {1, 2, 3, 4}, old[3] = {9, 9, 9};
    MessageChain source, chain, empty;
    ASSERT_EQ(source.addSegment(source.first(), 0, a, 4, 1), 1);
    ASSERT_EQ(chain.addSegment(chain.first(), 0, old, 3, 1), 1);
    // The range covers offsets 1 to 4 and `old` covers 0 to 2, so 1 and 2 are written into old[1]
    // and old[2]; 3 and 4 are reached through the new segment.
    ASSERT_EQ(chain.appendRange(chain.first(), 1, source, source.first(), 0, 4, 1), 1);
    EXPECT_EQ(std::vector<uint8_t>(old, old + 3), (std::vector<uint8_t>{9, 1, 2}));
    // Changes the source's buffer after the append; the 7 read at offset 4 proves that the bytes
    // are shared.
    a[3] = 7;
    uint8_t out[5];
    chain.read(chain.first(), 0, out, 5);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 5), (std::vector<uint8_t>{9, 1, 2, 3, 7}));
    // An empty source succeeds and adds nothing, whereas appending a chain to itself is refused
    // with 0.
    EXPECT_EQ(chain.appendRange(chain.first(), 0, empty, empty.first(), 0, 0, 1), 1);
    EXPECT_EQ(chain.appendRange(chain.first(), 0, chain, chain.first(), 0, 0, 1), 0);
    EXPECT_EQ(chain.segmentCount(), 2u);
}

// Moved segments keep their offsets: `low` at 0, `mine` at 2 and `high` at 8 leave a gap at 6 and
// 7 that reads as zeros.
TEST(ReqEngineChain, AMoveEmptiesTheSourceAndCopiesOverlapsTheWayAsked) {
    for (int16_t copyIn : {1, 0}) {
        uint8_t mine[4] = {1, 2, 3, 4}, low[2] = {7, 8}, high[3] = {5, 6, 7};
        MessageChain chain, source;
        ASSERT_EQ(chain.addSegment(chain.first(), 2, mine, 4, 1), 1);
        ASSERT_EQ(source.addSegment(source.first(), 8, high, 3, 1), 1);
        ASSERT_EQ(source.addSegment(source.first(), 0, low, 2, 1), 1);
        chain.move(source, copyIn);
        EXPECT_EQ(source.segmentCount(), 0u);
        EXPECT_EQ(chain.segmentCount(), 3u);
        // Apart from the chain's bytes, low and high keep theirs either way.
        uint8_t out[11];
        chain.read(chain.first(), 0, out, sizeof out);
        EXPECT_EQ(std::vector<uint8_t>(out, out + 11),
                  (std::vector<uint8_t>{7, 8, 1, 2, 3, 4, 0, 0, 5, 6, 7}))
            << copyIn;

        // An overlapping segment: copyIn 1 writes into the chain's bytes, 0 takes them.
        uint8_t over[2] = {0xAA, 0xBB};
        MessageChain one;
        // Covers offsets 3 and 4, which are mine[1] and mine[2] because `mine` starts at 2.
        ASSERT_EQ(one.addSegment(one.first(), 3, over, 2, 1), 1);
        chain.move(one, copyIn);
        // An overlapping segment is neither merged nor dropped; it counts as a fourth.
        EXPECT_EQ(chain.segmentCount(), 4u);
        const std::vector<uint8_t> expected =
            copyIn ? std::vector<uint8_t>{1, 0xAA, 0xBB, 4} : std::vector<uint8_t>{1, 2, 3, 4};
        EXPECT_EQ(std::vector<uint8_t>(mine, mine + 4), expected) << copyIn;
        EXPECT_EQ(std::vector<uint8_t>(over, over + 2),
                  (copyIn ? std::vector<uint8_t>{0xAA, 0xBB} : std::vector<uint8_t>{2, 3}))
            << copyIn;

        chain.move(chain, copyIn);  // onto itself: nothing moves
        EXPECT_EQ(chain.segmentCount(), 4u);
    }
}

TEST(ReqEngineChain, ComparesRangesAcrossSegmentsAndGapsAsMemcmp) {
    // `whole` holds 0..19 in one segment; `split` the same bytes in two, with byte `at` changed.
    struct Case {
        const char* name;
        int at;  // -1: unchanged
        int8_t change;
        // `offset` applies to `whole` and `otherOffset` to `split`; both ranges have the same
        // length.
        uint32_t offset, otherOffset, length;
        int sign;
    };
    // The sign is seen from `whole`: lowering a byte of `split` makes `whole` the greater one and
    // gives 1. One byte apart, `whole` starts with 2 and `split` with 1, again 1. A length of 17
    // ends at offset 16, just before the changed byte at 17.
    const Case cases[] = {
        {"equal over both slices", -1, 0, 0, 0, 20, 0},
        {"lower in the first slice", 3, -1, 0, 0, 20, 1},
        {"higher in the second slice", 17, 1, 0, 0, 20, -1},
        {"difference outside the range", 17, 1, 0, 0, 17, 0},
        {"shifted ranges", -1, 0, 4, 4, 16, 0},
        {"one byte apart", -1, 0, 1, 0, 5, 1},
        {"zero length", 3, 1, 0, 0, 0, 0},
        {"the gap past both reads as zeros", -1, 0, 20, 30, 40, 0},
    };
    for (const Case& c : cases) {
        uint8_t bytes[20], front[12], back[8];
        // The values run from 1 to 20, so no byte equals the zero that a gap would read as.
        for (int i = 0; i < 20; ++i) bytes[i] = uint8_t(i + 1);
        std::copy(bytes, bytes + 12, front);
        std::copy(bytes + 12, bytes + 20, back);
        // Picks the slice that holds the offset: 17 is back[17 - 12], or back[5], which goes from
        // 18 to 19.
        if (c.at >= 0) (c.at < 12 ? front[c.at] : back[c.at - 12]) += c.change;
        MessageChain whole, split;
        ASSERT_EQ(whole.addSegment(whole.first(), 0, bytes, 20, 1), 1);
        ASSERT_EQ(split.addSegment(split.first(), 12, back, 8, 1), 1);
        ASSERT_EQ(split.addSegment(split.first(), 0, front, 12, 1), 1);
        const int32_t r = whole.compare(whole.first(), c.offset, split, split.first(),
                                        c.otherOffset, c.length);
        // Reduces the result to -1, 0 or 1, since as with memcmp its sign matters and not its
        // size.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.name;
    }
    MessageChain empty;
    uint8_t zeros[3] = {};
    MessageChain zero;
    ASSERT_EQ(zero.addSegment(zero.first(), 1, zeros, 3, 1), 1);
    // No segment against a gap, three stored zeros and another gap: all six offsets read as zero
    // on both sides, so the chains are equal.
    EXPECT_EQ(empty.compare(empty.first(), 0, zero, zero.first(), 0, 6), 0);
}

}  // namespace
}  // namespace datalink::tests
