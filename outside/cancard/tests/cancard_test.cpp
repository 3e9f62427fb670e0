// The CAN card library stand-ins and the interrupt service as the driver loads them: which
// entries each card copy exports, the event queue in its 52-byte record, sends per channel, and
// the kernel device seam that raises interrupts on the named event.
#include "cancard/cancard.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <thread>
#include <vector>

#include "cancard/bound_control.h"
#include "cancard/sevnt.h"
#include "testsupport/outside_library.h"
#include "win/handle.h"
#include "win/sync.h"

namespace {

// Loads two libraries by name and checks what they keep between calls. Each fixture binds entry
// names to pointers typed from the declared prototypes, so a test calls an entry as a host program
// would; an entry that only some card copies have is looked up with find and checked for null
// first. The card tests script a card through the inherited controls, call its entries, then read
// back recorded sends or queued events. The service test takes a device from open through register
// and raise to close, observing a named event. Both fixtures reset their library on destruction.
struct CardLibrary : cancard::BoundControl {
    explicit CardLibrary(const char* name) : BoundControl(name) {
        bind(initializeBoard, "TRUNO_initialize_board");
        bind(readEvent, "_ZELVO_read_ac@4");
        bind(sendData, "_ZELVO_send_data@16");
    }
    ~CardLibrary() { reset(); }

    decltype(&TRUNO_initialize_board) initializeBoard;
    decltype(&ZELVO_read_ac) readEvent;
    decltype(&ZELVO_send_data) sendData;
};

// Here reset is itself a bound entry, so the constructor can call it only after its bind has
// filled the pointer. The destructor body runs before the base class is destroyed, so the pointer
// is still usable there.
struct ServiceLibrary : testsupport::OutsideLibrary {
    ServiceLibrary() : OutsideLibrary("WNXSEVNT.DLL") {
        bind(getValue, "GetInterruptVal");
        bind(setValue, "SetInterruptVal");
        bind(start, "Start_Service");
        bind(stop, "Stop_Service");
        bind(openDevice, "sevntOpenDevice");
        bind(controlDevice, "sevntControlDevice");
        bind(closeDevice, "sevntCloseDevice");
        bind(reset, "sevntReset");
        bind(running, "sevntRunning");
        bind(controls, "sevntControls");
        bind(raise, "sevntRaise");
        reset();
    }
    ~ServiceLibrary() { reset(); }

