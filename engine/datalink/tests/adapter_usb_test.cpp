// The USB interface driver over the USB library stand-in (outside/wnxusb): the one frame in
// flight across all USB clients, the one outside mailbox per client, and delivery on the
// library's own thread.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "adapter_fixture.h"
#include "adapters/hal.h"
#include "datalink/wnx_status.h"
#include "delivery_gate.h"
#include "kernel/os_lock.h"
#include "wnxusb/bound_control.h"

namespace datalink::tests {
namespace {

using UsbDevice = wnxusb::BoundControl;

// There is no counter to wait on here: the mailbox test reads the record straight after deliver
// and so relies on the receivers having run by the time deliver returns.
struct UsbReceived {
    std::mutex mutex;
    std::vector<uint32_t> times;
    std::vector<uint8_t> lastData;
};

// Keeps a time for every call but only the newest data. assign replaces the whole vector, so a
// two-byte message after a four-byte one leaves two bytes.
void onUsbReceive(void* userData, int32_t, uint32_t time, const uint8_t*, const uint8_t* data,
                  uint16_t length) {
    auto* r = static_cast<UsbReceived*>(userData);
    std::lock_guard lock(r->mutex);
    r->times.push_back(time);
    r->lastData.assign(data, data + length);
}

// Adds each handle to the fixture's vectors in the order of success, so adapters[1] is the second
// adapter that connected. A failed call adds nothing, which lets a test check for an empty vector.
class AdapterUsb : public AdapterFixture {
  protected:
    wnxStatus connect(uint16_t device, const char* name = nullptr) {
        // Set on every call, also to null, so that a name from an earlier connect does not carry
        // over into the next.
        options.name = name;
        HalAdapter* a = nullptr;
        const wnxStatus r = halConnect(kAdapterUsb, 1, device, 0, 0, 0, &options, &a, &info);
        if (a) adapters.push_back(a);
        return r;
    }
    wnxStatus open(HalAdapter* adapter, int32_t protocol = WNX_USB_11) {
        HalClient* c = nullptr;
        const wnxStatus r = halOpenClient(adapter, nullptr, nullptr, 0, 0, protocol, &c);
        if (c) clients.push_back(c);
        return r;
    }
    // The receiver starts disabled. The creation record is also an output: the driver leaves mode
    // 1 as it is, turns other modes to 0 and sets acknowledged. The 0x21 in it turns up later as
    // the value in the mailbox request.
    HalReceiver* receiver(HalClient* client, int32_t kind, const uint8_t* first,
                          const uint8_t* second, int32_t mode = 1) {
        HalReceiver* r = nullptr;
        HalCreationRecord creation{mode, 0x21, 0};
        EXPECT_EQ(
            halCreateReceiver(client, &received, onUsbReceive, kind, first, second, &creation, &r),
            0);
        EXPECT_EQ(creation.mode, mode == 1 ? 1 : 0);
        EXPECT_EQ(creation.acknowledged, 1);
        receivers.push_back(r);
        return r;
    }
    wnxStatus send(HalClient* client, HalToken* pending) {
        const uint8_t address[7] = {0x31, 0x32, 0, 0, 0, 0, 0};
        const uint8_t data[3] = {1, 2, 3};
        // Starts at 7 so that a 0 written by the driver can be told from a count left untouched.
        // An accepted send reports 0 because the frame completes later, through
        // Completions::record.
        uint16_t sent = 7;
        const wnxStatus r = halSend(client, &completions, Completions::record, address, data, 3, 0,
                                    0, pending, &sent);
        if (r == 0) {
            EXPECT_EQ(sent, 0);
        }
        return r;
    }

