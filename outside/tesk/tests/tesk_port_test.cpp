// The J1708 port library stand-ins as the driver loads them: each built copy keeps its own
// port, a closed port carries nothing, and the MID list decides what RX1708 hands out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tesk/control.h"
#include "testsupport/outside_library.h"

namespace {

using SetPortByIndex = uint8_t (*)(int32_t);
using SetPortByName = uint8_t (*)(const char*);

// Exercises two built copies of the J1708 port library, one whose port is set by index and one by
// name. The base binds the entry points common to both, and each derived type adds the port call
// with its own parameter type. A copy is reset when its object is made and again when it goes,
// because its record belongs to the process and would otherwise carry over into the next test.
// Messages are injected as if from the network and then read back through the driver's calls.
struct PortLibrary : testsupport::OutsideLibrary {
    explicit PortLibrary(const char* name) : OutsideLibrary(name) {
        bind(version, "J1708_VERSION");
        bind(monitor, "MON1708");
        bind(rx, "RX1708");
        bind(tx, "TX1708");
        bind(removePort, "REMOVE_PORT_1708");
        bind(clearToSend, "CTS1708");
        bind(reset, "teskReset");
        bind(setPortAnswer, "teskSetPortAnswer");
        bind(portText, "teskPort");
        bind(inject, "teskInject");
        bind(queued, "teskQueued");
        bind(midList, "teskMidList");
        bind(sentCount, "teskSentCount");
        bind(sent, "teskSent");
        reset();
    }
    ~PortLibrary() { reset(); }
    std::string port() {
        char text[32] = {};
        portText(text, sizeof text);
        return text;
    }
    int32_t read(std::vector<uint8_t>& into, int32_t room = 20) {
        // Filled with 0xEE so that a byte counted in the answer but never written is noticeable.
        // The room must not exceed these 32 bytes, or the library could write past the end.
        into.assign(32, 0xEE);
        const int32_t n = rx(into.data(), room);
        // Cut to the answered count, so tests can compare sizes and bytes directly; a negative
        // answer leaves it empty.
        into.resize(size_t(std::max(n, 0)));
        return n;
    }

