// Mirrow's driver-side trace reader over a simulated card: it hands out what the card wrote
// since the last read, reports an overrun with the overrun item and goes on from the card's
// place, and stops at deactivation.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cardsim/card_memory.h"
#include "mirrow/mirrow.h"
#include "testsupport/install_root.h"
#include "win/install_root.h"

namespace {

namespace fs = std::filesystem;

// Board 1: ring 0x4A0 (0x34E bytes), write index 0x7F0, wrap counter 0x7F2.
constexpr uint32_t kRing = 0x4A0, kRingSize = 0x34E, kIndex = 0x7F0, kWrap = 0x7F2;

class MirrowTrace : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(win::windowsDirectory());
        std::ofstream(win::windowsDirectory() / "MIRROW.INI")
            << "[Cards]\nCount=1\n[Card1]\nName=KAVOtrace" << ::getpid() << "\nBoard=1\nIrq=5\nChannels=DEV\n";
        ASSERT_EQ(MIRROW_OK, VCardOpenDevice(("KAVOtrace" + std::to_string(::getpid())).c_str(), &card_));
        void* window = nullptr;
        ASSERT_EQ(MIRROW_OK, VCardGetPhysMem(card_, &window));
        window_ = static_cast<uint8_t*>(window);
    }
    void TearDown() override {
        VCardCloseDevice(card_);
    }
    // As the card writes: the bytes from `at`, then the new index and counter.
    void cardWrites(uint32_t at, const std::vector<uint8_t>& bytes, uint32_t index, uint8_t wrap) {
        cardsim::copyIn(window_ + kRing + at, bytes.data(), bytes.size());
        cardsim::store16(window_ + kIndex, static_cast<uint16_t>(index));
        cardsim::store8(window_ + kWrap, wrap);
    }
    std::vector<uint8_t> fetch(int32_t expected = MIRROW_OK) {
        std::vector<uint8_t> out(4096);
        uint32_t count = 99;
        EXPECT_EQ(expected, VCardSGTraceGetData(card_, out.data(), static_cast<uint32_t>(out.size()), &count));
        out.resize(count);
        return out;
    }
    testsupport::TempRoot tempRoot_{"mirrow-trace"};
    uint32_t card_ = 0;
    uint8_t* window_ = nullptr;
};

TEST_F(MirrowTrace, FollowsTheRingAndReportsAnOverrun) {
    cardWrites(0, {}, 0, 0);
    ASSERT_EQ(MIRROW_OK, VCardSGTraceActivate(card_, kRing, kRingSize, kIndex, kWrap, 0x7FA, 0x7F4, 0x10000, 0x50));
    EXPECT_TRUE(fetch().empty());
    const std::vector<uint8_t> item{32, 5, 1, 0, 0, 0, 1, 0, 0, 0, 0x0A, 0};
    cardWrites(0, item, 12, 0);
    EXPECT_EQ(item, fetch());

    cardWrites(12, {}, kRingSize - 6, 0);
    EXPECT_EQ(kRingSize - 18, fetch().size());
    cardWrites(kRingSize - 6, {1, 0, 9, 9, 9, 9}, 0, 1);
    cardWrites(0, {1, 0, 8, 8, 8, 8}, 6, 1);
    EXPECT_EQ((std::vector<uint8_t>{1, 0, 9, 9, 9, 9, 1, 0, 8, 8, 8, 8}), fetch()) << "across the ring end";
    cardWrites(24, {}, 24, 3);
    EXPECT_EQ((std::vector<uint8_t>{2, 6, 0, 0, 0, 0}), fetch()) << "the card two laps ahead";
    EXPECT_TRUE(fetch().empty()) << "reading goes on from the card's place";

    EXPECT_EQ(MIRROW_OK, VCardSGTraceFlush(card_));
    EXPECT_EQ(MIRROW_OK, VCardSGTraceDeactivate(card_));
    fetch(MIRROW_TRACE_INACTIVE);
    EXPECT_EQ(MIRROW_TRACE_INACTIVE, VCardSGTraceFlush(card_));
}

}  // namespace
