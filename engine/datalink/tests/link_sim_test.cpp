/*
 * Runs the link simulator from small scripts and checks what comes back through the adapter calls:
 * confirmations, answer frames, address claims and printed reports. A test writes a script, opens
 * the simulator on it, creates receivers and sends frames; static callbacks record the results in
 * vectors shared under one mutex, and the test reads them after the simulated clock has moved on.
 * Some tests let the service thread do the work, while others hold the clock and run the passes
 * themselves where timing matters. The pattern tests at the end go without the adapter and drive
 * device and input objects directly.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "adapters/hal.h"
#include "base/clock.h"
#include "core_fixture.h"
#include "datalink/testing/clock_driver.h"
#include "datalink/testing/library_scope.h"
#include "datalink/wnx_status.h"
#include "kernel/service.h"
#include "sim/sim_device.h"
#include "testsupport/files.h"
#include "testsupport/temp_folder.h"
#include "testsupport/build_paths.h"

namespace datalink::tests {
namespace {

using Bytes = std::vector<uint8_t>;

// What reached the test from the simulator, in order, with the tick it came at.
struct Happening {
    char what;  // 'c' confirmation, 'r' received frame
    uint32_t tick;
    int tag;  // the sender's tag of a confirmation, the receiver's of a frame
    Bytes frameAddress;
    Bytes data;
};

// The simulator opened on one link, with the service running on its own thread and the test
// acting as a library thread while it calls in (so the clock stands still meanwhile).
class LinkSim : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(library.started());
        ASSERT_EQ(svcAcquire(), 0);
    }
    void TearDown() override {
        {
            // Receivers go before their client and the client before its adapter, the reverse of
            // the order they were made in. A test that closes them itself must null the pointers
            // and clear the list, or they would be released a second time here.
            testing::ClockDriver::Participant acting(clock);
            for (HalReceiver* r : receivers) halDestroyReceiver(r);
            if (client) halCloseClient(client);
            if (adapter) halDisconnect(adapter);
        }
        svcRelease();
    }

    std::string script(const std::string& text) {
        const auto path = folder / ("script" + std::to_string(++scripts) + ".txt");
        testsupport::writeFile(path, text);
        return path.string();
    }

    // The adapter is made once and kept, and the script name is passed on only with halConnect. A
    // second call with another script therefore still runs on the first one; to switch scripts,
    // disconnect the adapter and set `adapter` to null first.
    wnxStatus open(const std::string& scriptPath, int32_t linkProtocol = WNX_J1939_11) {
        testing::ClockDriver::Participant acting(clock);
        wnxDeviceOptions options{};
        options.name = scriptPath.c_str();
        if (!adapter) {
            EXPECT_EQ(halConnect(WNX_LINK_SIMULATOR, 1, 0, 0, 0, 0, &options, &adapter, &info),
                      0);
        }
        return halOpenClient(adapter, this, onClaim, 0, 250, linkProtocol, &client);
    }

    struct ReceiverTag {
        LinkSim* test;
        int tag;
    };
    // `first` is padded with zeros to ten bytes and handed over twice, as both filter records.
    // With the defaults the receiver takes frames unfiltered.
    HalReceiver* receiver(int tag, int32_t kind = 0, bool enabled = true, Bytes first = {}) {
        testing::ClockDriver::Participant acting(clock);
        first.resize(10);
        // The callbacks get a raw pointer to the tag, so each tag is a heap object of its own:
        // growing the vector moves the unique_ptrs but leaves the tags where they are.
        tags.push_back(std::make_unique<ReceiverTag>(ReceiverTag{this, tag}));
        HalReceiver* made = nullptr;
        EXPECT_EQ(halCreateReceiver(client, tags.back().get(), onReceive, kind, first.data(),
                                    first.data(), nullptr, &made),
                  0);
        if (enabled) halEnableReceiver(made);
        receivers.push_back(made);
        return made;
    }

    HalToken send(const Bytes& frameAddress, const Bytes& data, int tag = 0) {
        testing::ClockDriver::Participant acting(clock);
        tags.push_back(std::make_unique<ReceiverTag>(ReceiverTag{this, tag}));
        HalToken token = 0;
        // Starts at 1 so that the check for 0 below proves the call wrote it.
        uint16_t sent = 1;
        EXPECT_EQ(halSend(client, tags.back().get(), onConfirm, frameAddress.data(), data.data(),
                          uint16_t(data.size()), 0, 0, &token, &sent),
                  0);
        EXPECT_NE(token, 0u);
        EXPECT_EQ(sent, 0);
        return token;
    }

    std::vector<Happening> happened() {
        std::lock_guard guard(mutex);
        return happenings;
    }
    void waitForHappenings(size_t n) {
        // Counts confirmations and frames together and is satisfied by more than n, so a test that
        // expects exactly n advances the clock afterwards to let a surplus one show.
        clock.waitFor([&] { return happened().size() >= n; });
    }

    static void onConfirm(void* userData, int32_t status) {
        auto* t = static_cast<ReceiverTag*>(userData);
        EXPECT_EQ(status, 0);
        std::lock_guard guard(t->test->mutex);
        t->test->happenings.push_back({'c', base::tickCount(), t->tag, {}, {}});
    }
    static void onReceive(void* userData, int32_t status, uint32_t, const uint8_t* frameAddress,
                          const uint8_t* data, uint16_t length) {
        auto* t = static_cast<ReceiverTag*>(userData);
        EXPECT_EQ(status, 0);
        std::lock_guard guard(t->test->mutex);
        t->test->happenings.push_back(
            {'r', base::tickCount(), t->tag, Bytes(frameAddress, frameAddress + 7),
             Bytes(data, data + length)});
    }
    static void onClaim(int32_t code, uint8_t address, void* userData) {
        // Here userData is the fixture itself, as given to halOpenClient, not a ReceiverTag as in
        // the other two callbacks.
        auto* test = static_cast<LinkSim*>(userData);
        std::lock_guard guard(test->mutex);
        test->claims.push_back({code, address});
    }

    testing::ClockDriver clock;
    testing::LibraryScope library;
    testsupport::TempFolder folder{"linksim"};
    int scripts = 0;
    HalAdapter* adapter = nullptr;
    HalClient* client = nullptr;
    wnxDlaInfo info{};
    std::vector<HalReceiver*> receivers;
    std::vector<std::unique_ptr<ReceiverTag>> tags;
    std::mutex mutex;
    std::vector<Happening> happenings;
    std::vector<std::pair<int32_t, uint8_t>> claims;
};

// A J1939 request from the tool (F9) to the simulated node (80), proprietary A.
const Bytes kRequest{0xF9, 0x80, 0xEF, 0x18, 0, 0, 0};

TEST_F(LinkSim, AMissingScriptFailsWith20OnThisAndEveryLaterOpen) {
    const std::string missing = (folder / "absent.txt").string();
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(open(missing), wnx::kBadData);
    EXPECT_EQ(client, nullptr);
    EXPECT_EQ(open(script("D 80 F9\n")), wnx::kBadData);  // the adapter's name is gone
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The search starts at 1 to step over the "ECM:" that opens the text, so only the first report
    // is compared. If no other follows, find gives npos and substr takes the whole output.
    EXPECT_EQ(out.substr(0, out.find("ECM:", 1)),
              "ECM: Failed to open file " + missing + ".\nNo inputs have been processed!!!!\n");
}

TEST_F(LinkSim, TheInformationNamesTheScriptInAFixedTenCharacterField) {
    HalAdapter* unnamed = nullptr;
    wnxDlaInfo record;
    // Filled with 0x55 so that bytes the calls leave unwritten cannot pass for zero padding.
    std::memset(&record, 0x55, sizeof record);
    ASSERT_EQ(halConnect(WNX_LINK_SIMULATOR, 1, 0, 0, 0, 0, nullptr, &unnamed, &record), 0);
    ASSERT_EQ(halGetInfo(unnamed, &record), 0);
    // The name fills all ten characters and leaves no room for a terminator, so the field must be
    // read with an explicit length.
    EXPECT_EQ(std::string(record.driverId, 10), "simhal.txt");
    EXPECT_EQ(uint8_t(record.hardwareId[0]), 'N');
    EXPECT_EQ(std::string(record.hardwareId, 10), "Not Applic");
    EXPECT_EQ(std::string(record.firmwareId, 10), "Not Applic");
    halDisconnect(unnamed);

    wnxDeviceOptions options{};
    options.name = "a.txt";
    ASSERT_EQ(halConnect(WNX_LINK_SIMULATOR, 1, 0, 0, 0, 0, &options, &unnamed, &record), 0);
    ASSERT_EQ(halGetInfo(unnamed, &record), 0);
    // The shorter name is padded with five zeros. The expected side needs the explicit length too,
    // since a string built from the literal alone would end after "a.txt".
    EXPECT_EQ(std::string(record.driverId, 10), std::string("a.txt\0\0\0\0\0", 10));
    halDisconnect(unnamed);
}

TEST_F(LinkSim, TheAddressAnswersOnlyOnceTheScriptGivesTheLinkOne) {
    struct Case {
        const char* script;
        wnxStatus status;
        uint16_t txTransport;
    };
    // An `F j1939_netMgnt` line or a `U` line gives the link an address. In the third script U
    // stands under an input that nothing triggers, so 33 is not claimed yet and the address is
    // still F9 (249); there `!` also takes the transport flag back. In the last script the
    // lower-case line is skipped, which leaves the link without an address.
    for (const Case& c : {Case{"D 80 F9\n", wnx::kLinkAddressUnsupported, 0},
                          Case{"F j1939_netMgnt\nF j1939_tpTx\n", 0, 1},
                          Case{"F j1939_tpTx\nF !j1939_tpTx\nD 80 F9\nI EF\nU 33\n", 0, 0},
                          Case{"f j1939_netMgnt\nF j1708_msg_ser\n", wnx::kLinkAddressUnsupported,
                               0}}) {
        ASSERT_EQ(open(script(c.script)), 0) << c.script;
        uint8_t address = 0;
        EXPECT_EQ(halGetAddress(client, &address), c.status) << c.script;
        if (c.status == 0) {
            EXPECT_EQ(address, 249) << c.script;
        }
        halCapabilities capabilities;
        halGetCapabilities(client, &capabilities);
        EXPECT_EQ(capabilities.adapterTxTransport, c.txTransport) << c.script;
        EXPECT_EQ(capabilities.pacedQueue1, 1);
        EXPECT_EQ(capabilities.ctsPacketLimit, 32);
        halCloseClient(client);
        client = nullptr;
        halDisconnect(adapter);
        adapter = nullptr;
    }
}

TEST_F(LinkSim, AnAnswerReachesEveryAcceptingReceiverInOrderWithPrioritySix) {
    // The input takes PDU format EF, any first byte and 05 as the second. In the output, @01
    // copies the trigger's first byte, so AB 05 77 is answered with AB 02, filled up with FF to
    // eight bytes.
    ASSERT_EQ(open(script("D 80 F9\nI EF _ 05\nO EF @01 02\nU 40\n")), 0);
    receiver(1);
    receiver(2, 0, false);                        // disabled
    receiver(3, 1, true, {0x80, 0xF9});           // proprietary A from 80 to F9
    receiver(4, 1, true, {0x81, 0xF9});           // another node's
    receiver(5, 2, true, {0x80, 0xF9});           // TP.CM only
    send({0xF9, 0x80, 0xEF, 0x1F, 0, 0, 0}, {0xAB, 0x05, 0x77});  // priority 7, data page 1
    waitForHappenings(3);
    clock.advance(500);
    const auto h = happened();
    ASSERT_EQ(h.size(), 3u);
    EXPECT_EQ(h[0].what, 'c');
    for (size_t i : {1u, 2u}) {
        EXPECT_EQ(h[i].what, 'r');
        // The answer swaps the two addresses and goes out with priority 6 (6 << 2 = 0x18) and data
        // page 0, although the request had priority 7 and page 1.
        EXPECT_EQ(h[i].frameAddress, (Bytes{0x80, 0xF9, 0xEF, 0x18, 0, 0, 0}));
        EXPECT_EQ(h[i].data, (Bytes{0xAB, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    }
    EXPECT_EQ(h[1].tag, 1);
    EXPECT_EQ(h[2].tag, 3);
    // The address statement claimed 40 through the address-event callback.
    std::vector<std::pair<int32_t, uint8_t>> seen;
    // Claims come through a callback of their own, so having the frames does not mean having the
    // claims; they are waited for separately.
    clock.waitFor([&] {
        std::lock_guard guard(mutex);
        seen = claims;
        return seen.size() >= 2;
    });
    EXPECT_EQ(seen, (std::vector<std::pair<int32_t, uint8_t>>{{100, 0}, {0, 0x40}}));
    uint8_t address = 0;
    EXPECT_EQ(halGetAddress(client, &address), 0);
    EXPECT_EQ(address, 0x40);
}

TEST_F(LinkSim, J1708AnswersNeverReachTransportKinds) {
    ASSERT_EQ(open(script("D1708\nI 80 _\nO 80 01 02\n"), WNX_J1708), 0);
    receiver(2, 2);
    receiver(3, 3);
    receiver(1, 4, true, {0, 0xFF});  // mask MID, value 0: a MID 80 frame fails it
    receiver(0);
    send({3, 0x80, 0, 0, 0, 0, 0}, {0x11});
    waitForHappenings(2);
    clock.advance(500);
    const auto h = happened();
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[1].tag, 0);
    // The answer has 6 in this byte although the request had 3, and its two data bytes are not
    // padded to eight as a J1939 answer is.
    EXPECT_EQ(h[1].frameAddress[0], 6);
    EXPECT_EQ(h[1].data, (Bytes{0x01, 0x02}));
}

TEST_F(LinkSim, ConfirmationsComeInSendOrderAtLeastAHundredMillisecondsApart) {
    ASSERT_EQ(open(script("D 80 F9\n")), 0);
    // The test runs the service passes itself, so that nothing is confirmed before the cancel.
    testing::ClockDriver::Participant acting(clock);
    ServicePasses passes;
    send(kRequest, {1}, 1);
    HalToken second = send(kRequest, {2}, 2);
    send(kRequest, {3}, 3);
    send(kRequest, {4}, 4);
    halCancelSend(client, second);  // never confirmed; the rest keep their order
    for (int i = 0; i < 1000; ++i) passes.pass();
    const auto h = happened();
    ASSERT_EQ(h.size(), 3u);
    EXPECT_EQ(h[0].tag, 1);
    EXPECT_EQ(h[1].tag, 3);
    EXPECT_EQ(h[2].tag, 4);
    // Unsigned subtraction keeps the gap right even if the tick count wraps between the two.
    EXPECT_GE(h[1].tick - h[0].tick, 100u);
    EXPECT_GE(h[2].tick - h[1].tick, 100u);
}

TEST_F(LinkSim, AScriptedAnswerIsPrecededByThePendingConfirmation) {
    // Ip makes the input persistent, so both sends trigger it, and each answer is due 10 ms after
    // its trigger. That is sooner than the usual 100 ms spacing would let the second confirmation
    // out, so it is brought forward to the tick of the first answer.
    ASSERT_EQ(open(script("D 80 F9\nIp EF\nT 10\nO EF 01\n")), 0);
    receiver(9);
    testing::ClockDriver::Participant acting(clock);
    ServicePasses passes;
    send(kRequest, {1}, 1);
    send(kRequest, {2}, 2);
    for (int i = 0; i < 1000; ++i) passes.pass();
    const auto h = happened();
    ASSERT_GE(h.size(), 4u);
    EXPECT_EQ(h[0].what, 'c');
    EXPECT_EQ(h[1].what, 'c');
    EXPECT_EQ(h[1].tag, 2);
    EXPECT_EQ(h[2].what, 'r');
    EXPECT_LT(h[1].tick - h[0].tick, 100u);  // hurried by the answer
    EXPECT_EQ(h[2].tick, h[1].tick);
}

TEST_F(LinkSim, SuspendedConfirmationsNeverComeAndSlowOnesWaitForTheLastFrame) {
    // Xo holds confirmations back, so the only record is the answer 500 ms after the frame; the
    // extra second shows that no late confirmation follows.
    ASSERT_EQ(open(script("Xo\nD 80 F9\nIp EF\nT 500\nO EF 01\n")), 0);
    receiver(9);
    send(kRequest, {1}, 1);
    waitForHappenings(1);
    clock.advance(1000);
    auto h = happened();
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].what, 'r');
    {
        testing::ClockDriver::Participant acting(clock);
        for (HalReceiver* r : receivers) halDestroyReceiver(r);
        halCloseClient(client);
        halDisconnect(adapter);
    }
    client = nullptr;
    adapter = nullptr;
    receivers.clear();
    happenings.clear();

    // Xs after Xo brings the confirmations back in slow form, where the first waits until 100 ms
    // after the latest frame. With frames at start and start + 50, they come no earlier than start
    // + 150 and start + 250.
    ASSERT_EQ(open(script("Xo\nXs\nD 80 F9\n")), 0);
    // The test holds channel 2 and runs the simulator's first pass itself: the service thread
    // cannot confirm the first frame (nor move the clock by its polling) before the second
    // frame is sent 50 ms later.
    uint32_t start, last;
    {
        testing::ClockDriver::Participant acting(clock);
        ASSERT_EQ(osLock(kChannelApi), kLockTaken);
        start = base::tickCount();
        send(kRequest, {1}, 1);
        svcPass(0);  // the simulator sees the fresh frame: no confirmation before start + 100
        // Adds only what is left up to start + 50, since the calls above may have used some ticks.
        // If they had used more than 50, the unsigned difference would wrap to a huge step.
        clock.advance(start + 50 - base::tickCount());
        last = base::tickCount();
        send(kRequest, {2}, 2);
        osUnlock(kChannelApi);
    }
    waitForHappenings(2);
    h = happened();
    ASSERT_EQ(h.size(), 2u);
    EXPECT_GE(h[0].tick - last, 100u);
    EXPECT_EQ(last - start, 50u);
    EXPECT_GE(h[1].tick - h[0].tick, 100u);
}

TEST_F(LinkSim, AnUnmatchedFrameChangesNothingAndAOneShotInputAnswersOnce) {
    // Xo keeps confirmations out, so the records are answers alone. The first {1} uses up the
    // first input and gets 0A, the second falls through to the identical second input and gets 0B,
    // and the third finds neither left.
    ASSERT_EQ(open(script("Xo\nD 80 F9\nI EF 01\nO EF 0A\nI EF 01\nO EF 0B\n")), 0);
    receiver(0);
    send(kRequest, {2});  // matches no input
    send(kRequest, {1});
    send(kRequest, {1});
    send(kRequest, {1});  // both one-shot inputs used up
    waitForHappenings(2);
    clock.advance(1000);
    const auto h = happened();
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[0].data[0], 0x0A);
    EXPECT_EQ(h[1].data[0], 0x0B);
}

// ---- Scripts ----

std::string dataFile(const char* name) {
    return testsupport::testDataDir() + "/" + name;
}

TEST_F(LinkSim, EveryActionKindPrintsWhatItsGoldenSays) {
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(open(dataFile("actions.sim")), 0);
    {
        // The test runs the passes itself, so that it knows when every action has run.
        testing::ClockDriver::Participant acting(clock);
        ServicePasses passes;
        send(kRequest, {0x05, 0x07}, 1);
        // Steps of 1 ms let actions with different delays run at their own times. If the script
        // gains an action with a delay beyond these 300 ms, the loop must grow with it, or the
        // output may be compared too early.
        for (int ms = 0; ms < 300; ++ms) {
            passes.pass();
            clock.advance(1);
        }
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, testsupport::readFile(dataFile("actions.golden")));
}

TEST_F(LinkSim, TheReaderSkipsCommentsAndLowerCaseAndCountsOffsetsFromTheTrigger) {
    ASSERT_EQ(open(dataFile("reader.sim")), 0);
    receiver(0);
    uint32_t sentAt;
    {
        testing::ClockDriver::Participant acting(clock);
        // Read while the clock stands still, so the send happens at this very tick and the offsets
        // below can be compared exactly.
        sentAt = base::tickCount();
        send(kRequest, {0x01}, 1);
    }
    clock.waitFor([&] { return happened().size() >= 5; });
    clock.advance(1000);
    std::vector<std::pair<uint8_t, uint32_t>> frames;
    for (const Happening& h : happened())
        if (h.what == 'r') frames.push_back({h.data[0], h.tick - sentAt});
    // Delivery follows the offsets and not the numbering: 5 is due 20 ms after the trigger, ahead
    // of 4 at 50.
    EXPECT_EQ(frames, (std::vector<std::pair<uint8_t, uint32_t>>{
                          {1, 0}, {2, 0}, {3, 20}, {5, 20}, {4, 50}}));
}

TEST_F(LinkSim, AScriptWithoutDevicesAnswersNothing) {
    // Without a D line the input, block and print lines have no device to belong to. The open
    // still succeeds, and the sent frame is still confirmed.
    ASSERT_EQ(open(script("I EF\nO EF 01\nBe\nP nothing to attach to\n")), 0);
    receiver(0);
    send(kRequest, {1}, 1);
    waitForHappenings(1);
    clock.advance(1000);
    ASSERT_EQ(happened().size(), 1u);
    EXPECT_EQ(happened()[0].what, 'c');
}

TEST_F(LinkSim, AJoinedLineThatOverflowsStopsTheReadingAndKeepsWhatWasRead) {
    // This line has 2 + 8187 + 2 = 8191 characters with its backslash and newline, and it asks to
    // be joined to the next. The output shows that Xs before it took effect, while Xo after it was
    // never read; the open succeeds all the same.
    const std::string overflowing = "P " + std::string(8187, 'a') + "\\\n";
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(open(script("Xs\nP short \\\n  joined\n" + overflowing + "Xo\n")), 0);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "ECM: Setting slow callbacks.\nECM: Input Buffer Full, aborting script input.\n");
}

TEST_F(LinkSim, InputsThatCannotBeMadeAndShortActionsAreReported) {
    ::testing::internal::CaptureStdout();
    // Six lines are bad, and they are reported in script order without failing the open. `I EF` is
    // good and gives the later lines an input to stand under. `Og EF 01` would be enough for a
    // plain output but is too short for the g form.
    ASSERT_EQ(open(script("D 80 F9\nI zz\nI EF\nO\nOg EF 01\nU\nB 1\nV+\n")), 0);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "ECM: Failed to successfully create input.\n"
              "Warning -- too few arguments in output record:\n\tO\n"
              "Warning -- too few arguments in output record:\n\tOg EF 01\n"
              "Warning -- too few arguments in address record:\n\tU\n"
              "Parser: Script Error: Error reading 2 block parameters: 1\n"
              "Parser: Error: Invalid VAR statement: +\n");
}

// ---- Patterns ----

struct PatternCase {
    const char* pattern;
    // When true, the pattern spells out the address: PDU format, source and destination come
    // first, then the data. When false, only the PDU format precedes the data.
    bool global;
    Bytes frameAddress;
    Bytes data;
    bool matches;
};

TEST(LinkSimPatterns, EntriesMatchThroughTheByteLocator) {
    const Bytes toNode{0xF9, 0x80, 0xEF, 0, 0, 0, 0};
    // An entry is compared with one data byte. "12345" splits after four digits into 1234 and 5,
    // and of 1234 only the low byte 34 counts. "&105" reads one byte of variable 05, whose value
    // 0x1233 gives 33. Data longer than the pattern still matches, as 99 05 00 shows.
    const PatternCase cases[] = {
        {"00 F9 80 01", true, {0xF9, 0x80, 0x00}, {0x01, 0x77}, true},
        {"00 F9 80 01", true, {0xF9, 0x80, 0x00}, {0x02}, false},
        {"00 F9 80 01", true, {0xF8, 0x80, 0x00}, {0x01}, false},
        {"EF _ 05", false, toNode, {0x99, 0x05, 0x00}, true},
        {"EF _ 05", false, toNode, {0x99}, false},  // shorter than the pattern
        {"EF _ 05", false, toNode, {0x99, 0x06}, false},
        {"EF __", false, toNode, {0x01}, true},  // "__" is one entry
        {"EF _ _", false, toNode, {0x01}, false},
        {"EF 12345", false, toNode, {0x34, 0x05}, true},  // 1234 then 5
        {"EF &105", false, toNode, {0x33}, true},          // variable 05
        {"EF &06", false, toNode, {0x00}, false},          // a variable without value
        {"EF zz 01", false, toNode, {0x00}, true},         // reading stops at zz
    };
    for (const PatternCase& c : cases) {
        // Device and input are new for each case, so a used-up input or a kept frame cannot affect
        // the next one.
        SimJ1939Device device("80 F9", nullptr);
        device.setVariable(5, 0x1233);
        Bytes fa = c.frameAddress;
        fa.resize(7);
        SimInput input(c.pattern, &device, false, c.global);
        ASSERT_TRUE(input.valid()) << c.pattern;
        EXPECT_EQ(input.match(fa.data(), c.data.data(), uint16_t(c.data.size())), c.matches)
            << c.pattern << " with " << c.data.size() << " bytes";
        input.trigger();  // no actions: the kept copy goes at once
    }
    SimJ1939Device device("80 F9", nullptr);
    // With no readable first entry there is no valid input, whereas "EF zz 01" above keeps the
    // part before zz.
    EXPECT_FALSE(SimInput("zz", &device, false, false).valid());
    EXPECT_FALSE(SimInput("", &device, false, false).valid());
}

TEST(LinkSimPatterns, AOneShotInputMatchesOnceAndAPersistentOneAlways) {
    const Bytes fa{0xF9, 0x80, 0xEF, 0, 0, 0, 0};
    const uint8_t data[1] = {1};
    for (bool persistent : {false, true}) {
        SimJ1939Device device("80 F9", nullptr);
        device.addInput(new SimInput("EF 01", &device, persistent, false));
        SimInput* first = device.matchActive(fa.data(), data, 1);
        ASSERT_NE(first, nullptr);
        first->trigger();
        SimInput* again = device.matchActive(fa.data(), data, 1);
        // Null is the expected result for the one-shot input, so the second trigger has to be
        // guarded.
        EXPECT_EQ(again != nullptr, persistent);
        if (again) again->trigger();
    }
}

}  // namespace
}  // namespace datalink::tests
