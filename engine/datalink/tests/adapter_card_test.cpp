// The CAN card driver over the card library stand-ins (outside/cancard): a two-channel card
// with its own interrupt event ("tovrix.dll") and a one-channel card whose interrupts come
// through the interrupt service ("can_quorb.dll" and "WNXSEVNT.DLL").
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "adapter_fixture.h"
#include "adapters/hal.h"
#include "cancard/bound_control.h"
#include "cancard/sevnt.h"
#include "datalink/wnx_status.h"
#include "testsupport/install_root.h"
#include "testsupport/temp_folder.h"

namespace datalink::tests {
namespace {

struct Card : cancard::BoundControl {
    using BoundControl::BoundControl;
    // Returns the channel's five chip values followed by its output value, so one comparison with
    // k250 or k500 covers all six.
    std::vector<int32_t> chipValues(int32_t channel) {
        int32_t v[5] = {}, output = 0;
        chip(channel, v, &output);
        return {v[0], v[1], v[2], v[3], v[4], output};
    }
};

struct Received {
    // Needed because frames can arrive while a test is polling receivedCalls().
    std::mutex mutex;
    std::vector<std::vector<uint32_t>> calls;  // status, time, identifier, length
};

void onReceive(void* userData, int32_t status, uint32_t time, const uint8_t* address,
               const uint8_t*, uint16_t length) {
    auto* r = static_cast<Received*>(userData);
    // Stays 0 when the callback brings no address, as in the bus error report. Otherwise the first
    // four address bytes are read in native order, the same way send() passes them.
    uint32_t id = 0;
    if (address) std::memcpy(&id, address, 4);
    std::lock_guard lock(r->mutex);
    r->calls.push_back({uint32_t(status), time, id, length});
}

const uint8_t kData[8] = {1, 2, 3, 4, 5, 6, 7, 8};
// The chipValues() expected on the two-channel card: k250 after opening with baud code 5, k500
// after baud code 6.
const std::vector<int32_t> k250{2, 1, 9, 6, 0, -1};
const std::vector<int32_t> k500{1, 2, 12, 3, 0, -1};

class AdapterCard : public AdapterFixture {
  protected:
    wnxStatus connect(int32_t type, uint32_t window, uint16_t irq = 0) {
        return halConnect(type, 0, 0, window, 0, irq, &options, &adapter, &info);
    }
    wnxStatus open(uint16_t channel, int32_t baud, int32_t protocol = WNX_J1939_11) {
        HalClient* c = nullptr;
        const wnxStatus r = halOpenClient(adapter, nullptr, nullptr, channel, baud, protocol, &c);
        // Only successful opens add an entry, so clients[0] is the first client that really
        // opened, however many refusals came before it.
        if (c) clients.push_back(c);
        return r;
    }
    // Creates and enables a receiver that records into the shared received list. The mode must
    // come back as 1 only if 1 was asked for, and the creation must be acknowledged.
    HalReceiver* listen(HalClient* client, int32_t mode) {
        HalReceiver* r = nullptr;
        HalCreationRecord creation{mode, 0, 0};
        EXPECT_EQ(halCreateReceiver(client, &received, onReceive, 0, nullptr, nullptr, &creation,
                                    &r),
                  0);
        EXPECT_EQ(creation.mode, mode == 1 ? 1 : 0);
        EXPECT_EQ(creation.acknowledged, 1);
        halEnableReceiver(r);
        receivers.push_back(r);
        return r;
    }
    // Passes the identifier's own bytes as the frame address. The token and sent count are
    // dropped, since the tests follow completions through the completions member.
    wnxStatus send(HalClient* client, uint32_t id, uint16_t length = 8) {
        HalToken pending = 0;
        uint16_t sent = 0;
        return halSend(client, &completions, Completions::record,
                       reinterpret_cast<const uint8_t*>(&id), kData, length, 0, 0, &pending, &sent);
    }
    std::vector<std::vector<uint32_t>> receivedCalls() {
        std::lock_guard lock(received.mutex);
        return received.calls;
    }

