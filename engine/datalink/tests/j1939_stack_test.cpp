#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "adapters/hal.h"
#include "datalink/wnx_status.h"
#include "link/j1939_stack.h"
#include "link/link_support.h"
#include "link_stack_fixture.h"
#include "testing/scoped_row.h"
#include "watchdog.h"

namespace datalink::tests {
namespace {

Bytes filledMessage(size_t n) {
    return Bytes(n, 0x5A);
}

class J1939Links : public LinkStackTest {
  protected:
    void open(const testing::LoopCapabilities& caps, uint32_t flags = 0, uint8_t local = 0xF9) {
        row.setCapabilities(WNX_J1939_11, caps);
        wnxDeviceOptions o = j1939Options(local, 0x00, flags);
        ASSERT_EQ(connect(1, o, &link), 0);
        bus.clearFrames();
        transmitter = openTransmitter(link, &done);
    }
    wnxStatus send(const Bytes& frame, size_t n) {
        payload = filledMessage(n);
        return ops(link).transmit(transmitter, frame.data(), payload.data(),
                                  uint16_t(payload.size()), 0, 0);
    }

    LAT_HANDLE link = 0;
    void* transmitter = nullptr;
    Completions done;
    Bytes payload;
};

TEST_F(J1939Links, EachLengthTakesItsWayToTheAdapter) {
    struct Case {
        const char* what;
        uint16_t adapterSegments;
        uint32_t flags;
        size_t length;
        uint8_t firstPduFormat;  // of the first frame on the bus
        size_t firstLength;
    };
    const Case cases[] = {
        {"8 bytes: one frame", 1, 0, 8, 0xEF, 8},
        {"9 bytes, the adapter segments", 1, 0, 9, 0xEF, 9},
        {"9 bytes, the options ask the library", 1, kJ1939SegmentInLibrary, 9, 0xEC, 8},
        {"9 bytes, the adapter cannot", 0, 0, 9, 0xEC, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open(testing::LoopCapabilities{0, c.adapterSegments, 0, 0, 0, 0}, c.flags);
        ASSERT_EQ(send(j1939(0xF9, 0x00, 0xEF), c.length), 0);
        ASSERT_TRUE(runUntil([&] { return !sent().empty(); }, 1000));
        EXPECT_EQ(sent()[0].address[2], c.firstPduFormat);
        EXPECT_EQ(sent()[0].data.size(), c.firstLength);
        TearDown();
        SetUp();
    }
}

// The RP1210A driver's completion event may still be dispatching while the link closes: the
// calls it makes then find the stack's jobs, which go only once the client has closed.
TEST_F(J1939Links, CompletionCallsTheAdapterStillOwesWhileTheLinkClosesFindTheirJobs) {
    row.lateCompletionCalls = true;
    row.completeOwedOnClose = true;
    open(testing::LoopCapabilities{});
    ASSERT_EQ(send(j1939(0xF9, 0x00, 0xEF), 8), 0);
    ASSERT_TRUE(runUntil([&] { return row.pendingCount() > 0; }));
    ops(link).closeTransmitter(transmitter);
    transmitters.clear();
    disconnect(link);
    EXPECT_EQ(row.pendingCount(), 0u);
}

TEST_F(J1939Links, MessagesAreCheckedAndStampedBeforeTheyAreQueued) {
    open(testing::LoopCapabilities{}, kJ1939StampSource);
    void* stack = stackOf(link);
    const Bytes frame = j1939(0x33, 0x00, 0xEF);
    EXPECT_EQ(ops(link).checkMessage(stack, frame.data(), nullptr, 1700), 1);
    EXPECT_EQ(ops(link).checkMessage(stack, frame.data(), nullptr, 1701), 0);
    // Source equal to destination below PDU format 240.
    EXPECT_EQ(send(j1939(0x33, 0xF9, 0xEF), 3), wnx::kInvalidAddressPair);
    // The claimed address goes into every frame.
    ASSERT_EQ(send(frame, 3), 0);
    ASSERT_TRUE(runUntil([&] { return done.statuses.size() == 1; }, 1000));
    EXPECT_EQ(sent()[0].address[0], 0xF9);
    EXPECT_EQ(done.statuses[0], 0);
}

TEST_F(J1939Links, AClientFollowingTheAddressIsStoppedDuringAClaimAndRefiltered) {
    row.setCapabilities(WNX_J1939_11, testing::LoopCapabilities{1, 0, 0, 0, 0, 0});
    row.adapterAddress = 0x80;
    wnxDeviceOptions o = j1939Options(0x80, 0x20, kJ1939FollowAddress);
    ASSERT_EQ(connect(1, o, &link), 0);
    std::vector<Delivery> got;
    void* receiver = openReceiver(link, &got, kFilterProprietary, {0x20, 0x80}, {});
    const Bytes data{1, 2, 3};

    row.adapterEvent(wnx::kTransmitFailed, 0);  // the adapter claims anew
    inject(j1939(0x20, 0x80, 0xEF), data);
    EXPECT_TRUE(got.empty());  // stopped meanwhile

    row.adapterEvent(0, 0x81);
    LinkFilterRecord first{}, second{};
    ASSERT_EQ(ops(link).setReceiveFilter(receiver, &first, &second, 1), 0);
    EXPECT_EQ(first.bytes[0], 0x20);
    EXPECT_EQ(first.bytes[1], 0x81);
    inject(j1939(0x20, 0x80, 0xEF), data);
    inject(j1939(0x20, 0x81, 0xEF), data);
    ASSERT_EQ(got.size(), 1u);  // started again, on the new address
    EXPECT_EQ(got[0].frameAddress[1], 0x81);
}

TEST_F(J1939Links, TheMaskMatchComparesOnlyWhatTheMaskSelects) {
    open(testing::LoopCapabilities{});
    std::vector<Delivery> got;
    // Mask: PDU format, source and the first data byte; value: 0xEF from 0x20, data 0x7F.
    openReceiver(link, &got, kFilterMask, {0xFF, 0x00, 0xFF, 0, 0, 0, 0, 0xFF},
                 {0x20, 0x00, 0xEF, 0, 0, 0, 0, 0x7F});
    struct Case {
        Bytes frame;
        Bytes data;
        bool passes;
    };
    const Case cases[] = {
        {j1939(0x20, 0x44, 0xEF), {0x7F, 1}, true},
        {j1939(0x21, 0x44, 0xEF), {0x7F, 1}, false},
        {j1939(0x20, 0x44, 0xEE), {0x7F, 1}, false},
        {j1939(0x20, 0x44, 0xEF), {0x7E}, false},
        {j1939(0x20, 0x44, 0xEF), {}, false},  // no first data byte to compare
    };
    size_t expected = 0;
    for (const Case& c : cases) {
        inject(c.frame, c.data);
        expected += c.passes ? 1 : 0;
        EXPECT_EQ(got.size(), expected) << ::testing::PrintToString(c.frame);
    }
}

// An adapter in place of row 3 whose destroy of a receiver waits, with no lock held, until the
// calls into it under way are over, as the drivers' destroys do. One call into the address
// table's request receiver is taken while the receiver is on and held until that receiver is
// destroyed: a request the adapter read before the link began to close, reaching the stack
// while it closes.
class HeldRequestRow {
  public:
    HeldRequestRow() {
        current() = this;
        ops_.connect = [](int32_t, uint16_t, uint32_t, int32_t, uint16_t, wnxDeviceOptions*,
                          void** adapter, wnxDlaInfo*) -> wnxStatus {
            *adapter = current();
            return 0;
        };
        ops_.disconnect = [](void*) {};
        ops_.openClient = [](void* adapter, void*, wnxAddressClaimCallback, uint16_t, int32_t,
                             int32_t, void** client) -> wnxStatus {
            *client = adapter;
            return 0;
        };
        ops_.closeClient = [](void*) {};
        ops_.getAddress = [](void*, uint8_t*) -> wnxStatus { return wnx::kLinkAddressUnsupported; };
        ops_.getCapabilities = [](void*, halCapabilities* capabilities) { *capabilities = {}; };
        ops_.createReceiver = [](void* client, void* userData, HalReceiveCallback callback,
                                 int32_t kind, const uint8_t* first, const uint8_t* second,
                                 HalCreationRecord*, void** out) -> wnxStatus {
            auto* row = static_cast<HeldRequestRow*>(client);
            auto* r = new Receiver{userData, callback};
            std::lock_guard lock(row->mutex_);
            if (kind == kFilterMask && first && second && first[2] == 0xFB &&
                second[2] == kPfRequest)
                row->request_ = r;
            *out = r;
            return 0;
        };
        ops_.destroyReceiver = [](void* receiver) {
            auto* r = static_cast<Receiver*>(receiver);
            HeldRequestRow* row = current();
            {
                std::unique_lock lock(row->mutex_);
                if (r == row->request_) {
                    row->request_ = nullptr;
                    row->destroying_ = true;
                    row->changed_.notify_all();
                    row->changed_.wait(lock, [&] { return !row->inCall_; });
                }
            }
            delete r;
        };
        ops_.enableReceiver = [](void* receiver) { switchTo(receiver, true); };
        ops_.disableReceiver = [](void* receiver) { switchTo(receiver, false); };
        ops_.send = [](void*, void*, HalSendComplete, const uint8_t*, const uint8_t*, uint16_t,
                       uint32_t, uint16_t, HalToken* pending, uint16_t* sent) -> wnxStatus {
            *pending = 0;
            *sent = 0;
            return 0;
        };
        ops_.cancelSend = [](void*, HalToken) {};
        row_.emplace(halTable(), 3, &ops_);
    }
    ~HeldRequestRow() {
        row_.reset();
        current() = nullptr;
    }

    // Takes a call into the request receiver while it is on; the call is made once the
    // receiver is being destroyed, on a thread of its own (joined by `finish`).
    bool takeRequest() {
        Receiver* r;
        {
            std::lock_guard lock(mutex_);
            r = request_;
            if (!r || !r->enabled) return false;
            inCall_ = true;
        }
        caller_ = std::thread([this, r] {
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return destroying_; });
            }
            // A request for the address claims of every node.
            const uint8_t frameAddress[kFrameAddressSize] = {0x00, 0xFF, kPfRequest, 6 << 2};
            const uint8_t data[3] = {0x00, kPfAddressClaimed, 0x00};
            r->callback(r->userData, 0, 0, frameAddress, data, 3);
            std::lock_guard lock(mutex_);
            inCall_ = false;
            changed_.notify_all();
        });
        return true;
    }
    void finish() {
        if (caller_.joinable()) caller_.join();
    }

