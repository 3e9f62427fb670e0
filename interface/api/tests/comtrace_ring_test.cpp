// The local communication trace through its services, on a device whose channel 1 is
// scripted: activation and its shared objects, what a failed activation leaves (nothing),
// item lengths, ring steps and time conversion, the writer's wrap followed by a reader that
// keeps up, the sticky overrun of a reader that does not, and the block copy.
#include <gtest/gtest.h>

#include "comtrace_fixture.h"

namespace comtrace_test {
namespace {

using namespace kavolib::comtrace;

// The identifier fills the first four data bytes and the other four keep 0xA0. The raw item has 6
// + 8 = 14 bytes and takes an 18-byte step in the window.
Bytes message(uint32_t identifier, uint32_t time) {
    Bytes data(8, 0xA0);
    base::writeLe32(data.data(), identifier);
    return rawItem(32, time, data);
}

class ComTraceRing : public ComTraceServiceTest {
  protected:
    using Item = TakenItem;
    // comTrcGetItem fetches from the driver itself when nothing is unread, so tests can feed an
    // item and read it without calling comTrcPump.
    Item next() {
        return takeItem([](uint8_t** item, uint16_t* length) { return comTrcGetItem(0, item, length); });
    }
};

TEST_F(ComTraceRing, NeverActivatedAnswersInactiveWithoutARecord) {
    Item item = next();
    EXPECT_EQ(kComTrcInactive, item.status);
    EXPECT_EQ(nullptr, item.bytes);
    uint8_t buffer[12];
    // Starts at -1 to show that the count is set to 0 even when the call answers inactive.
    int32_t count = -1;
    EXPECT_EQ(kComTrcInactive, comTrcGetTrace(0, buffer, sizeof buffer, &count));
    EXPECT_EQ(0, count);
    EXPECT_EQ(kComTrcInactive, comTrcSynchronize(0));
    EXPECT_EQ(kComTrcInactive, comTrcPump(0));
    EXPECT_EQ(kComTrcInactive, comTrcLastError(0));
    EXPECT_EQ(kComTrcInactive, comTrcDeactivate(0));
    // Deactivating a context that was never activated must not reach the driver.
    EXPECT_EQ(0, family_.deactivations);
}

TEST_F(ComTraceRing, ActivationPublishesTheWindowAndItsAdministrationBlock) {
    ASSERT_EQ(kComTrcReady, comTrcActivate(0));
    EXPECT_EQ(1, family_.flushes);
    const Bytes admin = adminBlock(0);
    ASSERT_EQ(kAdminBlockSize, admin.size());
    EXPECT_EQ(92u, base::readLe32(&admin[0]));
    EXPECT_EQ(1200u, base::readLe32(&admin[4])) << "20 fetches of the driver's item count";
    // The counter is odd while the block is being updated, which lets a viewer recognise a
    // half-written state. One complete publication takes it from 0 to 2.
    EXPECT_EQ(2u, base::readLe32(&admin[8])) << "one publication: counter even again";
    EXPECT_EQ(0u, base::readLe32(&admin[12]));
    EXPECT_EQ(0u, base::readLe32(&admin[16]));
    EXPECT_EQ(Bytes(68, 0), Bytes(admin.begin() + 20, admin.begin() + 88));
    EXPECT_EQ(6u, base::readLe16(&admin[88]));
    EXPECT_EQ(5u, base::readLe16(&admin[90]));
    auto window = win::FileMapping::open(localTraceNames(0).window);
    ASSERT_NE(nullptr, window);
    EXPECT_EQ(1200u, window->size());
    // Releases the test's own hold on the window. A mapping still held under this name would make
    // the activation at the end of the test fail.
    window.reset();

    // The refused call records its error but leaves the running trace alone: the deactivation that
    // follows still ends it and reaches the driver once.
    EXPECT_EQ(kComTrcError, comTrcActivate(0)) << "already active";
    EXPECT_EQ(kComTrcError, comTrcLastError(0));
    EXPECT_EQ(kComTrcInactive, comTrcDeactivate(0));
    EXPECT_EQ(1, family_.deactivations);
    EXPECT_TRUE(adminBlock(0).empty()) << "the shared objects are gone";
    EXPECT_EQ(kComTrcReady, comTrcActivate(0)) << "the record is free again";
}

TEST_F(ComTraceRing, FailedActivationsLeaveNothingBehind) {
    struct Case {
        const char* what;
        int32_t driverResult;
        bool nameTaken;
        int32_t status;
    };
    // The driver's -6 counts as having no trace and gives inactive, while -1 is an error. In the
    // third case the driver agrees and the failure comes later, when the window's name is already
    // in use.
    for (const Case& c : {Case{"driver refuses", -1, false, kComTrcError},
                          Case{"driver has no trace", -6, false, kComTrcInactive},
                          Case{"another tracer has the name", 0, true, kComTrcError}}) {
        family_.activateResult = c.driverResult;
        // Declared inside the loop so that the name stays taken through the checks of this case
        // and is released at its end.
        std::shared_ptr<win::FileMapping> taken;
        if (c.nameTaken) taken = win::FileMapping::create(64, localTraceNames(0).window);
        const int before = family_.deactivations;
        EXPECT_EQ(c.status, comTrcActivate(0)) << c.what;
        EXPECT_EQ(c.status, comTrcLastError(0)) << c.what;
        EXPECT_TRUE(adminBlock(0).empty()) << c.what;
        // Only with the name taken had the driver already started its trace, so only then must it
        // be stopped again.
        EXPECT_EQ(c.nameTaken ? before + 1 : before, family_.deactivations.load()) << c.what;
        // A failed activation keeps its status for comTrcLastError until this call. Afterwards the
        // context answers as if it had never been activated.
        EXPECT_EQ(kComTrcInactive, comTrcDeactivate(0)) << c.what;
        EXPECT_EQ(kComTrcInactive, comTrcLastError(0)) << "record freed: " << c.what;
    }
    family_.activateResult = 0;
    // Filling all four records also shows that none of the three failures above kept one: a single
    // leftover would make the fourth activation fail.
    for (int32_t n = 1; n <= 4; ++n) {
        makeCurrent(n);
        EXPECT_EQ(kComTrcReady, comTrcActivate(n));
    }
    makeCurrent(5);
    EXPECT_EQ(kComTrcError, comTrcActivate(5)) << "four records per process";
    EXPECT_TRUE(adminBlock(5).empty());
}

TEST_F(ComTraceRing, ItemsComeOutConvertedWithTheirLengthsAndSteps) {
    ASSERT_EQ(kComTrcReady, comTrcActivate(0));
    Item empty = next();
    EXPECT_EQ(kComTrcEmpty, empty.status);
    EXPECT_EQ(6, empty.length);
    EXPECT_EQ(nullptr, empty.bytes);

    family_.feed(message(0x18FEF100, 5));
    family_.feed(rawItem(216, 10));
    family_.feed(rawItem(240, 7, {'h', 'i'}));
    Item bus = next();
    ASSERT_EQ(kComTrcReady, bus.status);
    EXPECT_EQ(14, bus.length) << "6 + 8 data bytes";
    EXPECT_EQ(32, bus.bytes[0]);
    EXPECT_EQ(64u, base::readLe32(bus.bytes + 1)) << "5 * 64 / 5";
    EXPECT_EQ(8, bus.bytes[5]);
    EXPECT_EQ(0x18FEF100u, base::readLe32(bus.bytes + 6));

    Item state = next();
    ASSERT_EQ(kComTrcReady, state.status);
    // Items take steps of six bytes, so 14 is rounded up to 18. The returned pointers lead into
    // the window itself, which is why two items can be compared by address.
    EXPECT_EQ(bus.bytes + 18, state.bytes) << "the 14-byte item occupies 18 bytes";
    EXPECT_EQ(6, state.length);
    EXPECT_EQ(216, state.bytes[0]);
    EXPECT_EQ(128u, base::readLe32(state.bytes + 1));

    Item text = next();
    ASSERT_EQ(kComTrcReady, text.status);
    EXPECT_EQ(state.bytes + 6, text.bytes);
    EXPECT_EQ(8, text.length);
    // Time conversion would have turned 7 into 7 * 64 / 5 = 89.
    EXPECT_EQ(7u, base::readLe32(text.bytes + 1)) << "a text keeps its sequence number";
    EXPECT_EQ(Bytes({2, 'h', 'i'}), Bytes(text.bytes + 5, text.bytes + 8));
    EXPECT_EQ(kComTrcEmpty, next().status);
}

TEST_F(ComTraceRing, AReaderThatKeepsUpFollowsTheWriterAcrossLaps) {
    ASSERT_EQ(kComTrcReady, comTrcActivate(0));
    uint32_t fed = 0, read = 0;
    // 300 messages of 18 bytes make 5400 bytes, about four and a half times the 1200-byte window.
    // Reading until empty after every three messages keeps the writer from reaching unread items.
    while (read < 300) {
        for (int i = 0; i < 3; ++i) family_.feed(message(fed, fed)), ++fed;
        for (Item item = next(); item.status != kComTrcEmpty; item = next()) {
            ASSERT_EQ(kComTrcReady, item.status) << "item " << read;
            // Identifiers count up from 0, so comparing with the running number catches a lost,
            // repeated or misplaced item at a wrap.
            ASSERT_EQ(read, base::readLe32(item.bytes + 6));
            ++read;
        }
    }
    EXPECT_GE(base::readLe32(&adminBlock(0)[16]), 4u) << "the writer wrapped several times";
}

TEST_F(ComTraceRing, OverrunAtTheWrapIsStickyUntilSynchronize) {
    ASSERT_EQ(kComTrcReady, comTrcActivate(0));
    // 240 items of six bytes are 1440 bytes. A fetch takes ten of them, so 20 pumps fill the
    // window exactly to 1200 and 40 items stay with the driver for the pump that has to wrap.
    for (int i = 0; i < 240; ++i) family_.feed(rawItem(1, uint32_t(i)));
    for (int i = 0; i < 20; ++i) ASSERT_EQ(kComTrcReady, comTrcPump(0)) << i;
    EXPECT_EQ(1200u, base::readLe32(&adminBlock(0)[12]));
    EXPECT_EQ(kComTrcOverrun, comTrcPump(0)) << "the wrap would overwrite unread items";
    // The lap is counted although the pump reports an overrun, so a viewer can see that the writer
    // started over.
    EXPECT_EQ(1u, base::readLe32(&adminBlock(0)[16]));
    for (int i = 0; i < 3; ++i) {
        Item item = next();
        EXPECT_EQ(kComTrcOverrun, item.status);
        EXPECT_EQ(nullptr, item.bytes);
    }
    // Sets write position and lap back to 0, the state after activation.
    EXPECT_EQ(kComTrcReady, comTrcSynchronize(0));
    EXPECT_EQ(0u, base::readLe32(&adminBlock(0)[12]));
    EXPECT_EQ(0u, base::readLe32(&adminBlock(0)[16]));
    // Reading would fetch from the driver, so empty means that the 40 items left there were
    // dropped along with the unread ones in the window.
    EXPECT_EQ(kComTrcEmpty, next().status);
    family_.feed(rawItem(1, 99));
    EXPECT_EQ(kComTrcReady, next().status);
}

TEST_F(ComTraceRing, PumpAndReadFailures) {
    ASSERT_EQ(kComTrcReady, comTrcActivate(0));
    EXPECT_EQ(kComTrcEmpty, comTrcPump(0));
    family_.feed(rawItem(1, 1));
    family_.failFetch = true;
    // Nothing is unread, so the read has to fetch and passes the failure on. Unlike an overrun,
    // the error does not stick: once fetching works again, the item fed before the failure
    // arrives.
    EXPECT_EQ(kComTrcError, next().status);
    EXPECT_EQ(kComTrcError, comTrcPump(0));
    family_.failFetch = false;
    EXPECT_EQ(kComTrcReady, comTrcPump(0));
    EXPECT_EQ(kComTrcReady, next().status) << "the ring kept its place";
}

TEST_F(ComTraceRing, GetTraceCopiesRawItemsWhileTheyFitInLengthLessSix) {
    ASSERT_EQ(kComTrcReady, comTrcActivate(0));
    for (uint32_t i = 0; i < 7; ++i) family_.feed(message(i, 10 + i));
    while (!family_.drained()) comTrcPump(0);  // a fetch takes three of them
    uint8_t buffer[100];
    int32_t count = 0;
    ASSERT_EQ(kComTrcReady, comTrcGetTrace(0, buffer, sizeof buffer, &count));
    // The buffer of 100 less six leaves 94 bytes: five steps are 90, a sixth would make 108. The
    // two messages left over come with the next call as 36 bytes.
    EXPECT_EQ(90, count) << "five 18-byte steps fit into 94 bytes, six do not";
    for (uint32_t i = 0; i < 5; ++i) {
        const uint8_t* raw = buffer + 18 * i;
        EXPECT_EQ(32, raw[0]);
        // In the raw layout the length stands at 1 and the time at 2, where comTrcGetItem gives
        // the time at 1 and the length at 5. The time is converted here too: 11 becomes 11 * 64 /
        // 5 = 140.
        EXPECT_EQ(8, raw[1]) << "raw layout";
        EXPECT_EQ((10 + i) * 64 / 5, base::readLe32(raw + 2));
        EXPECT_EQ(i, base::readLe32(raw + 6));
    }
    ASSERT_EQ(kComTrcReady, comTrcGetTrace(0, buffer, sizeof buffer, &count));
    EXPECT_EQ(36, count);
    EXPECT_EQ(kComTrcEmpty, comTrcGetTrace(0, buffer, sizeof buffer, &count));
    EXPECT_EQ(0, count);

    // Overrun: the six bytes of an overrun item follow what was copied, not counted.
    for (int i = 0; i < 240; ++i) family_.feed(rawItem(1, uint32_t(i)));
    // 21 fetches of 60 bytes come to 1260, more than the window holds, so the writer runs into the
    // unread items.
    for (int i = 0; i < 21; ++i) comTrcPump(0);
    // A marker that differs from the expected first byte, so the comparison below proves that the
    // overrun item was written although the count is 0.
    buffer[0] = 0xEE;
    EXPECT_EQ(kComTrcOverrun, comTrcGetTrace(0, buffer, sizeof buffer, &count));
    EXPECT_EQ(0, count);
    EXPECT_EQ(Bytes({2, 0, 0, 0, 0, 0}), Bytes(buffer, buffer + 6));
}

}  // namespace
}  // namespace comtrace_test
