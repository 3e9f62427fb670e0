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
    void withdraw(GenericRequest* r, int16_t) override {
        queued.erase(std::remove(queued.begin(), queued.end(), r), queued.end());
    }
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
    TestRequest(GenericDevice* device, std::string name, std::vector<std::string>* log,
                uint32_t timeout = 0, uint16_t retries = 0)
        : GenericRequest(device, timeout, retries, 8, 5), name(std::move(name)), log_(log) {}
    int16_t offerMessage(const uint8_t* data, uint16_t length) override {
        if (length < 2 || data[0] != 0x80) return 0;
        if (data[1] == 0xEE)
            retryOrFail(wnx::kBadChecksum);
        else
            finish(0);
        return 1;
    }
    int16_t absorb(GenericRequest*, uint32_t) override { return 0; }
    void takeParentData(const uint8_t*, uint16_t, GenericRequest*) override {}
    uint8_t messageHead() override { return 0x80; }
    void appendMessage(uint8_t*& at) override { *at++ = 0x01; }
    void complete(int32_t status) override {
        log_->push_back(name + " done " + std::to_string(status));
        GenericRequest::complete(status);
    }

    std::string name;
    std::vector<std::string>* log_;
};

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
        device.setProcess(process.get(), 5);
    }
    void TearDown() override { requests.clear(); }

    TestRequest* make(const std::string& name, uint32_t timeout = 0, uint16_t retries = 0) {
        requests.push_back(std::make_unique<TestRequest>(&device, name, &log, timeout, retries));
        EXPECT_EQ(requests.back()->isValid(), 1);
        requests.back()->buildMessage();
        return requests.back().get();
    }
    // Runs passes until `ms` from now, one millisecond at a time; the ticks of what was logged.
    void runFor(uint64_t ms) {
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
        runFor(1054 * c.retries);
        EXPECT_EQ(log.size(), c.retries) << "a try waits 55 ms past its timeout";
        runFor(c.retries);
        EXPECT_EQ(log, c.log);
        EXPECT_TRUE(process->queued.empty());
        EXPECT_EQ(r->gaveUp(), 1);
    }
}

TEST_F(ReqEngineRequests, BadChecksumsAreResentTwiceAndAGoodAnswerEndsTheRetrying) {
    TestRequest* r = make("r", 100, 3);
    r->queue(0);
    const uint8_t bad[] = {0x80, 0xEE}, good[] = {0x80, 0x00}, other[] = {0x81, 0x00};
    EXPECT_EQ(r->offerMessage(other, 2), 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r->offerMessage(bad, 2), 1);
        runFor(155);
    }
    EXPECT_EQ(log, (std::vector<std::string>{"send r", "send r", "send r", "r done 25"}));

    log.clear();
    TestRequest* s = make("s", 100, 3);
    s->queue(0);
    s->offerMessage(bad, 2);
    runFor(155);
    s->offerMessage(good, 2);
    runFor(500);
    EXPECT_EQ(log, (std::vector<std::string>{"send s", "send s", "s done 0"}));
}

TEST_F(ReqEngineRequests, ABusyProcessStretchesAOneSecondWaitToFiveSeconds) {
    process->busy = 1;
    TestRequest* r = make("r", 1000, 1);
    r->queue(0);
    runFor(5 * 1055 - 1);
    EXPECT_EQ(log, (std::vector<std::string>{"send r"}));
    runFor(1);
    EXPECT_EQ(log, (std::vector<std::string>{"send r", "r done 23"}));

    log.clear();  // a 3000 ms wait is not stretched at all
    TestRequest* s = make("s", 3000, 1);
    s->queue(0);
    runFor(3055);
    EXPECT_EQ(log, (std::vector<std::string>{"send s", "s done 23"}));
}

TEST_F(ReqEngineRequests, ADependentStartsFirstOnlyOnItsParentsSuccess) {
    const uint8_t answer[] = {0x80, 0x00};
    TestRequest* parent = make("parent", 100, 1);
    TestRequest* child = make("child", 100, 1);
    ASSERT_EQ(parent->addSubRequest(child), 1);
    parent->queue(0);
    parent->offerMessage(answer, 2);
    EXPECT_EQ(log, (std::vector<std::string>{"send parent", "parent done 0", "first child"}));
    child->offerMessage(answer, 2);

    log.clear();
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
    ASSERT_EQ(chain.addSegment(chain.first(), 0, a, 4, 1), 1);
    uint8_t out[14];
    uint32_t end = 0;
    chain.read(chain.first(), 0, out, sizeof out, &end);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 14),
              (std::vector<uint8_t>{1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 7, 8, 0, 0}));
    EXPECT_EQ(end, 14u);

    // A segment added with copyIn 0 takes the bytes already there; one with copyIn 1 writes.
    ASSERT_EQ(chain.addSegment(chain.seek(2), 2, c, 3, 0), 1);
    EXPECT_EQ(std::vector<uint8_t>(c, c + 3), (std::vector<uint8_t>{3, 4, 0}));
    const uint8_t patch[] = {5, 6};
    chain.write(chain.first(), 3, patch, 2);
    EXPECT_EQ(a[3], 5);
    EXPECT_EQ(c[1], 5);
    EXPECT_EQ(c[2], 6);

    uint8_t tail[1] = {0};
    EXPECT_EQ(chain.addSegment(chain.first(), 0xFFFFFFFFu, tail, 1, 1), 0);
    EXPECT_EQ(chain.addSegment(chain.first(), 0xFFFFFFFEu, tail, 1, 1), 1);
    EXPECT_EQ(chainAdd(0xFFFFFFF0u, 0x20), 0xFFFFFFFFu);
    EXPECT_EQ(chain.removeSegment(b), 1);
    EXPECT_EQ(chain.removeSegment(b), 0);
    EXPECT_EQ(chain.segmentCount(), 3u);
}

}  // namespace
}  // namespace datalink::tests