    decltype(&GetInterruptVal) getValue;
    decltype(&SetInterruptVal) setValue;
    decltype(&Start_Service) start;
    decltype(&Stop_Service) stop;
    decltype(&sevntOpenDevice) openDevice;
    decltype(&sevntControlDevice) controlDevice;
    decltype(&sevntCloseDevice) closeDevice;
    decltype(&sevntReset) reset;
    decltype(&sevntRunning) running;
    decltype(&sevntControls) controls;
    decltype(&sevntRaise) raise;
};

TEST(CanCard, TheTwoChannelCardExportsWhatTheOneChannelCardLacks) {
    CardLibrary two("tovrix.dll");
    CardLibrary one("can_quorb.dll");
    const char* const onlyOnTwo[] = {
        "ZELVO_initialize_chip2",          "ZELVO_set_mode2",
        "ZELVO_set_acceptance2",           "ZELVO_set_output_control2",
        "ZELVO_enable_fifo_transmit_ack2", "ZELVO_send_data2",
        "_ZELVO_get_version@20",           "_ZELVO_set_interrupt_event@4"};
    for (const char* name : onlyOnTwo) {
        EXPECT_NE(two.find(name), nullptr) << name;
        EXPECT_EQ(one.find(name), nullptr) << name;
    }
    // Each copy keeps its own card.
    const uint8_t data[8] = {1};
    // The send goes to one copy only, so a count of 1 there and 0 in the other shows that the two
    // share no state.
    ASSERT_EQ(one.sendData(0x18FEF100, 1, 1, data), 0);
    EXPECT_EQ(one.sentCount(1), 1);
    EXPECT_EQ(two.sentCount(1), 0);
}

TEST(CanCard, EventsComeBackInOrderInTheirRecordAndSetTheInterruptEvent) {
    CardLibrary card("tovrix.dll");
    using SetInterruptEvent = int32_t (*)(uint32_t);
    // Not every copy exports this entry, so it is not bound in the fixture and its signature is
    // spelled out here: one 32-bit argument, matching the @4 suffix.
    auto setInterrupt =
        reinterpret_cast<SetInterruptEvent>(card.find("_ZELVO_set_interrupt_event@4"));
    ASSERT_NE(setInterrupt, nullptr);
    // Created unsignalled, so the zero-timeout wait below can succeed only if queueing an event
    // signalled it.
    const win::Handle interrupt = win::createEvent(false, false);
    ASSERT_EQ(setInterrupt(interrupt), 0);

    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    card.queue(kCardFrameReceived, 2, 0x18FEF100, data, 123456);
    card.queue(kCardTransmitted, 1, 0, nullptr, 0);
    EXPECT_EQ(win::waitForSingleObject(interrupt, 0), 0u);
    EXPECT_EQ(card.queued(), 2);

    // The record as the driver reads it, by byte offset.
    uint8_t raw[52];
    // The filler makes an unwritten field visible: a channel the read skipped would come out as
    // 0xEEEE instead of 2.
    std::memset(raw, 0xEE, sizeof raw);
    ASSERT_EQ(card.readEvent(reinterpret_cast<CardEvent*>(raw)), kCardFrameReceived);
    uint32_t identifier = 0, timeUs = 0;
    uint16_t channel = 0;
    std::memcpy(&identifier, raw + 0, 4);
    std::memcpy(&channel, raw + 44, 2);
    // The last field read: bytes 48 to 51 end the 52-byte record exactly.
    std::memcpy(&timeUs, raw + 48, 4);
    EXPECT_EQ(identifier, 0x18FEF100u);
    EXPECT_EQ(std::vector<uint8_t>(raw + 16, raw + 24), std::vector<uint8_t>(data, data + 8));
    EXPECT_EQ(channel, 2);
    EXPECT_EQ(timeUs, 123456u);
    CardEvent e{};
    EXPECT_EQ(card.readEvent(&e), kCardTransmitted);
    // An empty queue is reported through the return value, the same place that otherwise carries
    // the event kind.
    EXPECT_EQ(card.readEvent(&e), kCardQueueEmpty);
    win::closeHandle(interrupt);
}

TEST(CanCard, SendsAreKeptPerChannelAndScriptedAnswersCarryNothing) {
    CardLibrary card("tovrix.dll");
    using Send = decltype(&ZELVO_send_data);
    auto send2 = reinterpret_cast<Send>(card.find("ZELVO_send_data2"));
    ASSERT_NE(send2, nullptr);
    const uint8_t data[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // One scripted answer: the first send gets -1, the second is accepted with 0, and the count of
    // 1 below shows that the refused send was not recorded.
    card.setSendAnswer(-1, 1);  // busy
    EXPECT_EQ(send2(0x100, 0, 2, data), -1);
    ASSERT_EQ(send2(0x100, 0, 2, data), 0);
    ASSERT_EQ(card.sendData(0x18EA00F9, 1, 12, data), 0);  // more than 8 bytes: 8 are kept
    EXPECT_EQ(card.sentCount(2), 1);
    uint32_t identifier = 0;
    int32_t extended = -1;
    uint8_t out[8] = {};
    EXPECT_EQ(card.sent(2, 0, &identifier, &extended, out), 2);
    EXPECT_EQ(identifier, 0x100u);
    EXPECT_EQ(extended, 0);
    // The recorded length stays 12 as the caller gave it, although only eight data bytes are kept;
    // out[7] is therefore the eighth byte, 8.
    EXPECT_EQ(card.sent(1, 0, &identifier, &extended, out), 12);
    EXPECT_EQ(out[7], 8);
    EXPECT_EQ(card.sent(3, 0, &identifier, &extended, out), -1);

    // A board record is copied; a window code is kept as given.
    CardBoardRecord record{0xFFFF, {}, 4, 0x4000, {}};
    // The same argument carries either the address of a record or a small window code, so the
    // pointer is passed as an integer.
    ASSERT_EQ(card.initializeBoard(reinterpret_cast<uintptr_t>(&record)), 0);
    CardBoardRecord seen{};
    card.boardArgument(&seen);
    EXPECT_EQ(seen.windowCode, 4u);
    EXPECT_EQ(seen.windowSize, 0x4000u);
    ASSERT_EQ(card.initializeBoard(3), 0);
    EXPECT_EQ(card.boardArgument(&seen), 3u);
}

// A followed send returns once the card's reader has taken its completion; the reader's own
// send (the next frame handed over from a completion callback) cannot wait for itself.
TEST(CanCard, AFollowedSendWaitsForTheReaderUnlessTheReaderSendsIt) {
    CardLibrary card("tovrix.dll");
    card.completeSends(1);
    const uint8_t data[8] = {};
    // The send must run on a second thread: it returns only after this thread has read its
    // completion. Joining before the read loop has seen kCardTransmitted would leave both threads
    // waiting.
    std::thread sender([&] { EXPECT_EQ(card.sendData(0x100, 1, 8, data), 0); });
    CardEvent e{};
    while (card.readEvent(&e) != kCardTransmitted) std::this_thread::yield();
    sender.join();

    // This thread has been reading the events and so counts as the reader. The send returns at
    // once and its completion stays queued for the next read.
    ASSERT_EQ(card.sendData(0x101, 1, 8, data), 0);
    EXPECT_EQ(card.readEvent(&e), kCardTransmitted);
    EXPECT_EQ(card.sentCount(1), 2);
}

TEST(InterruptService, TheDeviceRaisesInterruptsOnTheNamedEventWhileRegistered) {
    ServiceLibrary service;
    uint32_t value = 0;
    ASSERT_EQ(service.getValue(&value), 0);
    EXPECT_EQ(value, 5u);
    ASSERT_EQ(service.setValue(11), 0);
    ASSERT_EQ(service.getValue(&value), 0);
    EXPECT_EQ(value, 11u);
    ASSERT_EQ(service.start(), 0);
    EXPECT_EQ(service.running(), 1);
    ASSERT_EQ(service.stop(), 0);
    EXPECT_EQ(service.running(), 0);

    const win::Handle event = win::createEvent(false, false, "WNXSINT");
    EXPECT_EQ(service.raise(), 0);                                             // nothing registered
    EXPECT_EQ(service.controlDevice(0x1234, kSevntRegister, nullptr, 12), 0);  // no such device
    const uint32_t device = service.openDevice();
    // Three 32-bit words make the 12 bytes passed as the size; the event handle is the third.
    const uint32_t record[3] = {0, 0, event};
    // Device control answers nonzero for success and 0 for refusal, the reverse of the start, stop
    // and value entries above.
    EXPECT_NE(service.controlDevice(device, kSevntRegister, record, 12), 0);
    EXPECT_NE(service.controlDevice(device, kSevntRegisterEvent, record, 12), 0);
    // The result goes from 0 to 1 once the event is registered, and back to 0 after unregistering.
    EXPECT_EQ(service.raise(), 1);
    EXPECT_EQ(win::waitForSingleObject(event, 0), 0u);
    EXPECT_NE(service.controlDevice(device, kSevntUnregister, nullptr, 0), 0);
    EXPECT_EQ(service.raise(), 0);
    service.closeDevice(device);
    EXPECT_EQ(service.controlDevice(device, kSevntRegister, record, 12), 0);  // closed
    uint32_t codes[4] = {};
    // Five control calls were made, but the one on the unknown device and the one after closing
    // are not listed. Register, register event and unregister remain, so unregister has index 2.
    ASSERT_EQ(service.controls(codes, 4), 3);
    EXPECT_EQ(codes[2], kSevntUnregister);
    win::closeHandle(event);
}

}  // namespace