    UsbDevice device;
    UsbReceived received;
    Completions completions;
};

TEST_F(AdapterUsb, ConnectsByDeviceNumberAndNameAndReportsTheLibraryVersions) {
    device.setConnectAnswer(3);
    EXPECT_EQ(connect(4), wnx::kInvalidComPort);
    // A refused connect must hand out no adapter, since connect() would have stored it here.
    EXPECT_TRUE(adapters.empty());
    device.setConnectAnswer(0);
    ASSERT_EQ(connect(254, "Bench unit 2"), 0);
    uint8_t number = 0;
    char name[140];
    EXPECT_EQ(device.connections(&number, name, sizeof name), 1);
    EXPECT_EQ(number, 254);
    EXPECT_STREQ(name, "Bench unit 2");
    EXPECT_STREQ(info.deviceName, "Bench unit 2");
    EXPECT_STREQ(info.driverId, "3.1.4");
    EXPECT_STREQ(info.firmwareId, "2.07");
    EXPECT_STREQ(info.hardwareId, "B");
    EXPECT_STREQ(info.versionText1, "1");
    EXPECT_STREQ(info.versionText3, "0");
    EXPECT_EQ(open(adapters[0], WNX_J1939_11), wnx::kInvalidLinkProtocol);
    EXPECT_EQ(open(adapters[0]), 0);
}

// Holding the dispatch lock keeps the first frame in flight for as long as the test needs. The
// second client is refused, gets through once the first frame is cancelled, and then blocks the
// first client in turn. This shows that the limit is shared by clients on different adapters.
TEST_F(AdapterUsb, OneFrameIsInFlightAcrossAllClientsUntilItCompletesOrIsCancelled) {
    ASSERT_EQ(connect(1), 0);
    ASSERT_EQ(connect(2), 0);
    ASSERT_EQ(open(adapters[0]), 0);
    ASSERT_EQ(open(adapters[1]), 0);
    HalToken first = 0, second = 0;
    {
        // The completion waits for the event dispatch, held here.
        ChannelLock dispatch(kChannelEventDispatch);
        ASSERT_EQ(send(clients[0], &first), 0);
        EXPECT_NE(first, 0u);
        EXPECT_EQ(send(clients[1], &second), wnx::kBusy);
        halCancelSend(clients[0], first);
        ASSERT_EQ(send(clients[1], &second), 0);
        EXPECT_EQ(send(clients[0], &first), wnx::kBusy);
    }
    // Only the second client's frame completes; the cancelled one calls nothing.
    clock.waitFor([&] { return completions.count() >= 1; });
    // Accepted only because the completion has freed the place for the next frame.
    ASSERT_EQ(send(clients[0], &first), 0);
    clock.waitFor([&] { return completions.count() >= 2; });
    EXPECT_EQ(completions.statuses(), (std::vector<int32_t>{0, 0}));
    // The three are the cancelled frame, the second client's frame and the one sent after it. The
    // two sends answered with kBusy never reached the library.
    ASSERT_EQ(device.sentCount(), 3);
    uint8_t address[2], data[8];
    ASSERT_EQ(device.sent(0, address, data, sizeof data), 3);
    EXPECT_EQ(address[0], 0x32);  // frame address byte 1 first
    EXPECT_EQ(address[1], 0x31);

    // Failed sends leave nothing in flight.
    device.setSendAnswer(1);
    // Each send after a failed one would return kBusy if the failure had kept its place, so the
    // statuses of the following calls are the actual check.
    EXPECT_EQ(send(clients[0], &first), wnx::kDeviceDisconnected);
    device.setSendAnswer(5);
    EXPECT_EQ(send(clients[1], &second), wnx::kTransmitFailed);
    device.setSendAnswer(0);
    EXPECT_EQ(send(clients[1], &second), 0);
}

TEST_F(AdapterUsb, AClientHasOneMailboxWhoseMessagesReachEveryEnabledReceiver) {
    ASSERT_EQ(connect(1), 0);
    ASSERT_EQ(open(adapters[0]), 0);
    // The filter records hold little-endian words: {0x34, 0x12} reads as 0x1234 and {0x78, 0x56}
    // as 0x5678.
    const uint8_t first[10] = {0x34, 0x12}, second[10] = {0x78, 0x56};
    HalReceiver* a = receiver(clients[0], 4, first, second, 0);
    HalReceiver* b = receiver(clients[0], 0, first, second);
    HalReceiver* c = receiver(clients[0], 0, first, second);
    EXPECT_EQ(device.mailboxCount(), 0);  // created disabled, no filter asked yet
    halEnableReceiver(a);
    halEnableReceiver(b);
    // Asking for a filter is enough to need a mailbox, but the one made when a was enabled already
    // serves this client, so the count stays at 1. It keeps a's filters, and c stays disabled.
    EXPECT_EQ(halSetReceiveFilter(c, first, second), 1);
    ASSERT_EQ(device.mailboxCount(), 1);
    UsbMailboxRequest request{};
    ASSERT_EQ(device.mailbox(0, &request), 1);
    EXPECT_EQ(request.filter1, 0x5678);  // kind 4: the second record's word, then the first's
    EXPECT_EQ(request.filter2, 0x1234);
    EXPECT_EQ(request.value, 0x21);
    EXPECT_EQ(request.everyMessage, 1);
    EXPECT_EQ(request.bufferSize, 1024);

    const uint8_t address[7] = {1, 2, 3, 4, 5, 6, 7};
    const uint8_t data[4] = {9, 8, 7, 6};
    device.deliver(address, data, 4, 5000, 0);
    device.deliver(address, data, 2, 6000, 1);  // no time stamp
    {
        std::lock_guard lock(received.mutex);
        // Two messages to the two enabled receivers give four calls. The second message is flagged
        // as having no time stamp, so its 6000 arrives as 0.
        EXPECT_EQ(received.times, (std::vector<uint32_t>{5000, 5000, 0, 0}));  // c is disabled
        EXPECT_EQ(received.lastData, (std::vector<uint8_t>{9, 8}));
    }

    // A client whose mailbox cannot be made refuses the filter.
    ASSERT_EQ(open(adapters[0]), 0);
    // Set before the second client needs a mailbox. The first client's mailbox does not help it,
    // because each client has its own.
    device.setMailboxAnswer(4);
    HalReceiver* d = receiver(clients[1], 1, first, second);
    EXPECT_EQ(halSetReceiveFilter(d, first, second), 0);
    // Asked again to show that a failed attempt is not remembered as a mailbox that exists.
    EXPECT_EQ(halSetReceiveFilter(d, first, second), 0);
    // Kinds the adapter cannot filter are accepted without a mailbox.
    HalReceiver* e = receiver(clients[1], 2, first, second);
    // The library still refuses new mailboxes at this point, so a result of 1 means that none was
    // asked for.
    EXPECT_EQ(halSetReceiveFilter(e, first, second), 1);
    EXPECT_EQ(device.mailboxCount(), 1);
}

// The library's thread calls a receiver while the mailbox above it switches or destroys it.
TEST_F(AdapterUsb, AReceiverSwitchedOrDestroyedDuringACall) {
    ASSERT_EQ(connect(1), 0);
    ASSERT_EQ(open(adapters[0]), 0);
    checkCallsUnderWay(clock, clients[0], [&] {
        const uint8_t address[7] = {1, 2, 3, 4, 5, 6, 7};
        const uint8_t data[2] = {0x5A, 0xA5};
        device.deliver(address, data, 2, 700, 0);
    });
}

}  // namespace
}  // namespace datalink::tests
