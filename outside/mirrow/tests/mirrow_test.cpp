// Mirrow: every name its two callers bind is exported (also from the copy installed in the
// system folder); with no card configured every call fails and leaves no stale output; with a
// simulated card configured the snapshot lists it, devices register and discard, and the
// card's firmware answers a telegram through the memory handshake.
#include "mirrow/mirrow.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/byte_order.h"
#include "cardsim/card_memory.h"
#include "testsupport/install_root.h"
#include "win/handle.h"
#include "win/install_root.h"
#include "win/library.h"
#include "win/sync.h"

namespace {

namespace fs = std::filesystem;

// Exercises the driver library in three ways: by looking up its exported names, by calling it with
// no card configured, and by calling it with one simulated card described in MIRROW.INI. The
// fixture supplies a temporary root per test, so a test that skips configure() runs without a
// card. The handshake test plays the host's side directly in the card's memory window and polls
// for the card's replies, so the order of its stores is part of what is tested.
const char* const kAllNames[] = {
    "VCardCheckVersion", "VCardRegisterDevice", "VCardDiscardDevice", "VCardRenameDevice",
    "VCardOpenDevice", "VCardCloseDevice", "VCardGetPhysMem", "VCardGetMemSize",
    "VCardWaitForMemValue", "VCardWaitForMemChange", "VCardReadPort", "VCardWritePort",
    "VCardControlDevice", "VCardSetIntEvent", "VCardSetIntEventName", "VCardMakeDeviceSnapshot",
    "VCardMakeDeviceSnapshot2", "VCardGetDeviceCount", "VCardGetDeviceName", "VCardGetDeviceBus",
    "VCardGetDeviceSlot", "VCardGetDeviceIrq", "VCardGetDeviceMemSize", "VCardGetDevicePhysAddr",
    "VCardGetDevicePortsInUse", "VCardGetDevicePort", "VCardGetDeviceId", "VCardIsDeviceOpen",
    "VCardGetDeviceProcessId", "VCardGetDeviceLinAddr", "VCardGetErrorText", "VCardSGTraceActivate",
    "VCardSGTraceDeactivate", "VCardSGTraceGetData", "VCardSGTraceFlush", "VCardSetResumeEvent",
    "VCardTestResume"};

// tempRoot_ is built with the fixture, before SetUp runs, and lives until the test ends. SetUp
// creates the directory because std::ofstream does not create missing folders.
class MirrowTest : public ::testing::Test {
  protected:
    void SetUp() override { fs::create_directories(win::windowsDirectory()); }
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before the next driver call. It replaces any earlier content.
    void configure(const std::string& cards) {
        std::ofstream(win::windowsDirectory() / "MIRROW.INI") << cards;
    }
    testsupport::TempRoot tempRoot_{"mirrow"};
};

// The snapshot test expects these values back (name, id, address, interrupt, port and serial), so
// a change here needs the same change there.
const char* kOneCard =
    "[Cards]\nCount=1\n[Card1]\nName=KAVOcard1\nId=BRENLOW GmbH KAVOcard PCMCIA Interface\nBoard=1\n"
    "MemAddress=0xD0000\nIrq=5\nPort=0x300\nSerial=4711\nChannels=DEV,DIAG\nBusyAnswers=0\n";

TEST(MirrowNames, EveryNameBothCallersBindIsExported) {
    // The count guards the table itself: a name dropped from it would otherwise just go unchecked.
    ASSERT_EQ(std::size(kAllNames), 37u);
    for (const std::string& library : {std::string("MIRROW.DLL"), std::string(KAVO_MIRROW_INSTALLED)}) {
        win::ModuleHandle module = win::loadLibrary(library);
        ASSERT_NE(module, nullptr) << library;
        for (const char* name : kAllNames) EXPECT_NE(win::getProcAddress(module, name), nullptr) << name;
        win::freeLibrary(module);
    }
}

// Outputs start with non-zero values, such as 0x1234 for card, so a zero afterwards proves that
// the call wrote it.
TEST_F(MirrowTest, NoDriverFailsEveryCallAndClearsItsOutputs) {
    char text[255] = "stale";
    EXPECT_EQ(VCardCheckVersion(MIRROW_REQUIRED_VERSION, text, sizeof text), MIRROW_NO_DRIVER);
    EXPECT_STREQ(text, "");
    uint32_t card = 0x1234;
    EXPECT_EQ(VCardOpenDevice("KAVOcard1", &card), MIRROW_NO_DRIVER);
    EXPECT_EQ(card, 0u);
    int dummy = 0;
    void* window = &dummy;
    uint32_t size = 7, value = 7, count = 7, written = 1;
    uint8_t resumed = 1, buffer[16] = {};
    EXPECT_EQ(VCardGetPhysMem(1, &window), MIRROW_NO_DRIVER);
    EXPECT_EQ(window, nullptr);
    EXPECT_EQ(VCardGetMemSize(1, &size), MIRROW_NO_DRIVER);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(VCardReadPort(1, 0x300, 4, &value), MIRROW_NO_DRIVER);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(VCardTestResume(1, &resumed, 1), MIRROW_NO_DRIVER);
    EXPECT_EQ(resumed, 0);
    EXPECT_EQ(VCardSGTraceGetData(1, buffer, sizeof buffer, &count), MIRROW_NO_DRIVER);
    EXPECT_EQ(count, 0u);
    // These calls have no output to inspect, so only their failure is pinned, not the exact code.
    EXPECT_NE(VCardCloseDevice(1), MIRROW_OK);
    EXPECT_NE(VCardSetIntEvent(1, 5), MIRROW_OK);
    EXPECT_NE(VCardWritePort(1, 0x303, 1, &written), MIRROW_OK);
    EXPECT_NE(VCardControlDevice(1, MIRROW_CONTROL_RESET), MIRROW_OK);
    EXPECT_NE(VCardSGTraceActivate(1, 0x4A0, 0x34E, 0x7F0, 0x7F2, 0x7FA, 0x7F4, 0x10000, 0x50), MIRROW_OK);
    // The 0xEE fill stands for stale content: a count of 0 and an empty name show that the failed
    // call did not leave it readable as devices.
    std::vector<uint8_t> snapshot(MIRROW_SNAPSHOT_SIZE, 0xEE);
    EXPECT_EQ(VCardMakeDeviceSnapshot(snapshot.data()), MIRROW_NO_DRIVER);
    EXPECT_EQ(VCardGetDeviceCount(snapshot.data()), 0);
    EXPECT_STREQ(VCardGetDeviceName(snapshot.data(), 0), "");
    // Null output pointers must not change the result, even when the text size claims 255 bytes.
    EXPECT_EQ(VCardCheckVersion(MIRROW_REQUIRED_VERSION, nullptr, 255), MIRROW_NO_DRIVER);
    EXPECT_EQ(VCardOpenDevice(nullptr, nullptr), MIRROW_NO_DRIVER);
    EXPECT_EQ(VCardGetErrorText(MIRROW_OK, text, sizeof text), 0);
    // The call returns the code it was asked about, while MIRROW_OK above gives 0.
    EXPECT_EQ(VCardGetErrorText(MIRROW_NO_DRIVER, text, 101), MIRROW_NO_DRIVER);
    EXPECT_STRNE(text, "");
}

TEST_F(MirrowTest, SnapshotsListTheConfiguredCardAndRegisteredDevices) {
    configure(kOneCard);
    char text[256];
    EXPECT_EQ(VCardCheckVersion(MIRROW_TOOLS_VERSION, text, sizeof text), MIRROW_OK);
    EXPECT_EQ(VCardCheckVersion(MIRROW_REQUIRED_VERSION, text, sizeof text), MIRROW_OK);
    EXPECT_EQ(VCardCheckVersion(0x311, text, sizeof text), MIRROW_OLD_DRIVER);
    const uint32_t ports[] = {0x30010240, 0x30010241, 0};
    ASSERT_EQ(VCardRegisterDevice("LE1", 0xD8000, 0x4000, 10, ports), MIRROW_OK);
    // The name differs from LE1 only in case, so registration has to compare names without regard
    // to case.
    EXPECT_EQ(VCardRegisterDevice("le1", 0, 0, 0, nullptr), MIRROW_ALREADY_REGISTERED);
    std::vector<uint8_t> s(MIRROW_SNAPSHOT_SIZE), s2(MIRROW_SNAPSHOT2_SIZE);
    ASSERT_EQ(VCardMakeDeviceSnapshot(s.data()), MIRROW_OK);
    ASSERT_EQ(VCardMakeDeviceSnapshot2(s2.data()), MIRROW_OK);
    ASSERT_EQ(VCardGetDeviceCount(s.data()), 2);
    EXPECT_STREQ(VCardGetDeviceName(s.data(), 0), "KAVOcard1");
    EXPECT_STREQ(VCardGetDeviceId(s.data(), 0), "BRENLOW GmbH KAVOcard PCMCIA Interface");
    // kOneCard gives no memory size, so 0x800 cannot come from the file.
    EXPECT_EQ(VCardGetDeviceMemSize(s.data(), 0), 0x800u) << "the board's window size";
    EXPECT_EQ(VCardGetDevicePhysAddr(s.data(), 0), 0xD0000u);
    EXPECT_EQ(VCardGetDeviceIrq(s.data(), 0), 5u);
    EXPECT_EQ(VCardGetDevicePortsInUse(s.data(), 0), 1u);
    EXPECT_EQ(VCardGetDevicePort(s.data(), 0, 0), 0x300u);
    EXPECT_EQ(s2[2], 1);
    // The first entry of this snapshot form starts at byte 2, and its serial number is a
    // little-endian 32-bit value four bytes into it.
    EXPECT_EQ(base::readLe32(&s2[2 + 4]), 4711u);
    EXPECT_STREQ(VCardGetDeviceName(s.data(), 1), "LE1");
    // The port was registered as 0x30010241; only its low part, 0x241, is reported as the port.
    EXPECT_EQ(VCardGetDevicePort(s.data(), 1, 1), 0x241u);
    // Two devices occupy indexes 0 and 1, so 2 is the first index past the end and must read as 0.
    EXPECT_EQ(VCardGetDeviceIrq(s.data(), 2), 0u) << "outside the snapshot";

    uint32_t card = 0;
    EXPECT_EQ(VCardOpenDevice("LE1", &card), MIRROW_NO_CARD) << "registered, but no card answers";
    EXPECT_EQ(VCardRenameDevice("LE1", "LE2"), MIRROW_OK);
    // Discarding under the new name shows that the rename took effect. After both discards a fresh
    // snapshot must be empty, although MIRROW.INI still lists the card.
    EXPECT_EQ(VCardDiscardDevice("LE2"), MIRROW_OK);
    EXPECT_EQ(VCardDiscardDevice("KAVOcard1"), MIRROW_OK);
    EXPECT_EQ(VCardDiscardDevice("KAVOcard1"), MIRROW_NO_SUCH_DEVICE);
    ASSERT_EQ(VCardMakeDeviceSnapshot(s.data()), MIRROW_OK);
    EXPECT_EQ(VCardGetDeviceCount(s.data()), 0);
}

// Waits up to 2 s for a window byte.
bool waitByte(const uint8_t* at, uint8_t value) {
    // 20000 polls with 100 microsecond pauses make 2 s; sleep_for may pause longer, so the real
    // limit can be higher.
    for (int i = 0; i < 20000; ++i) {
        if (cardsim::load8(at) == value) return true;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return false;
}

TEST_F(MirrowTest, TheCardAnswersATelegramThroughTheHandshake) {
    configure(kOneCard);
    uint32_t card = 0, size = 0;
    // The lower-case spelling checks that opening a device ignores case too.
    ASSERT_EQ(VCardOpenDevice("kavocard1", &card), MIRROW_OK);
    EXPECT_EQ(card, 0x101u);
    void* view = nullptr;
    ASSERT_EQ(VCardGetPhysMem(card, &view), MIRROW_OK);
    ASSERT_EQ(VCardGetMemSize(card, &size), MIRROW_OK);
    EXPECT_EQ(size, 0x800u);
    auto* w = static_cast<uint8_t*>(view);
    const win::Handle interrupt = win::createEvent(false, false);
    ASSERT_EQ(VCardSetIntEvent(card, interrupt), MIRROW_OK);
    // The firmware laid out its administration list: entry 1 is "DEV     ", channel 1.
    ASSERT_EQ(VCardWaitForMemValue(card, 0x10 + 8, 1, 1, 2000), MIRROW_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(w + 0x10), 8), "DEV     ");
    // The entry holds the name in bytes 0 to 7, the channel in byte 8 and then little-endian
    // 16-bit window offsets. They are read only after the wait above has seen the channel number,
    // since before that the list may be unfinished.
    const uint16_t h2c = base::readLe16(w + 0x10 + 9), h2cBuffer = base::readLe16(w + 0x10 + 13);
    const uint16_t c2h = base::readLe16(w + 0x10 + 11), c2hBuffer = base::readLe16(w + 0x10 + 17);
    // Version telegram {0x0A, 0}: frame {len 3, 0A 00, XOR 0A}.
    const uint8_t frame[] = {3, 0, 0x0A, 0x00, 0x0A};
    // The frame and its status word go in before the request byte at 0x70, and the write to 0x7FF,
    // the last byte of the window, comes last. Raising the request earlier could let the card read
    // an incomplete frame.
    cardsim::copyIn(w + h2cBuffer, frame, sizeof frame);
    cardsim::store16(w + h2c, 0x81);
    cardsim::store8(w + 0x70, 1);
    cardsim::store8(w + 0x7FF, 0xFF);
    ASSERT_TRUE(waitByte(w + 0x71, 1)) << "accepted";
    EXPECT_EQ(cardsim::load8(w + 0x70), 0) << "request taken";
    EXPECT_EQ(cardsim::load16(w + h2c) >> 8, 0) << "answer code 0";
    EXPECT_EQ(win::waitForSingleObject(interrupt, 2000), win::WAIT_OBJECT_0);
    // The byte at 0x71 must be cleared before waiting again, or waitByte would return at once on
    // the 1 left from the acceptance.
    cardsim::store16(w + h2c, 0);
    cardsim::store8(w + 0x71, 0);
    ASSERT_TRUE(waitByte(w + 0x71, 1)) << "response announced";
    EXPECT_EQ(cardsim::load16(w + c2h), 1);
    // The length word also counts the closing XOR byte: a length of 5 leaves the 4 answer bytes
    // compared below. Copying starts at +2 to skip the length word.
    std::vector<uint8_t> answer(cardsim::load16(w + c2hBuffer) - 1u);
    cardsim::copyOut(answer.data(), w + c2hBuffer + 2, answer.size());
    EXPECT_EQ(answer, (std::vector<uint8_t>{0x00, 0x00, 0x02, 0x10}));
    // The receipt follows the same order as the request: status word first, then 0x71 cleared so
    // that the next 1 is a new one, then the request byte and 0x7FF.
    cardsim::store16(w + c2h, 0x8000);
    cardsim::store8(w + 0x71, 0);
    cardsim::store8(w + 0x70, 1);
    cardsim::store8(w + 0x7FF, 0xFF);
    ASSERT_TRUE(waitByte(w + 0x71, 1)) << "receipt acknowledged";
    // Ports, control and the resume indication.
    uint32_t value = 0x12345678, read = 0;
    EXPECT_EQ(VCardWritePort(card, 0x304, 4, &value), MIRROW_OK);
    EXPECT_EQ(VCardReadPort(card, 0x304, 4, &read), MIRROW_OK);
    EXPECT_EQ(read, value);
    // An address 0x10 above the configured base 0x300 is refused, and so is a width of 2 at the
    // base itself.
    EXPECT_EQ(VCardReadPort(card, 0x310, 1, &read), MIRROW_INVALID_ARGUMENT);
    EXPECT_EQ(VCardReadPort(card, 0x300, 2, &read), MIRROW_INVALID_ARGUMENT);
    EXPECT_EQ(VCardControlDevice(card, 2), MIRROW_INVALID_ARGUMENT);
    // Starting from 9 shows that the 0 is written by the call.
    uint8_t resumed = 9;
    EXPECT_EQ(VCardTestResume(card, &resumed, 0), MIRROW_OK);
    EXPECT_EQ(resumed, 0);
    EXPECT_EQ(VCardCloseDevice(card), MIRROW_OK);
    EXPECT_EQ(VCardCloseDevice(card), MIRROW_INVALID_HANDLE);
    // The event is closed after the card, which was given this handle by VCardSetIntEvent.
    win::closeHandle(interrupt);
}

}  // namespace
