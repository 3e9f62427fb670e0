// The DPA library stand-ins as the driver loads them: scripted answers, the adapter's buffer
// memory and its bounds, transmissions that complete on the library's own thread, and which
// receive mailbox a message reaches.
#include "dpa/dpa.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "dpa/control.h"
#include "testsupport/outside_library.h"

namespace {

// Binds the entries of one library copy by name and starts it with a fresh adapter, so scripted
// answers, mailboxes and buffer memory from an earlier test don't reach the next one.
struct DpaLibrary : testsupport::OutsideLibrary {
    // The pointers below have no initial values, so the reset call has to come after the bindings.
    explicit DpaLibrary(const char* name = "dpam07.dll") : OutsideLibrary(name) {
        bind(initCommLink, "InitCommLink");
        bind(checkDataLink, "CheckDataLink");
        bind(loadBuffer, "LoadDPABuffer");
        bind(readBuffer, "ReadDPABuffer");
        bind(loadMailBox, "LoadMailBox");
        bind(unloadMailBox, "UnloadMailBox");
        bind(updateTransmit, "UpdateTransmitMailBox");
        bind(reset, "dpaReset");
        bind(setAnswer, "dpaSetAnswer");
        bind(calls, "dpaCalls");
        bind(port, "dpaPort");
        bind(transmitCount, "dpaTransmitCount");
        bind(transmit, "dpaTransmit");
        bind(complete, "dpaComplete");
        bind(receive, "dpaReceive");
        reset("Dearborn,6.2,3.1,9.2");
    }
    // Runs before the base class destructor and leaves a fresh adapter behind, even when an
    // assertion ended the test early.
    ~DpaLibrary() { reset("Dearborn,6.2,3.1,9.2"); }

    // decltype takes each pointer type from the headers, so a changed signature there shows up
    // where the tests call it.
    decltype(&InitCommLink) initCommLink;
    decltype(&CheckDataLink) checkDataLink;
    decltype(&LoadDPABuffer) loadBuffer;
    decltype(&ReadDPABuffer) readBuffer;
    decltype(&LoadMailBox) loadMailBox;
    decltype(&UnloadMailBox) unloadMailBox;
    decltype(&UpdateTransmitMailBox) updateTransmit;
    decltype(&dpaReset) reset;
    decltype(&dpaSetAnswer) setAnswer;
    decltype(&dpaCalls) calls;
    decltype(&dpaPort) port;
    decltype(&dpaTransmitCount) transmitCount;
    decltype(&dpaTransmit) transmit;
    decltype(&dpaComplete) complete;
    decltype(&dpaReceive) receive;
};

// What reached the mailboxes' callback: the copy the library handed over, and on which thread.
struct Arrival {
    DpaMailBox* owner;  // the mailbox loaded (its `owner` field points back to it)
    // Copied during the callback, so later changes to the loaded mailbox don't show here; its data
    // pointer still leads to the test's own array.
    DpaMailBox seen;
    std::thread::id thread;
};
// Guards arrivals, which the library's thread fills and the test's thread empties.
std::mutex arrivalsMutex;
std::vector<Arrival> arrivals;

// Needs an owner that points to a DpaMailBox, because that pointer is how a test tells which
// mailbox was called.
void onMailBox(DpaMailBox* m) {
    std::lock_guard lock(arrivalsMutex);
    arrivals.push_back({static_cast<DpaMailBox*>(m->owner), *m, std::this_thread::get_id()});
}

// Leaves the list empty, so each call returns what arrived since the one before.
std::vector<Arrival> takeArrivals() {
    std::lock_guard lock(arrivalsMutex);
    return std::exchange(arrivals, {});
}

// A receive mailbox whose callback reports it.
DpaMailBox receiveBox(uint8_t protocol, uint8_t mode, uint32_t identifier, uint32_t mask,
                      uint8_t* data, uint16_t length, uint16_t bufferAddress = 0) {
    // Zeroed fields make this a receive mailbox with no owner. The record is returned by value, so
    // the caller sets owner once the mailbox has its final address.
    DpaMailBox m{};
    m.protocol = protocol;
    m.mode = mode;
    m.extended = 1;
    m.identifier = identifier;
    m.mask = mask;
    m.data = data;
    m.length = length;
    m.bufferAddress = bufferAddress;
    m.callback = onMailBox;
    return m;
}

class Dpa : public ::testing::Test {
  protected:
    // The arrivals list is global and outlives a fixture, so leftovers of an earlier test are
    // dropped first.
    void SetUp() override { takeArrivals(); }
    DpaLibrary dpa;
};

TEST_F(Dpa, ScriptedAnswersLastForTheirCountAndEachCopyKeepsItsOwnAdapter) {
    DpaLibrary other("datalink.dll");
    other.reset("Dearborn,7.0,3.0,9.1");
    // Two scripted answers of 5 are used up by the first two calls and the third gets the usual 0,
    // while the call count includes all three.
    dpa.setAnswer("InitCommLink", 5, 2);
    uint16_t handle = 0;
    const DpaPortRecord port{3, 2, 0};
    EXPECT_EQ(dpa.initCommLink(&handle, &port), 5);
    EXPECT_EQ(dpa.initCommLink(&handle, &port), 5);
    EXPECT_EQ(dpa.initCommLink(&handle, &port), 0);
    EXPECT_EQ(dpa.calls("InitCommLink"), 3);
    DpaPortRecord seen{};
    ASSERT_EQ(dpa.port(&seen), 0);
    EXPECT_EQ(seen.port, 3);
    // No InitCommLink went through the other copy, so it has no port record although this one
    // does.
    EXPECT_EQ(other.port(&seen), -1);
    char text[80];
    ASSERT_EQ(other.checkDataLink(handle, text), 0);
    EXPECT_STREQ(text, "Dearborn,7.0,3.0,9.1");
    ASSERT_EQ(dpa.checkDataLink(handle, text), 0);
    EXPECT_STREQ(text, "Dearborn,6.2,3.1,9.2");
}

TEST_F(Dpa, BufferMemoryKeepsWhatIsLoadedWithinItsSixtyFourKilobytes) {
    std::vector<uint8_t> data(255);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i);
    // Byte i holds the value i, so a read that starts 64 bytes further on must begin with 64.
    ASSERT_EQ(dpa.loadBuffer(7, 0x6F9, data.data(), 255), 0);
    std::vector<uint8_t> back(64);
    ASSERT_EQ(dpa.readBuffer(7, 0x6F9 + 64, back.data(), 64), 0);
    EXPECT_EQ(back[0], 64);
    // 0xFFF0 + 17 is 0x10001, one byte past the end, and is refused with 3; 16 bytes end exactly
    // at 0x10000 and fit.
    EXPECT_EQ(dpa.loadBuffer(7, 0xFFF0, data.data(), 17), 3);
    EXPECT_EQ(dpa.readBuffer(7, 0xFFF0, back.data(), 17), 3);
    ASSERT_EQ(dpa.loadBuffer(7, 0xFFF0, data.data(), 16), 0);
}

