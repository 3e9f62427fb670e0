// USB devices and their process on the bus in memory: the limit of waiting answers, the longest
// message, frames offered to every waiting request, and the process shared by the devices of
// one link and local address.
#include "api/device.h"
#include "datalink/wnx_status.h"
#include "protocols/usb_process.h"
#include "req_engine_fixture.h"

namespace datalink::tests {
namespace {

constexpr uint8_t kUsbLocal = 0x21;
constexpr int kUsbEntry = 3;

// Refused at first, it goes again at once, put first in the queue from inside its answer (as a
// restricted request does with a response it may reuse); its next answer ends it.
class GoesAgainOnceRequest : public ::datalink::tests::TestRequest {
  public:
    using ::datalink::tests::TestRequest::TestRequest;
    int16_t offerMessage(const uint8_t* data, uint16_t length) override {
        if (wentAgain_ || length < 2 || data[1] != 1) return ::datalink::tests::TestRequest::offerMessage(data, length);
        wentAgain_ = true;
        GenericProcess* p = process();
        p->withdraw(this, 1);
        arm();
        p->enqueueFirst(this);
        return 1;
    }

  private:
    bool wentAgain_ = false;
};

class ReqEngineUsb : public ReqEngineDeviceTest {
  protected:
    WNX_DEVICE openUsb() {
        WNX_DEVICE device = 0;
        EXPECT_EQ(open(&device, WNX_USB_11, kUsbLocal, 0), 0);
        return device;
    }
    // The messages the library sent after the port's connect message, behind their prefix.
    std::vector<Bytes> messages() {
        std::vector<Bytes> out;
        for (const loopbus::Frame& f : sent())
            if (f.address[1] == 0 && f.data.size() >= 2)
                out.emplace_back(f.data.begin() + 2, f.data.end());
        return out;
    }
    void answer(const Bytes& message) {
        Bytes frame{0, 0};
        frame.insert(frame.end(), message.begin(), message.end());
        inject({kUsbLocal, 0, 0, 0, 0, 0, 0}, frame);
    }
};

TEST_F(ReqEngineUsb, MailboxesRemadeInsideAPassReplaceTheOldOnesAtOnce) {
    const LAT_HANDLE link = devLookup(openUsb())->linkHandle;
    UsbReceiver receiver(link, kUsbLocal);
    UsbTransmitter transmitter(link, kUsbLocal);
    expectRemadeInsidePass(receiver, transmitter);
}

TEST_F(ReqEngineUsb, OneAnswerWaitsAtATimeUntilTheLimitIsRaised) {
    const WNX_DEVICE device = openUsb();
    bus.clearFrames();
    for (uint8_t id : {1, 1, 3, 4, 5}) start(make(device, kUsbEntry, {0x40, id}, 0x50));
    runFor(20);
    EXPECT_EQ(messages(), (std::vector<Bytes>{{0x40, 1}}));
    generic(device)->setMaxPendingReplies(4);
    generic(device)->getProcess(kUsbEntry)->signal();
    runFor(20);
    EXPECT_EQ(messages().size(), 4u);
    // A frame is offered to every waiting request: both that match take it.
    answer({0x50, 1});
    runFor(20);
    EXPECT_EQ(log, (std::vector<std::string>{"1 done 0", "1 done 0"}));
    EXPECT_EQ(messages().size(), 5u);  // the fifth went when two places came free
}

TEST_F(ReqEngineUsb, ARequestThatWentAgainFromItsAnswerWaitsForTheNextOne) {
    const WNX_DEVICE device = openUsb();
    generic(device)->setMaxPendingReplies(4);
    bus.clearFrames();
    GoesAgainOnceRequest again(generic(device), kUsbEntry, Bytes{0x40, 1}, 0x50, &log);
    again.buildMessage();
    again.resetTries();
    start(&again);
    start(make(device, kUsbEntry, {0x40, 2}, 0x50));
    runFor(20);
    ASSERT_EQ(messages().size(), 2u);
    answer({0x50, 1});
    runFor(20);
    EXPECT_EQ(messages(), (std::vector<Bytes>{{0x40, 1}, {0x40, 2}, {0x40, 1}}));
    EXPECT_TRUE(log.empty());
    answer({0x50, 1});
    answer({0x50, 2});
    runFor(20);
    EXPECT_EQ(log, (std::vector<std::string>{"1 done 0", "2 done 0"}));
}

TEST_F(ReqEngineUsb, AMessageTooLongForAFrameFailsEveryQueuedRequestWith59) {
    const WNX_DEVICE device = openUsb();
    generic(device)->setMaxPendingReplies(4);
    bus.clearFrames();
    Bytes longest(1022, 0x11);
    longest[1] = 7;
    start(make(device, kUsbEntry, longest, 0x50));
    runFor(20);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(sent().back().data.size(), 1024u);

    Bytes tooLong(1023, 0x11);
    tooLong[1] = 8;
    start(make(device, kUsbEntry, tooLong, 0x50));
    runFor(20);
    EXPECT_EQ(messages().size(), 1u);
    EXPECT_EQ(log, (std::vector<std::string>{"7 done 59", "8 done 59"}));
}

TEST_F(ReqEngineUsb, DevicesOnOneLinkAndAddressShareAProcessThatOutlivesItsCreator) {
    const WNX_DEVICE first = openUsb(), second = openUsb();
    GenericProcess* shared = generic(first)->getProcess(kUsbEntry);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(generic(second)->getProcess(kUsbEntry), shared);
    close(first);
    bus.clearFrames();
    start(make(second, kUsbEntry, {0x40, 9}, 0x50));
    runFor(20);
    EXPECT_EQ(messages(), (std::vector<Bytes>{{0x40, 9}}));
    answer({0x50, 9});
    runFor(20);
    EXPECT_EQ(log, (std::vector<std::string>{"9 done 0"}));
}

}  // namespace
}  // namespace datalink::tests
