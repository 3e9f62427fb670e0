// The J1939 process on a bus in memory: requests of the test's own sent through the process's
// mailboxes to a node the test plays, answered by injected frames.
#include <memory>
#include <string>
#include <vector>

#include "link/generic_device.h"
#include "link_stack_fixture.h"
#include "protocols/generic_request.h"
#include "protocols/j1939_process.h"

namespace datalink::tests {
namespace {

constexpr uint8_t kLocal = 0xF9;
constexpr uint8_t kRemote = 0x00;

// Sends `payload`; the answer is a frame whose first byte is the payload's first byte + 0x40.
// A listen-only request (no payload) takes every message and never ends.
class EchoRequest : public GenericRequest {
  public:
    EchoRequest(GenericDevice* device, Bytes payload, std::vector<std::string>* log)
        : GenericRequest(device, 0, 0, uint16_t(payload.size() + 1), 3),
          payload_(std::move(payload)),
          log_(log) {}
    int16_t offerMessage(const uint8_t* data, uint16_t length) override {
        if (payload_.empty()) {
            log_->push_back("heard " + std::to_string(data[0]));
            return 1;
        }
        if (length == 0 || data[0] != uint8_t(payload_[0] + 0x40)) return 0;
        finish(0);
        return 1;
    }
    int16_t hasTransmission() const override { return payload_.empty() ? 0 : 1; }
    int16_t absorb(GenericRequest*, uint32_t) override { return 0; }
    void takeParentData(const uint8_t*, uint16_t, GenericRequest*) override {}
    uint8_t messageHead() override { return payload_.empty() ? 0 : payload_[0]; }
    void appendMessage(uint8_t*& at) override {
        for (size_t i = 1; i < payload_.size(); ++i) *at++ = payload_[i];
    }
    void complete(int32_t status) override {
        log_->push_back(std::to_string(payload_.empty() ? 0 : payload_[0]) + " done " +
                        std::to_string(status));
        GenericRequest::complete(status);
    }

  private:
    Bytes payload_;
    std::vector<std::string>* log_;
};

// Its answer comes by the transport.
class LongAnswerRequest : public EchoRequest {
  public:
    using EchoRequest::EchoRequest;
    int16_t expectsLongAnswer() const override { return 1; }
};

// Refused at first (answer 0x41), it goes again at once as a nine-byte message that needs the
// transport, put first in the queue from inside its answer, as a restricted request does with a
// response it may reuse.
class ComesBackLongRequest : public GenericRequest {
  public:
    ComesBackLongRequest(GenericDevice* device, std::vector<std::string>* log)
        : GenericRequest(device, 0, 0, 16, 3), log_(log) {}
    int16_t offerMessage(const uint8_t* data, uint16_t length) override {
        if (length == 0 || data[0] != 0x41) return 0;
        if (long_) {
            finish(0);
            return 1;
        }
        log_->push_back("again");
        GenericProcess* p = process();
        p->withdraw(this, 1);
        long_ = true;
        buildMessage();
        arm();
        p->enqueueFirst(this);
        return 1;
    }
    int16_t absorb(GenericRequest*, uint32_t) override { return 0; }
    void takeParentData(const uint8_t*, uint16_t, GenericRequest*) override {}
    uint8_t messageHead() override { return 0x01; }
    void appendMessage(uint8_t*& at) override {
        if (long_)
            for (uint8_t i = 2; i <= 9; ++i) *at++ = i;
    }
    void complete(int32_t status) override {
        log_->push_back("done " + std::to_string(status));
        GenericRequest::complete(status);
    }