  private:
    struct Receiver {
        void* userData;
        HalReceiveCallback callback;
        bool enabled = false;
    };
    static HeldRequestRow*& current() {
        static HeldRequestRow* row = nullptr;
        return row;
    }
    static void switchTo(void* receiver, bool on) {
        std::lock_guard lock(current()->mutex_);
        static_cast<Receiver*>(receiver)->enabled = on;
    }

    HalOps ops_{};
    std::optional<testing::ScopedRow<HalTable>> row_;
    std::mutex mutex_;
    std::condition_variable changed_;
    Receiver* request_ = nullptr;  // under mutex_
    bool inCall_ = false;          // under mutex_
    bool destroying_ = false;      // under mutex_
    std::thread caller_;
};

// The address table closes its request receiver while a call into it is still on its way to
// the table: the table's lock, which that call takes, is not held while the close waits for it.
TEST(J1939AddressTableClose, ARequestUnderWayWhenTheLinkClosesReachesTheTable) {
    Watchdog watchdog("the close of a link with a request under way", std::chrono::seconds(60));
    testing::ClockDriver clock;
    testing::LibraryScope library;
    ASSERT_TRUE(library.started());
    HeldRequestRow row;
    {
        ServicePasses passes;
        HalAdapter* adapter = nullptr;
        ASSERT_EQ(halConnect(3, 1, 0, 0, 0, 0, nullptr, &adapter, nullptr), 0);
        void* stack = nullptr;
        ASSERT_EQ(kJ1939StackRow.openStack(adapter, 0, 250, WNX_J1939_11, nullptr, &stack), 0);
        EXPECT_TRUE(row.takeRequest());
        kJ1939StackRow.closeStack(stack);
        row.finish();
        halDisconnect(adapter);
    }
}

}  // namespace
}  // namespace datalink::tests