TEST_F(Dpa, TransmissionsCompleteOnTheLibrarysThreadUnlessUnloaded) {
    uint8_t shortData[3] = {1, 2, 3};
    DpaMailBox oneShot{};
    oneShot.protocol = 3;
    oneShot.transmit = 1;
    oneShot.identifier = 0x18FEF100;
    oneShot.data = shortData;
    oneShot.length = 3;
    oneShot.callback = onMailBox;
    oneShot.owner = &oneShot;
    std::vector<uint8_t> long100(100, 0x5A);
    // The transport transmission takes its bytes from buffer memory, so they are stored before its
    // mailbox is loaded.
    ASSERT_EQ(dpa.loadBuffer(7, 0x6F9, long100.data(), 100), 0);
    // The copy keeps the callback and the pointer to the 3-byte array, but needs its own owner or
    // both completions would name oneShot.
    DpaMailBox transport = oneShot;
    transport.mode = 1;
    transport.bufferAddress = 0x6F9;
    transport.length = 100;
    transport.owner = &transport;
    ASSERT_EQ(dpa.loadMailBox(7, &oneShot), 0);
    ASSERT_EQ(dpa.loadMailBox(7, &transport), 0);
    // The braces make temporaries, because the macro takes references and a field of a byte-packed
    // record may be unaligned.
    EXPECT_NE(uint32_t{oneShot.number}, uint32_t{transport.number});

    uint32_t identifier = 0;
    uint8_t mode = 0, reused = 0;
    std::vector<uint8_t> sent(128);
    // Loading a transmit mailbox already records a transmission; the result is its data length,
    // here 3 and then 100.
    ASSERT_EQ(dpa.transmit(0, &identifier, &mode, &reused, sent.data(), 128), 3);
    EXPECT_EQ(sent[2], 3);
    ASSERT_EQ(dpa.transmit(1, &identifier, &mode, &reused, sent.data(), 128), 100);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(sent[99], 0x5A);  // read from the buffer memory

    // Unloaded while still in flight, so only oneShot may report completion.
    ASSERT_EQ(dpa.unloadMailBox(7, &transport), 0);
    // The arrivals are read straight afterwards, so this call must not return before the callbacks
    // have run.
    dpa.complete();
    std::vector<Arrival> done = takeArrivals();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].owner, &oneShot);
    EXPECT_NE(done[0].thread, std::this_thread::get_id());
    dpa.complete();  // nothing in flight
    EXPECT_TRUE(takeArrivals().empty());

    dpa.setAnswer("UpdateTransmitMailBox", 1, 1);  // busy
    // The busy answer records no transmission: two loads and the one successful update give a
    // count of 3, with the re-used one at index 2.
    EXPECT_EQ(dpa.updateTransmit(7, &oneShot, 0x41), 1);
    ASSERT_EQ(dpa.updateTransmit(7, &oneShot, 0x41), 0);
    ASSERT_EQ(dpa.transmit(2, &identifier, &mode, &reused, sent.data(), 128), 3);
    EXPECT_EQ(reused, 1);
    EXPECT_EQ(dpa.transmitCount(), 3);
}

