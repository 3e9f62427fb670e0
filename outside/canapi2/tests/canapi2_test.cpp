// The PEAK library stand-in as the driver loads it: a bus in memory that hands each client's
// frames to the other clients of its net, the limits of clients, nets and hardware, and the
// error words its calls answer.
#include "canapi2/canapi2.h"

#include <gtest/gtest.h>

#include <string>

#include "canapi2/control.h"
#include "testsupport/outside_library.h"
#include "win/handle.h"
#include "win/sync.h"

namespace {

// Loads the library by name, binds its entry points and control functions to typed pointers, and
// checks through them where frames go and which error word a call answers. The state lives in the
// loaded library, not in this object, so it is cleared on construction and again on destruction to
// keep tests apart. A test first registers a net on present hardware, then connects clients to it
// by name, and only then writes from one client and reads from another.
struct PeakLibrary : testsupport::OutsideLibrary {
    PeakLibrary() : OutsideLibrary("CanApi2.dll") {
        bind(registerClient, "CAN_RegisterClient");
        bind(removeClient, "CAN_RemoveClient");
        bind(connectToNet, "CAN_ConnectToNet");
        bind(disconnectFromNet, "CAN_DisconnectFromNet");
        bind(setClientParam, "CAN_SetClientParam");
        bind(read, "CAN_Read");
        bind(write, "CAN_Write");
        bind(registerMsg, "CAN_RegisterMsg");
        bind(getHwParam, "CAN_GetHwParam");
        bind(getNetParam, "CAN_GetNetParam");
        bind(registerNet, "CAN_RegisterNet");
        bind(removeNet, "CAN_RemoveNet");
        bind(reset, "canapiReset");
        bind(setHardware, "canapiSetHardware");
        bind(setWriteAnswer, "canapiSetWriteAnswer");
        bind(writtenCount, "canapiWrittenCount");
        // Goes through a pointer bound just above, so it has to stay after the bind calls.
        reset();
    }
    ~PeakLibrary() { reset(); }
    // A registered client connected to `net`, with every 29-bit identifier registered.
    uint8_t client(uint8_t net, const char* name) {
        uint8_t c = 0;
        // EXPECT, not ASSERT: the ASSERT macros return without a value, which a function returning
        // uint8_t cannot do. After a failure the test therefore runs on.
        EXPECT_EQ(registerClient("test", 0, &c), 0u);
        uint8_t connected = 0;
        EXPECT_EQ(connectToNet(c, name, &connected), 0u);
        EXPECT_EQ(connected, net);
        // 0x1FFFFFFF is 2^29 - 1, the highest 29-bit identifier; type 2 marks both ends of the
        // range as 29-bit.
        const CanApiMessage from{0, 2, 0, {}}, to{0x1FFFFFFF, 2, 0, {}};
        EXPECT_EQ(registerMsg(c, net, &from, &to), 0u);
        return c;
    }

    // Each pointer takes its type from the header, but the bind calls find the function by string
    // alone, so the member and its string must change together.
    decltype(&CAN_RegisterClient) registerClient;
    decltype(&CAN_RemoveClient) removeClient;
    decltype(&CAN_ConnectToNet) connectToNet;
    decltype(&CAN_DisconnectFromNet) disconnectFromNet;
    decltype(&CAN_SetClientParam) setClientParam;
    decltype(&CAN_Read) read;
    decltype(&CAN_Write) write;
    decltype(&CAN_RegisterMsg) registerMsg;
    decltype(&CAN_GetHwParam) getHwParam;
    decltype(&CAN_GetNetParam) getNetParam;
    decltype(&CAN_RegisterNet) registerNet;
    decltype(&CAN_RemoveNet) removeNet;
    decltype(&canapiReset) reset;
    decltype(&canapiSetHardware) setHardware;
    decltype(&canapiSetWriteAnswer) setWriteAnswer;
    decltype(&canapiWrittenCount) writtenCount;
};

class CanApi2 : public ::testing::Test {
  protected:
    // Runs after the reset in PeakLibrary's constructor. Only hardware 1 is made present; the
    // error-word test relies on hardware 2 staying absent.
    void SetUp() override { peak.setHardware(1, 1); }
    // Returns the error word of one read and drops the net number. The time starts zeroed, so a
    // read that fills in none yields 0 ms.
    uint32_t readOne(uint8_t client, CanApiMessage& m, uint32_t* timeMs = nullptr) {
        uint8_t net = 0;
        CanApiTime time{};
        const uint32_t r = peak.read(client, &m, &net, &time);
        if (timeMs) *timeMs = time.millis;
        return r;
    }