  private:
    bool long_ = false;
    std::vector<std::string>* log_;
};

class ReqEngineJ1939Process : public LinkStackTest {
  protected:
    void SetUp() override {
        LinkStackTest::SetUp();
        wnxDeviceOptions options = j1939Options(kLocal, kRemote);
        ASSERT_EQ(connect(1, options, &link), 0);
        ASSERT_TRUE(runUntil([&] {
            uint8_t local = 0, remote = 0;
            return latGetAddress(link, &local, &remote, nullptr, nullptr) == 0 && local == kLocal;
        }));
        process = new Process(&device, new J1939Transmitter(link, kLocal, kRemote),
                              new J1939Receiver(link, kLocal, kRemote));
        ASSERT_EQ(process->getStatus(), 1);
        device.setProcess(process, 3);
        bus.clearFrames();
    }
    void TearDown() override {
        requests.clear();
        delete process;
        LinkStackTest::TearDown();
    }

    EchoRequest* make(Bytes payload) {
        requests.push_back(std::make_unique<EchoRequest>(&device, std::move(payload), &log));
        EXPECT_EQ(requests.back()->isValid(), 1);
        requests.back()->buildMessage();
        requests.back()->resetTries();
        return requests.back().get();
    }
    void answer(uint8_t first) {
        inject(j1939(kRemote, kLocal, 0xEF), {first, 0, 0, 0, 0, 0, 0, 0});
    }
    // First data bytes of the frames the library sent, with their PDU format.
    std::vector<std::pair<uint8_t, uint8_t>> frames() {
        std::vector<std::pair<uint8_t, uint8_t>> out;
        for (const loopbus::Frame& f : sent()) out.emplace_back(f.address[2], f.data[0]);
        return out;
    }