    Received received;
    Completions completions;
};

TEST_F(AdapterCard, ATwoChannelCardStartsOnceAndRestartsBothControllersForANewBaud) {
    Card card("tovrix.dll");
    ASSERT_EQ(connect(kAdapterTovrix, 0xD400D7FF), 0);
    CardBoardRecord board{};
    EXPECT_NE(card.boardArgument(&board), 0u);
    EXPECT_EQ(board.flags, 0xFFFF);
    EXPECT_EQ(board.windowCode, 2u);
    EXPECT_EQ(board.windowSize, 0x4000u);
    EXPECT_EQ(card.calls("enable queue"), 1);
    EXPECT_EQ(card.calls("enable time stamps"), 1);
    EXPECT_NE(card.interruptEvent(), 0u);
    EXPECT_STREQ(info.driverId, " 312");
    EXPECT_STREQ(info.firmwareId, "  27");
    EXPECT_STREQ(info.hardwareId, "unknown");
    EXPECT_STREQ(info.versionText2, "4,2");

    // A bad baud, a protocol the card does not take and a channel it does not have must each be
    // refused before any chip is started.
    EXPECT_EQ(open(1, 4), wnx::kInvalidBaud);
    EXPECT_EQ(open(1, 5, WNX_J1708), wnx::kInvalidLinkProtocol);
    EXPECT_EQ(open(3, 5), wnx::kInvalidComPort);
    EXPECT_EQ(card.calls("start chip"), 0);
    ASSERT_EQ(open(1, 5), 0);
    EXPECT_EQ(card.calls("start chip"), 1);
    // Both controllers are set up by the first open, although only channel 1 was asked for.
    EXPECT_EQ(card.chipValues(1), k250);
    EXPECT_EQ(card.chipValues(2), k250);
    ASSERT_EQ(open(2, 5, 7), 0);  // same baud: nothing restarts
    EXPECT_EQ(card.calls("reset chip"), 1);
    // A new baud restarts the card once more: both counts go from 1 to 2, channel 1 keeps its old
    // timing and channel 2 takes the new one.
    ASSERT_EQ(open(2, 6), 0);
    EXPECT_EQ(card.calls("reset chip"), 2);
    EXPECT_EQ(card.calls("start chip"), 2);
    EXPECT_EQ(card.chipValues(1), k250);
    EXPECT_EQ(card.chipValues(2), k500);
}

TEST_F(AdapterCard, FramesReachTheirChannelsReceiversAndSendsCompleteOneAtATime) {
    Card card("tovrix.dll");
    ASSERT_EQ(connect(kAdapterTovrix, 0), 0);
    ASSERT_EQ(open(1, 5), 0);
    ASSERT_EQ(open(2, 5, 7), 0);
    // Two receivers on channel 1, of which only the first asks for the time, and one on channel 2
    // that must not see the frame.
    listen(clients[0], 1);
    listen(clients[0], 0);
    listen(clients[1], 0);
    const uint8_t three[8] = {7, 7, 7};
    // The card's time stamp of 25000 has to arrive as 25, a thousandth of it.
    card.queue(1, 1, 0x18FEF100, three, 25000);
    clock.waitFor([&] { return receivedCalls().size() == 2; });
    // Every frame carries 8 bytes; only the receiver that asked for it gets the time.
    EXPECT_EQ(receivedCalls(), (std::vector<std::vector<uint32_t>>{{0, 25, 0x18FEF100, 8},
                                                                  {0, 0, 0x18FEF100, 8}}));

    ASSERT_EQ(send(clients[0], 0x0CF00400), 0);
    // The first send on this channel has not been confirmed by the card, so a second one is
    // refused.
    EXPECT_EQ(send(clients[0], 0x0CF00400), wnx::kBusy);
    ASSERT_EQ(send(clients[1], 0x123, 2), 0);  // the other channel has its own send
    uint32_t id = 0;
    int32_t extended = 0;
    uint8_t data[8];
    ASSERT_EQ(card.sent(1, 0, &id, &extended, data), 8);
    EXPECT_EQ(id, 0x0CF00400u);
    EXPECT_EQ(extended, 1);
    ASSERT_EQ(card.sent(2, 0, &id, &extended, data), 2);
    // 0x123 fits the 11 bits of a standard CAN identifier and goes out as one, whereas 0x0CF00400
    // above needs the extended form.
    EXPECT_EQ(extended, 0);
    // This card event confirms the send on channel 1: its completion is recorded and the channel
    // can send again.
    card.queue(3, 1, 0, nullptr, 0);
    clock.waitFor([&] { return completions.count() == 1; });
    ASSERT_EQ(send(clients[0], 0x0CF00400), 0);

    struct Case {
        int32_t answer;
        wnxStatus status;
    } const cases[] = {{-1, wnx::kBusy}, {5, wnx::kTransmitFailed}};
    // Channel 2 still has its unconfirmed send. Without this cancel the calls below would get
    // kBusy from that send and not from the card's answers.
    halCancelSend(clients[1], 0);
    // The card's answer -1 has to surface as kBusy and 5 as kTransmitFailed. Neither may leave a
    // send pending, or the final send of this test could not succeed.
    for (const Case& c : cases) {
        card.setSendAnswer(c.answer, 1);
        EXPECT_EQ(send(clients[1], 0x123), c.status);
    }
    // A CAN frame carries at most 8 bytes, so 9 are refused.
    EXPECT_EQ(send(clients[1], 0x123, 9), wnx::kInvalidLength);
    EXPECT_EQ(send(clients[1], 0x124), 0);
}

TEST_F(AdapterCard, ABusErrorFailsThePendingSendTellsReceiversOnceAndRestartsTheCard) {
    Card card("tovrix.dll");
    ASSERT_EQ(connect(kAdapterTovrix, 0), 0);
    ASSERT_EQ(open(1, 6), 0);
    listen(clients[0], 0);
    ASSERT_EQ(send(clients[0], 0x18EF0080), 0);
    card.queue(kCardChannelError, 1, 0, nullptr, 0);
    // Waits for both reports, since the order in which the sender and the receiver are told is not
    // part of the test.
    clock.waitFor([&] { return completions.count() == 1 && receivedCalls().size() == 1; });
    EXPECT_EQ(completions.statuses(), std::vector<int32_t>{wnx::kTransmitFailed});
    // The receiver gets a single call with status 22 and no frame, which onReceive() records with
    // identifier 0 and length 0.
    EXPECT_EQ(receivedCalls(), (std::vector<std::vector<uint32_t>>{{22, 0, 0, 0}}));
    // The restart is waited for separately because it may follow the callbacks. The first start
    // came from open(), so the second one is the recovery.
    clock.waitFor([&] { return card.calls("start chip") == 2; });
    EXPECT_EQ(card.calls("reset chip"), 2);
    EXPECT_EQ(card.chipValues(1), k500);
    // Succeeds only if the failed send no longer counts as pending.
    EXPECT_EQ(send(clients[0], 0x18EF0080), 0);
}

TEST_F(AdapterCard, AOneChannelCardTakesItsInterruptsThroughTheInterruptService) {
    testsupport::TempRoot root;
    testsupport::OutsideLibrary serviceLibrary("WNXSEVNT.DLL");
    // The service's test functions are looked up by name in the loaded library, so each pointer
    // takes its type from the declaration it must match.
    decltype(&sevntReset) reset;
    decltype(&sevntInterruptValue) interruptValue;
    decltype(&sevntRunning) running;
    decltype(&sevntControls) controls;
    decltype(&sevntRaise) raise;
    serviceLibrary.bind(reset, "sevntReset");
    serviceLibrary.bind(interruptValue, "sevntInterruptValue");
    serviceLibrary.bind(running, "sevntRunning");
    serviceLibrary.bind(controls, "sevntControls");
    serviceLibrary.bind(raise, "sevntRaise");
    // Clears the service's records first, so that the control codes counted below come from this
    // test.
    reset();
    Card card("can_quorb.dll");
    ASSERT_EQ(connect(kAdapterQuorb, 0xE000EFFF, 11), 0);
    CardBoardRecord board{};
    EXPECT_EQ(card.boardArgument(&board), 7u);  // the window code itself
    EXPECT_EQ(card.calls("enable queue"), 0);
    EXPECT_STREQ(info.driverId, "2.0");
    // The interrupt number passed to connect(), 11, has to reach the service.
    EXPECT_EQ(interruptValue(), 11u);
    EXPECT_EQ(running(), 1);
    uint32_t codes[8] = {};
    // controls() reports the number of codes so far: two after connecting, and three once
    // releaseHandles() has added the unregister code.
    ASSERT_EQ(controls(codes, 8), 2);
    EXPECT_EQ(codes[0], kSevntRegister);
    EXPECT_EQ(codes[1], kSevntRegisterEvent);

    EXPECT_EQ(open(2, 5), wnx::kInvalidComPort);
    ASSERT_EQ(open(1, 5), 0);
    // The same five chip values as k250, but this card's output value is 0 where the two-channel
    // card has -1.
    EXPECT_EQ(card.chipValues(1), (std::vector<int32_t>{2, 1, 9, 6, 0, 0}));
    listen(clients[0], 0);
    card.queue(9, 1, 0x18FECA00, kData, 0);
    EXPECT_EQ(card.queued(), 1);  // nothing reads the card before its interrupt
    // Raising the interrupt is what makes the driver read the queued frame.
    ASSERT_EQ(raise(), 1);
    clock.waitFor([&] { return receivedCalls().size() == 1; });

    releaseHandles();
    ASSERT_EQ(controls(codes, 8), 3);
    EXPECT_EQ(codes[2], kSevntUnregister);
    EXPECT_EQ(running(), 0);
}

TEST_F(AdapterCard, ACardLibraryInTheCurrentDirectoryIsNotLoaded) {
    testsupport::TempFolder here, elsewhere;
    const std::filesystem::path built =
        testsupport::buildLibraryDir() / "libcan_quorb.so";
    // The library is planted under both its built name and the name the driver is configured with,
    // so a loader trying either one in the current directory would find it.
    std::filesystem::copy_file(built, here.path() / "libcan_quorb.so");
    std::filesystem::copy_file(built, here.path() / "can_quorb.dll");
    const std::filesystem::path previousDir = std::filesystem::current_path();
    const char* previousPath = std::getenv("KAVO_LIBRARY_PATH");
    // Copied into a string because the pointer from getenv() may no longer be valid after
    // setenv().
    const std::optional<std::string> saved =
        previousPath ? std::optional<std::string>(previousPath) : std::nullopt;
    ::setenv("KAVO_LIBRARY_PATH", elsewhere.path().c_str(), 1);
    std::filesystem::current_path(here.path());
    const wnxStatus r = connect(kAdapterQuorb, 0);
    // Directory and variable are put back before the checks, so later tests run with the settings
    // found at the start.
    std::filesystem::current_path(previousDir);
    if (saved)
        ::setenv("KAVO_LIBRARY_PATH", saved->c_str(), 1);
    else
        ::unsetenv("KAVO_LIBRARY_PATH");
    // The search path names a fresh folder without the library, so the connect has to fail and
    // leave no adapter behind.
    EXPECT_EQ(r, wnx::kLibraryNotLoaded);
    EXPECT_EQ(adapter, nullptr);
}

}  // namespace
}  // namespace datalink::tests