    PeakLibrary peak;
};

TEST_F(CanApi2, AFrameReachesTheOtherClientsOfItsNetOnlyAndSetsTheirEvent) {
    ASSERT_EQ(peak.registerNet(1, "J1939", 1, 0x011C), 0u);
    ASSERT_EQ(peak.registerNet(2, "Other", 1, 0x011C), 0u);
    const uint8_t writer = peak.client(1, "J1939");
    const uint8_t listener = peak.client(1, "J1939");
    const uint8_t elsewhere = peak.client(2, "Other");
    const win::Handle event = win::createEvent(false, false);
    ASSERT_EQ(peak.setClientParam(listener, 26, event), 0u);

    const CanApiMessage frame{0x18FEF100, 2, 3, {1, 2, 3}};
    ASSERT_EQ(peak.write(writer, 1, &frame, nullptr), 0u);
    // A timeout of 0 only polls, so the event must already be set when the write returns.
    EXPECT_EQ(win::waitForSingleObject(event, 0), 0u);
    CanApiMessage m{};
    uint32_t time = 0;
    ASSERT_EQ(readOne(listener, m, &time), 0u);
    EXPECT_EQ(m.id, 0x18FEF100u);
    EXPECT_EQ(m.data[2], 3);
    EXPECT_GT(time, 0u);
    // The writer gets no echo, the listener got the frame just once, and the other net saw nothing
    // although both nets share hardware 1.
    for (uint8_t c : {writer, listener, elsewhere})
        EXPECT_EQ(readOne(c, m), kCanApiQueueEmpty) << int(c);

    // Outside the registered range no 29-bit frame arrives; 11-bit frames are not ranged.
    const CanApiMessage narrow{0x100, 2, 0, {}}, upper{0x200, 2, 0, {}};
    // This range has to replace the full one that client() registered: 0x18FEF100 lies above 0x200
    // and must no longer arrive.
    ASSERT_EQ(peak.registerMsg(listener, 1, &narrow, &upper), 0u);
    const CanApiMessage outside{0x18FEF100, 2, 0, {}}, standard{0x7FF, 0, 1, {9}};
    ASSERT_EQ(peak.write(writer, 1, &outside, nullptr), 0u);
    ASSERT_EQ(peak.write(writer, 1, &standard, nullptr), 0u);
    // The 11-bit frame was written second but is read first, which shows that the 29-bit one was
    // never queued. Its identifier 0x7FF is above 0x200 too, yet it passes.
    ASSERT_EQ(readOne(listener, m), 0u);
    EXPECT_EQ(m.type, 0);
    EXPECT_EQ(readOne(listener, m), kCanApiQueueEmpty);
    win::closeHandle(event);
}

TEST_F(CanApi2, CallsOnWhatDoesNotExistAnswerItsErrorWord) {
    uint8_t c = 0, net = 0;
    ASSERT_EQ(peak.registerClient("a", 0, &c), 0u);
    uint8_t buffer[20] = {};
    CanApiMessage m{};
    // The calls run while the array is initialised, from top to bottom, so each row sees what the
    // rows before it left. Net 1 stays unregistered throughout because its only registration here,
    // on hardware 2, is refused.
    struct Case {
        const char* what;
        uint32_t answer;
        uint32_t expected;
    } const cases[] = {
        {"remove unknown client", peak.removeClient(33), kCanApiNoClient},
        {"connect unknown net", peak.connectToNet(c, "None", &net), kCanApiNoNet},
        {"connect no net name", peak.connectToNet(c, nullptr, &net), kCanApiNoNet},
        {"write on no net", peak.write(c, 1, &m, nullptr), kCanApiNoNet},
        {"net on absent hardware", peak.registerNet(1, "J1939", 2, 0x011C), kCanApiNoHardware},
        {"hardware 17", peak.getHwParam(17, 3, buffer, 1), kCanApiNoHardware},
        {"unknown hardware parameter", peak.getHwParam(1, 4, buffer, 1), kCanApiBadParameterType},
        {"version into one byte", peak.getHwParam(1, 59, buffer, 1), kCanApiBadParameterValue},
        {"parameter of no net", peak.getNetParam(1, 3, buffer, 20), kCanApiNoNet},
        {"remove no net", peak.removeNet(0), kCanApiNoNet},
        {"unknown client parameter", peak.setClientParam(c, 5, 0), kCanApiBadParameterType},
    };
    for (const Case& k : cases) EXPECT_EQ(k.answer, k.expected) << k.what;

    ASSERT_EQ(peak.registerNet(1, "J1939", 1, 0x011C), 0u);
    // A net number in use is refused even when name, hardware and bit rate are the same.
    EXPECT_EQ(peak.registerNet(1, "J1939", 1, 0x011C), kCanApiTooMany);
    // The name needs the full 20 bytes; 19 is refused rather than cut to fit.
    EXPECT_EQ(peak.getNetParam(1, 3, buffer, 19), kCanApiBadParameterValue);
}

TEST_F(CanApi2, ThirtyTwoClientsAndNetsWhoseNamesAreCut) {
    uint8_t c = 0;
    for (int i = 1; i <= 32; ++i) ASSERT_EQ(peak.registerClient("c", 0, &c), 0u) << i;
    EXPECT_EQ(peak.registerClient("c", 0, &c), kCanApiTooMany);
    // With all 32 numbers taken, 7 becomes the only free one, so the next registration must hand
    // it out again.
    ASSERT_EQ(peak.removeClient(7), 0u);
    ASSERT_EQ(peak.registerClient("c", 0, &c), 0u);
    EXPECT_EQ(c, 7);

    ASSERT_EQ(peak.registerNet(32, "A net name longer than twenty", 1, 0x403A), 0u);
    char name[20] = {};
    ASSERT_EQ(peak.getNetParam(32, 3, name, 20), 0u);
    // 19 characters are left, since the last of the 20 bytes holds the terminator.
    EXPECT_EQ(std::string(name), "A net name longer t");
    uint16_t bitRate = 0;
    ASSERT_EQ(peak.getNetParam(32, 7, &bitRate, 2), 0u);
    EXPECT_EQ(bitRate, 0x403A);
}

TEST_F(CanApi2, ARemovedNetTakesItsClientsOffAndScriptedWritesCarryNothing) {
    ASSERT_EQ(peak.registerNet(1, "J1939", 1, 0x011C), 0u);
    const uint8_t writer = peak.client(1, "J1939");
    const uint8_t listener = peak.client(1, "J1939");
    const CanApiMessage frame{0x18FEF100, 2, 1, {1}};
    // Scripts a single write: the first one below answers bus off, and the second goes through.
    peak.setWriteAnswer(kCanApiBusOff, 1);
    EXPECT_EQ(peak.write(writer, 1, &frame, nullptr), kCanApiBusOff);
    CanApiMessage m{};
    EXPECT_EQ(readOne(listener, m), kCanApiQueueEmpty);
    EXPECT_EQ(peak.writtenCount(), 0);
    ASSERT_EQ(peak.write(writer, 1, &frame, nullptr), 0u);
    EXPECT_EQ(peak.writtenCount(), 1);

    ASSERT_EQ(peak.removeNet(1), 0u);
    EXPECT_EQ(peak.write(writer, 1, &frame, nullptr), kCanApiNoNet);
    // The same number and name return, but the old connections do not: the writer is still off the
    // net.
    ASSERT_EQ(peak.registerNet(1, "J1939", 1, 0x011C), 0u);
    EXPECT_EQ(peak.write(writer, 1, &frame, nullptr), kCanApiNoNet);  // until it connects again
}

}  // namespace
