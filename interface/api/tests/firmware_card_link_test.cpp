// The system-mode link on a PC card: the state waits with their toggle counting on a window
// in memory, and on simulated cards opened through the card driver library the framed
// commands with block data in the data area, damaged answers and their repeat requests,
// entering through a reset (board 7) and the port signal (board 3).
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "base/clock.h"
#include "card/dpram_access.h"
#include "cardsim/card_program.h"
#include "cardsim/window_command_monitor.h"
#include "firmware/crc16.h"
#include "firmware/load_log.h"
#include "firmware/sysmode_card.h"
#include "firmware/sysmode_link.h"
#include "firmware/sysmode_status.h"
#include "firmware/sysmode_timing.h"
#include "mirrow/mirrow.h"
#include "card_clock.h"
#include "testsupport/clock_scope.h"
#include "testsupport/install_root.h"
#include "win/install_root.h"

namespace {

namespace fs = std::filesystem;
namespace fw = kavolib::firmware;
using Bytes = std::vector<uint8_t>;

// The card's side of a state wait, on the test's clock: each time the host looks at the
// clock (once per round of its wait) a millisecond has passed and the card's state byte has
// moved on to the next of its values. The wait sees the byte change at the pace of its own
// rounds, however busy the machine is.
class SteppingCard final : public base::Clock {
  public:
    SteppingCard(uint8_t* at, Bytes values) : at_(at), values_(std::move(values)) {}

    uint64_t monotonicMs() const override {
        kavolib::card::store8(at_, values_[step_ % values_.size()]);
        return ++step_;
    }
    int64_t utcEpochMs() const override { return int64_t(step_); }
    int32_t localOffsetMinutes(int64_t) const override { return 0; }
    void sleepMs(uint32_t ms) override { step_ += ms; }
    std::chrono::nanoseconds waitSlice(uint64_t) const override { return {}; }

  private:
    uint8_t* at_;
    Bytes values_;
    mutable uint64_t step_ = 0;
};

TEST(FirmwareCardStates, AStateCountsOnlyOnceTheByteHasToggledTwice) {
    struct Case {
        const char* name;
        Bytes values;
        uint8_t target;
        fw::SysModeStatus expected;
    };
    const std::vector<Case> cases = {
        {"standing at 0x1E", {0x1E}, 0x1E, fw::sysmode::kTimeout},
        {"toggling 0x1E/0x1F", {0x1E, 0x1F}, 0x1E, 0},
        {"the flash programmer", {0x3E, 0x3F}, 0x3E, 0},
        {"the flash programmer is no system mode", {0x3E, 0x3F}, 0x1E, fw::sysmode::kTimeout},
        {"other states between the toggles", {0x1E, 0x80, 0x1F, 0x82}, 0x1E, fw::sysmode::kTimeout},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes window(0x4000);
        fw::LoadLog log;
        fw::CardSysModeTransport card(log);
        ASSERT_TRUE(card.layOut(4, {0, window.data(), uint32_t(window.size()), 0}));
        SteppingCard stepping(window.data() + 0xFF5, c.values);
        base::ScopedClock clock(stepping);
        EXPECT_EQ(c.expected, card.waitState(c.target, 200, false));
    }
}

TEST(FirmwareCardStates, LayoutsNeedTheirBoardAndAWindowThatHoldsThem) {
    Bytes window(0x4000);
    fw::LoadLog log;
    fw::CardSysModeTransport card(log);
    for (uint16_t board : {0, 1, 2, 3, 4, 5, 7}) EXPECT_TRUE(card.layOut(board, {0, window.data(), 0x4000, 0})) << board;
    EXPECT_FALSE(card.layOut(6, {0, window.data(), 0x4000, 0}));
    EXPECT_FALSE(card.layOut(4, {0, window.data(), 0x800, 0})) << "the attention byte lies beyond the window";
    EXPECT_FALSE(card.layOut(1, {0, nullptr, 0x800, 0}));
    EXPECT_EQ(1500u, [&] { card.layOut(7, {0, window.data(), 0x4000, 0}); return card.stateTimeout(); }());
}

// A simulated card opened through the card driver library, its system-mode monitor at hand.
class FirmwareCardLinkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(win::windowsDirectory());
        cardsim::setSystemModeMonitor(cardsim::windowCommandMonitors([this](cardsim::WindowCommandMonitor& m) { monitor_ = &m; }));
    }
    void TearDown() override {
        if (card_) VCardCloseDevice(card_);
        cardsim::setSystemModeMonitor(cardsim::windowCommandMonitors());
    }

    void openCard(int32_t board, const std::string& keys = "") {
        std::ofstream(win::windowsDirectory() / "MIRROW.INI")
            << "[Cards]\nCount=1\n[Card1]\nName=KAVOcard1\nBoard=" << board << "\nMemSize=0x4000\nChannels=DEV\n" << keys;
        clock_.emplace("KAVOcard1");
        ASSERT_EQ(0, VCardOpenDevice("KAVOcard1", &card_));
        void* view = nullptr;
        ASSERT_EQ(0, VCardGetPhysMem(card_, &view));
        window_ = {card_, static_cast<uint8_t*>(view), 0x4000, uint16_t(board == 3 ? 0x300 : board == 7 ? 0x340 : 0)};
        // The card's processor takes the card in its own thread, whenever it gets to run.
        while (!monitor_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        link_.setBoard(uint16_t(board), nullptr, window_);
        link_.setBaseTimeout(fw::timing::kCardBaseMs);
        ASSERT_EQ(0, link_.initialise());
    }

    testsupport::TempRoot tempRoot_{"cardlink"};
    const fs::path root_ = tempRoot_.path();
    uint32_t card_ = 0;
    fw::CardWindow window_;
    std::atomic<cardsim::WindowCommandMonitor*> monitor_{nullptr};
    fw::LoadLog log_;
    fw::SysModeLink link_{log_};
    std::optional<testsupport::ClockScope<api_test::CardClock>> clock_;  // time on the card's rounds
};

