// What the request-engine tests on J1708 and USB links share: devices opened through the flat
// API on the bus in memory, and a request of the tests' own that sends its payload and takes
// the answer whose first two bytes match (sender, identifier), or, without a payload, listens.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "api/device.h"
#include "link/generic_device.h"
#include "link_stack_fixture.h"
#include "protocols/generic_process.h"
#include "protocols/generic_request.h"

namespace datalink::tests {

// Carries a test's own message to a device's process and records what comes back. make() builds a
// request on an open device, checks it, fills in its message and resets its tries; start() queues
// it and signals the process. Bus messages then reach offerMessage(), where a match stores the
// answer and finishes the request, and complete() adds a line to the log shared by the fixture and
// its requests. Requests point at their device, so TearDown() destroys them before it closes the
// devices.
class TestRequest : public GenericRequest {
  public:
    // The base is initialised before payload_, so payload.size() is read before the move empties
    // it; a payload of 3 bytes gives the base a size of 4. The log is borrowed and must outlive
    // the request.
    TestRequest(GenericDevice* device, int32_t processIndex, Bytes payload, uint8_t answerFrom,
                std::vector<std::string>* log, uint32_t timeout = 0, uint16_t retries = 0)
        : GenericRequest(device, timeout, retries, uint16_t(payload.size() + 1), processIndex),
          payload_(std::move(payload)),
          answerFrom_(answerFrom),
          log_(log) {}

    int16_t offerMessage(const uint8_t* data, uint16_t length) override {
        if (payload_.empty()) {
            log_->push_back("heard " + std::to_string(length));
            return 0;
        }
        // With payload {0xAC, 0x05} and answerFrom 0x80, an answer starting 0x80 0x05 is taken. A
        // payload of one byte has no identifier and matches nothing.
        if (payload_.size() < 2 || length < 2 || data[0] != answerFrom_ || data[1] != payload_[1])
            return 0;
        // Copied before finish(), so that the answer is in place by the time the completion is
        // logged.
        answer.assign(data, data + length);
        finish(0);
        return 1;
    }
    int16_t hasTransmission() const override { return payload_.empty() ? 0 : 1; }
    int16_t absorb(GenericRequest*, uint32_t) override { return 0; }
    void takeParentData(const uint8_t*, uint16_t, GenericRequest*) override {}
    uint8_t messageHead() override { return payload_.empty() ? 0 : payload_[0]; }
    void appendMessage(uint8_t*& at) override {
        // Starts at 1 because messageHead() supplies byte 0; `at` is left just behind the last
        // byte written.
        for (size_t i = 1; i < payload_.size(); ++i) *at++ = payload_[i];
    }
    void complete(int32_t status) override {
        log_->push_back(std::to_string(payload_.size() > 1 ? payload_[1] : 0) + " done " +
                        std::to_string(status));
        GenericRequest::complete(status);
    }

    Bytes answer;

  private:
    Bytes payload_;
    uint8_t answerFrom_;
    std::vector<std::string>* log_;
};

class ReqEngineDeviceTest : public LinkStackTest {
  protected:
    // Device calls take channel 2 themselves: the test thread lets it go meanwhile.
    wnxStatus openDevice(WNX_DEVICE* device, int32_t linkProtocol, uint8_t* local, uint8_t remote,
                         wnxDeviceOptions* options, int32_t port = 1, int32_t dlaType = 3,
                         uint16_t piggyback = 0) {
        passes.reset();
        const wnxStatus r = wnxOpenDevice(device, port, 0, 0, 0, dlaType, linkProtocol, 0, 0, 250,
                                          "pw", piggyback, local, remote, options);
        passes.emplace();
        if (r == 0) devices.push_back(*device);
        return r;
    }
    wnxStatus open(WNX_DEVICE* device, int32_t linkProtocol, uint8_t local, uint8_t remote,
                   wnxDeviceOptions* options = nullptr, int32_t port = 1, int32_t dlaType = 3) {
        // `local` is this function's own copy, so anything written through the pointer is lost
        // here; a test that wants it calls openDevice() itself.
        return openDevice(device, linkProtocol, &local, remote, options, port, dlaType);
    }
    void close(WNX_DEVICE device) {
        passes.reset();
        EXPECT_EQ(wnxCloseDevice(device), 0);
        passes.emplace();
        devices.erase(std::remove(devices.begin(), devices.end(), device), devices.end());
    }
    void TearDown() override {
        requests.clear();
        // close() erases from `devices`, so the loop walks a copy.
        for (WNX_DEVICE d : std::vector<WNX_DEVICE>(devices)) close(d);
        LinkStackTest::TearDown();
    }
    static GenericDevice* generic(WNX_DEVICE device) {
        return devGetGenericDevice(devLookup(device));
    }
    TestRequest* make(WNX_DEVICE device, int32_t entry, Bytes payload, uint8_t answerFrom,
                      uint32_t timeout = 0, uint16_t retries = 0) {
        requests.push_back(std::make_unique<TestRequest>(generic(device), entry, std::move(payload),
                                                         answerFrom, &log, timeout, retries));
        // The vector owns the request by pointer, so `r` stays valid when later calls make the
        // vector grow.
        TestRequest* r = requests.back().get();
        EXPECT_EQ(r->isValid(), 1);
        r->buildMessage();
        r->resetTries();
        return r;
    }
    // Queues the request and lets its process run.
    TestRequest* start(TestRequest* request) {
        request->queue(0);
        request->process()->signal();
        return request;
    }

    std::vector<WNX_DEVICE> devices;
    std::vector<std::unique_ptr<TestRequest>> requests;
    std::vector<std::string> log;
};

}  // namespace datalink::tests