    int32_t (*version)();
    void (*monitor)(int32_t, const uint8_t*);
    int32_t (*rx)(uint8_t*, int32_t);
    int32_t (*tx)(const uint8_t*, int32_t);
    void (*removePort)();
    int32_t (*clearToSend)();
    decltype(&teskReset) reset;
    decltype(&teskSetPortAnswer) setPortAnswer;
    decltype(&teskPort) portText;
    decltype(&teskInject) inject;
    decltype(&teskQueued) queued;
    decltype(&teskMidList) midList;
    decltype(&teskSentCount) sentCount;
    decltype(&teskSent) sent;
};

struct IndexPort : PortLibrary {
    // The library's name and the type of setPort belong together: binding by name does not check
    // the signature, so a pointer of the wrong kind would go unnoticed here.
    IndexPort() : PortLibrary("WNXJ1708.dll") { bind(setPort, "SET_PORT_1708"); }
    SetPortByIndex setPort;
};
struct NamePort : PortLibrary {
    NamePort() : PortLibrary("WNXMODEM.DLL") { bind(setPort, "SET_PORT_1708"); }
    SetPortByName setPort;
};

TEST(TeskPort, EachCopyKeepsItsOwnPortByIndexOrByName) {
    IndexPort j1708;
    NamePort modem;
    EXPECT_GT(j1708.version(), 0);
    EXPECT_EQ(j1708.setPort(3), 1);
    // The other copy has just been set to 3, so an empty text here shows that the two share no
    // record.
    EXPECT_EQ(modem.port(), "");
    EXPECT_EQ(modem.setPort("/dev/ttyS4"), 1);
    EXPECT_EQ(modem.setPort(nullptr), 1);  // no name: an empty one
    EXPECT_EQ(j1708.port(), "3");
    EXPECT_EQ(modem.port(), "");
    const uint8_t message[2] = {128, 1};
    // A null name still opens the port, so the send succeeds and answers 0.
    EXPECT_EQ(modem.tx(message, 2), 0);
    EXPECT_EQ(j1708.sentCount(), 0);
    EXPECT_EQ(modem.sentCount(), 1);
}

TEST(TeskPort, AClosedPortNeitherReadsNorWritesAndKeepsWhatArrived) {
    IndexPort port;
    const uint8_t message[3] = {128, 1, 2};
    // Injected while the port is closed; the queue accepts it anyway, and this one message has to
    // last through all the steps.
    port.inject(message, 3);
    std::vector<uint8_t> read;
    struct Step {
        const char* what;
        uint8_t portAnswer;
        bool remove;
    } const steps[] = {{"never opened", 1, false}, {"refused", 0, false}, {"removed", 1, true}};
    for (const Step& s : steps) {
        // Comparing through std::string compares the text; two plain character pointers would
        // compare addresses.
        if (s.what != std::string("never opened")) {
            port.setPortAnswer(s.portAnswer);
            EXPECT_EQ(port.setPort(1), s.portAnswer) << s.what;
        }
        // This step opened the port successfully just above, so it tests closing, while the
        // refused step tests a port that never opened.
        if (s.remove) port.removePort();
        EXPECT_EQ(port.clearToSend(), 0) << s.what;
        EXPECT_EQ(port.read(read), 0) << s.what;
        EXPECT_EQ(port.tx(message, 3), 1) << s.what;
        // Still 1 after the failed read, so a closed port leaves the message waiting instead of
        // dropping it.
        EXPECT_EQ(port.queued(), 1) << s.what;
    }
    EXPECT_EQ(port.sentCount(), 0);
    // The last step left the port answer at 1, so this opens the port, and the message from the
    // start can finally be read.
    ASSERT_EQ(port.setPort(1), 1);
    EXPECT_EQ(port.clearToSend(), 1);
    EXPECT_EQ(port.tx(message, 0), 1);  // nothing to send
    EXPECT_EQ(port.read(read), 3);
}

TEST(TeskPort, TheMidListFiltersAndAReadIsCutToItsRoom) {
    IndexPort port;
    // The answer 1 means that the port opened; it does not echo the index, which is 0 here.
    ASSERT_EQ(port.setPort(0), 1);
    const uint8_t list[] = {6, 7, 0, 9};  // the list ends at the zero
    port.monitor(1, list);
    uint8_t mids[8] = {};
    ASSERT_EQ(port.midList(mids, 8), 2);
    // The message that passes comes last, so a single read has to skip 8 and 9 and hand out 7. MID
    // 9 also shows that the entry after the zero was not taken into the list.
    for (uint8_t mid : {uint8_t(8), uint8_t(9), uint8_t(7)}) {
        const uint8_t message[4] = {mid, 1, 2, 3};
        port.inject(message, 4);
    }
    std::vector<uint8_t> read;
    EXPECT_EQ(port.read(read), 4);  // MIDs 8 and 9 are dropped
    EXPECT_EQ(read[0], 7);
    EXPECT_EQ(port.queued(), 0);

    port.monitor(1, nullptr);  // every MID
    EXPECT_EQ(port.midList(mids, 8), 0);
    // Just the first byte is 140 and the rest are zero. At 25 bytes it is longer than the default
    // room of 20, so the read below is cut.
    const uint8_t long25[25] = {140};
    port.inject(long25, 25);
    port.inject(long25, 25);
    EXPECT_EQ(port.read(read), 20);
    // No room: nothing is written, the message is used up.
    EXPECT_EQ(port.read(read, -1), 0);
    EXPECT_EQ(port.queued(), 0);

    std::vector<uint8_t> many(300, 5);  // a list without its zero ends after 254 MIDs
    port.monitor(1, many.data());
    // With no buffer and no room nothing is copied, yet the answer is the whole length. The 300
    // entries hold no zero, so 254 can only come from the library's own limit.
    EXPECT_EQ(port.midList(nullptr, 0), 254);
}

}  // namespace