TEST_F(FirmwareCardLinkTest, BlocksTravelThroughTheDataAreaAndDamagedAnswersAreAskedAgain) {
    openCard(4);
    ASSERT_EQ(0, link_.enterSystemMode());
    const Bytes data = [] {
        Bytes d(2816);
        for (size_t i = 0; i < d.size(); ++i) d[i] = uint8_t(i * 13 + 1);
        return d;
    }();
    uint16_t crc = 0;
    ASSERT_EQ(0, link_.writeBlock(0x21000, data.data(), uint16_t(data.size()), crc));
    EXPECT_EQ(fw::crc16(data.data(), data.size()), crc);

    Bytes back;
    ASSERT_EQ(0, link_.readMemory(0x21000, 4096, back, crc));
    EXPECT_EQ(1000u + 480u, link_.currentTimeout());
    EXPECT_EQ(data, Bytes(back.begin(), back.begin() + data.size()));

    // Two damaged answers: the repeat request brings the third one whole.
    monitor_.load()->badChecksums = 2;
    ASSERT_EQ(0, link_.readMemory(0x21000, 16, back, crc));
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 16), back);
    monitor_.load()->badChecksums = 3;
    EXPECT_EQ(fw::sysmode::kLinkCommError, link_.readMemory(0x21000, 16, back, crc));
    monitor_.load()->badChecksums = 0;

    // Data that do not fit the window are refused, not cut.
    const Bytes big(0x4000, 1);
    EXPECT_EQ(fw::sysmode::kLengthError, link_.writeBlock(0, big.data(), uint16_t(big.size()), crc));
}

TEST_F(FirmwareCardLinkTest, TheLinkWaitsForTheStatesTheCardShows) {
    openCard(1);
    monitor_.load()->frozenState = true;
    EXPECT_EQ(fw::sysmode::kTimeout, link_.enterSystemMode()) << "a card standing at 0x1E is not ready";
    monitor_.load()->frozenState = false;
    ASSERT_EQ(0, link_.enterSystemMode());
    ASSERT_EQ(0, link_.callSelectedApplications());
    EXPECT_EQ(0, link_.waitApplicationRunning()) << "the firmware's heartbeat";
    EXPECT_EQ(fw::sysmode::kTimeout, link_.waitFlashProgrammer());
}

TEST_F(FirmwareCardLinkTest, SignalsThroughThePortsAndEntersThroughAReset) {
    for (int32_t board : {3, 7}) {
        SCOPED_TRACE(board);
        if (card_) VCardCloseDevice(card_), card_ = 0;
        clock_.reset();  // the clock holds the card too: the next board makes it anew
        monitor_ = nullptr;
        openCard(board, "Port=" + std::to_string(board == 3 ? 0x300 : 0x340) + "\n");
        ASSERT_EQ(0, link_.enterSystemMode());
        uint8_t state = 0xFF;
        ASSERT_EQ(0, link_.statusPoll(state));
        EXPECT_EQ(0, state);
    }
}

}  // namespace