TEST_F(Dpa, AMessageReachesTheMailboxesItsIdentifierAndLengthChoose) {
    uint8_t frames[8] = {}, other[8] = {}, reassembled[1785] = {}, j1708[255] = {};
    // The mask ignores the top byte: 0x18EF00F9 becomes 0xEF00F9, which matches this mailbox and
    // not the one for 0xEF00F1.
    DpaMailBox toF9 = receiveBox(3, 0, 0xEF00F9, 0xFFFFFF, frames, 8);
    DpaMailBox toF1 = receiveBox(3, 0, 0xEF00F1, 0xFFFFFF, other, 8);
    // Under this mask both messages sent below become 0x00F9, so only the length keeps the 8-byte
    // one away from this mailbox.
    DpaMailBox transport = receiveBox(3, 4, 0x00F9, 0xFFFF, reassembled, 1785, 0x6F9);
    DpaMailBox bus = receiveBox(1, 0, 0, 0, j1708, 255, 0xDF4);
    for (DpaMailBox* m : {&toF9, &toF1, &transport, &bus}) {
        // The checks on the first message expect toF9 ahead of bus, the order in which they are
        // loaded here.
        m->owner = m;
        ASSERT_EQ(dpa.loadMailBox(7, m), 0);
    }
    const uint8_t data[20] = {128, 0x42, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    dpa.receive(0x18EF00F9, 0xF9, data, 8, 77);
    std::vector<Arrival> got = takeArrivals();
    // The frame goes to its own J1939 mailbox (and the J1708 one, which takes everything).
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].owner, &toF9);
    EXPECT_EQ(int{got[0].seen.count}, 8);
    EXPECT_EQ(uint32_t{got[0].seen.timeStamp}, 77u);
    EXPECT_EQ(frames[7], 6);
    EXPECT_NE(got[0].thread, std::this_thread::get_id());
    // J1708: the MID, the first data byte, then the rest.
    EXPECT_EQ(got[1].owner, &bus);
    EXPECT_EQ(got[1].seen.mid, 128);
    EXPECT_EQ(got[1].seen.firstByte, 0x42);
    // Of the 8 bytes, the first two go into mid and firstByte, which leaves 6 for the array,
    // starting with data[2].
    EXPECT_EQ(int{got[1].seen.count}, 6);
    EXPECT_EQ(j1708[0], 1);

    dpa.receive(0x18EB00F9, 0xF9, data, 20, 0);
    got = takeArrivals();
    // The J1708 mailbox is still loaded and may report too, so only the first arrival is pinned
    // down.
    ASSERT_GE(got.size(), 1u);
    EXPECT_EQ(got[0].owner, &transport);  // long: not the frame mailboxes
    EXPECT_EQ(int{got[0].seen.count}, 20);

    // A mailbox that keeps transport messages in the buffer memory takes them alone.
    DpaMailBox kept = receiveBox(3, 2, 0x00F9, 0xFFFF, nullptr, 0, 0x6F9);
    kept.owner = &kept;
    ASSERT_EQ(dpa.loadMailBox(7, &kept), 0);
    // With the catch-all mailbox gone, a single arrival shows that kept wins over transport, which
    // is still loaded with the same identifier and mask.
    ASSERT_EQ(dpa.unloadMailBox(7, &bus), 0);
    dpa.receive(0x18EB00F9, 0xF9, data, 20, 0);
    got = takeArrivals();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].owner, &kept);
    EXPECT_EQ(int{got[0].seen.count}, 20);
    uint8_t back[20] = {};
    // kept has no data array, so the message has to be read back from its buffer address.
    ASSERT_EQ(dpa.readBuffer(7, 0x6F9, back, 20), 0);
    EXPECT_EQ(back[11], 10);
}

}  // namespace