    LAT_HANDLE link = 0;
    GenericDevice device{500, 8, 7, 1679, 1, 3, 1};
    Process* process = nullptr;
    std::vector<std::unique_ptr<EchoRequest>> requests;
    std::vector<std::string> log;
};

TEST_F(ReqEngineJ1939Process, MailboxesRemadeInsideAPassReplaceTheOldOnesAtOnce) {
    J1939Receiver receiver(link, kLocal, kRemote);
    J1939Transmitter transmitter(link, kLocal, kRemote);
    expectRemadeInsidePass(receiver, transmitter);
}

TEST_F(ReqEngineJ1939Process, OneReplyAtATimeSerialisesTheRequests) {
    process->setMaxPendingReplies(1);
    EchoRequest* a = make({0x01, 0x02});
    EchoRequest* b = make({0x03});
    a->queue(0);
    b->queue(0);
    process->signal();
    runFor(100);
    ASSERT_EQ(frames(), (std::vector<std::pair<uint8_t, uint8_t>>{{0xEF, 0x01}}));
    EXPECT_EQ(sent()[0].data.size(), 8u);  // padded with 0xFF
    EXPECT_EQ(sent()[0].data[2], 0xFF);
    EXPECT_EQ(addressOf(sent()[0]), j1939(kLocal, kRemote, 0xEF));
    answer(0x41);
    runFor(100);
    EXPECT_EQ(frames(), (std::vector<std::pair<uint8_t, uint8_t>>{{0xEF, 0x01}, {0xEF, 0x03}}));
    answer(0x43);
    runFor(100);
    EXPECT_EQ(log, (std::vector<std::string>{"1 done 0", "3 done 0"}));
}

TEST_F(ReqEngineJ1939Process, EightBytesGoAsOneFrameAndNineByTheTransport) {
    make({0x01, 2, 3, 4, 5, 6, 7, 8})->queue(0);
    make({0x02, 2, 3, 4, 5, 6, 7, 8, 9})->queue(0);
    process->signal();
    runFor(100);
    const auto f = frames();
    ASSERT_GE(f.size(), 2u);
    EXPECT_EQ(f[0], (std::pair<uint8_t, uint8_t>{0xEF, 0x01}));
    EXPECT_EQ(f[1], (std::pair<uint8_t, uint8_t>{0xEC, 0x10}));  // a request to send, 9 bytes
    EXPECT_EQ(sent()[1].data[1], 9);
}

TEST_F(ReqEngineJ1939Process, UnansweredRequestsEndWith23AndTheLinkGoesQuietUntilService) {
    EchoRequest* a = make({0x01});
    a->queue(0);
    process->signal();
    runFor(1054);
    EXPECT_TRUE(log.empty());
    runFor(2);
    EXPECT_EQ(log, (std::vector<std::string>{"1 done 23"}));  // one try of 1000 ms on J1939

    // The last withdraw switched the link activity off: nothing goes out until the next
    // service pass the process asks for.
    bus.clearFrames();
    a->resetTries();
    a->queue(0);
    runFor(100);
    EXPECT_TRUE(frames().empty());
    process->signal();
    runFor(10);
    EXPECT_EQ(frames().size(), 1u);
}

TEST_F(ReqEngineJ1939Process, AClaimUnderWayRequeuesTheWaitingRequestsAndTheyGoOutAfterIt) {
    make({0x01})->queue(0);
    make({0x02})->queue(0);
    process->signal();
    runFor(50);
    ASSERT_EQ(frames().size(), 2u);
    process->holdForAddressClaim();
    process->service();  // held: nothing starts
    runFor(50);
    EXPECT_EQ(frames().size(), 2u);
    process->releaseAfterAddressClaim();
    runFor(50);
    EXPECT_EQ(frames(), (std::vector<std::pair<uint8_t, uint8_t>>{
                            {0xEF, 0x01}, {0xEF, 0x02}, {0xEF, 0x01}, {0xEF, 0x02}}));
    answer(0x42);
    answer(0x41);
    runFor(50);
    EXPECT_EQ(log, (std::vector<std::string>{"2 done 0", "1 done 0"}));
}

TEST_F(ReqEngineJ1939Process, AListenOnlyRequestHearsEveryMessage) {
    EchoRequest* listener = make({});
    listener->queue(0);
    make({0x01})->queue(0);
    process->signal();
    runFor(50);
    answer(0x41);  // taken by the request, heard by the listener too
    answer(0x07);
    runFor(50);
    EXPECT_EQ(log, (std::vector<std::string>{"1 done 0", "heard 65", "heard 7"}));
}

// One answer ends one sent request: the request that took it and went again in the long
// queue must wait for the answer to its new message.
TEST_F(ReqEngineJ1939Process, AnAnswerIsNotOfferedAgainToTheRequestItSentBack) {
    ComesBackLongRequest request(&device, &log);
    request.buildMessage();
    request.resetTries();
    request.queue(0);
    process->signal();
    runFor(50);
    answer(0x41);
    runFor(50);
    EXPECT_EQ(log, (std::vector<std::string>{"again"}));
    ASSERT_GE(frames().size(), 2u);
    EXPECT_EQ(frames()[1], (std::pair<uint8_t, uint8_t>{0xEC, 0x10}));  // the transport's RTS
    answer(0x41);
    runFor(50);
    EXPECT_EQ(log, (std::vector<std::string>{"again", "done 0"}));
}

TEST_F(ReqEngineJ1939Process, ARequestThatGaveUpOnItsLongAnswerAbortsTheTransfer) {
    make({})->queue(0);  // keeps the link activity on after the request ends
    requests.push_back(std::make_unique<LongAnswerRequest>(&device, Bytes{0x01}, &log));
    requests.back()->buildMessage();
    requests.back()->resetTries();
    requests.back()->queue(0);
    process->signal();
    runFor(500);
    // The node announces 20 bytes in 3 packets; the library clears them and nothing comes.
    inject(j1939(kRemote, kLocal, 0xEC), {16, 20, 0, 3, 0xFF, 0x00, 0xEF, 0x00});
    runFor(10);
    ASSERT_EQ(frames().back(), (std::pair<uint8_t, uint8_t>{0xEC, 17}));  // clear to send
    runFor(600);  // the request's one try of 1000 ms is over before the transfer's own wait
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0], "1 done 23");
    EXPECT_EQ(frames().back(), (std::pair<uint8_t, uint8_t>{0xEC, 255}));  // abort
    EXPECT_EQ(addressOf(sent().back()), j1939(kLocal, kRemote, 0xEC));
}

}  // namespace
}  // namespace datalink::tests
