// Structured binary files and the card boot loader on generated files: the direct loader's
// refusals and the checksum rule, and boots of a simulated board-1 card (start command, a
// system file without a start record, the longest record and one byte more).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "base/byte_order.h"
#include "card/boot_loader.h"
#include "card/dpram_access.h"
#include "card/sbf_file.h"
#include "mirrow/mirrow.h"
#include "sbf_writer.h"
#include "card_clock.h"
#include "testsupport/clock_scope.h"
#include "testsupport/install_root.h"
#include "win/install_root.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using namespace kavolib::card;
using api_test::SbfWriter;

// Writes structured binary files with SbfWriter and loads them in two ways: straight into a byte
// array with loadDirect, and through BootLoader into a simulated board-1 card. A card test calls
// openCard first, because boot takes the card handle and window from it, and then reads the
// loader's error code and text, the collected log lines or the window bytes. The fixture stands
// apart from ApiTest and never starts the API, so it sets up and releases its own folders, clock
// and card.
class CardBootTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(win::windowsDirectory());
        fs::create_directories(root_ / "fw");
    }
    // This runs before the members are destroyed, so the handle is closed while clock_ still holds
    // the card open.
    void TearDown() override {
        if (card_) VCardCloseDevice(card_);
    }
    fs::path file(const std::string& name) { return root_ / "fw" / name; }

    // A simulated board-1 card, opened.
    void openCard() {
        // The temporary stream closes at the end of this statement, so the file is complete when
        // CardClock reads the card list.
        std::ofstream(win::windowsDirectory() / "MIRROW.INI")
            << "[Cards]\nCount=1\n[Card1]\nName=KAVOcard1\nBoard=1\nChannels=DEV\n";
        // The clock throws when no configured card has this name, and it must be in place before
        // the loader waits on the card, since time-outs count in card rounds.
        clock_.emplace("KAVOcard1");
        ASSERT_EQ(0, VCardOpenDevice("KAVOcard1", &card_));
        void* view = nullptr;
        ASSERT_EQ(0, VCardGetPhysMem(card_, &view));
        window_ = static_cast<uint8_t*>(view);
    }

    // Boots with boot file B.SBF (two bytes at 0x100), load file L.SBF (two bytes at 0xF600)
    // and the system file given.
    bool boot(const SbfWriter& system, BootLoader** keep = nullptr) {
        SbfWriter().header().data(0x100, {0xB0, 0x07}).end().save(file("B.SBF"));
        SbfWriter().header().data(0xF600, {0x10, 0xAD}).end().save(file("L.SBF"));
        system.save(file("S.SBF"));
        BootSettings s;
        s.boardType = 1;
        s.card = card_;
        s.window = window_;
        s.windowSize = 0x800;
        s.firmwareDirectory = (root_ / "fw").string() + "/";
        s.bootFile = "B.SBF";
        s.loadFile = "L.SBF";
        s.systemFile = "S.SBF";
        // A second boot in the same test gets a new loader with its own error state, but log_
        // keeps the lines of the earlier boot.
        loader_ = std::make_unique<BootLoader>(s, [this](std::string_view line) { log_.emplace_back(line); });
        if (keep) *keep = loader_.get();
        return loader_->boot();
    }
    bool logged(const std::string& text) const {
        for (const std::string& line : log_)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    testsupport::TempRoot tempRoot_{"cardboot"};
    const fs::path root_ = tempRoot_.path();
    uint32_t card_ = 0;
    uint8_t* window_ = nullptr;
    std::unique_ptr<BootLoader> loader_;
    std::vector<std::string> log_;
    std::optional<testsupport::ClockScope<api_test::CardClock>> clock_;  // time on the card's rounds
};

TEST_F(CardBootTest, DirectLoaderCases) {
    uint8_t window[256] = {};
    struct Case {
        const char* what;
        SbfWriter file;
        bool verify;
        int32_t result;
    };
    std::string oneOff(kSbfHeaderText);
    oneOff.back() = 'h';
    // The calls below allow 8 data bytes per record and a 256-byte window: 9 bytes are one too
    // many, and 5 bytes from 0xFC end at 0x101, one past the window. Both give 3.
    const Case cases[] = {
        {"loads", SbfWriter().header().data(0x10, {1, 2, 3}).record(7, 0, {9}).end(), true, 0},
        {"first record a data record", SbfWriter().data(0x10, {1}).end(), true, 4},
        {"header text differs in one character", SbfWriter().header(oneOff).end(), true, 4},
        {"wrong checksum with verification", SbfWriter().header().data(0x10, {1}, 1).end(), true, 5},
        {"wrong checksum without verification", SbfWriter().header().data(0x10, {1}, 1).end(), false, 0},
        {"longer than allowed", SbfWriter().header().data(0x10, Bytes(9, 1)).end(), true, 3},
        {"outside the window", SbfWriter().header().data(0xFC, {1, 2, 3, 4, 5}).end(), true, 3},
        {"no end record", SbfWriter().header().data(0x10, {1}), true, 2},
    };
    for (const Case& c : cases) {
        c.file.save(file("X.SBF"));
        EXPECT_EQ(c.result, loadDirect(file("X.SBF"), window, sizeof window, 0, 0, 8, c.verify)) << c.what;
    }
    // The first case put 3 at 0x10 + 2. The refused record of nine ones covers the same address,
    // so this also shows that it was not copied in.
    EXPECT_EQ(3, window[0x12]) << "the data record landed at its address";
    EXPECT_EQ(1, loadDirect(file("none.SBF"), window, sizeof window, 0, 0, 8, true));
    SbfWriter().header().data(0xF602, {0xAB}).end().save(file("P.SBF"));
    EXPECT_EQ(0, loadDirect(file("P.SBF"), window, sizeof window, 0xF600, 0x20, 8, true));
    EXPECT_EQ(0xAB, window[0x22]) << "placed: base subtracted, offset added";
}

TEST_F(CardBootTest, BootsTheCardAndStartsTheProgram) {
    openCard();
    ASSERT_TRUE(boot(SbfWriter().header().data(0x20000, {1, 2, 3}).data(0x20003, {4}).start(0x20000).end()))
        << (loader_ ? loader_->errorText() : "");
    EXPECT_EQ(0, loader_->errorCode());
    EXPECT_TRUE(logged("BOOTLOADER V2.2"));
    EXPECT_TRUE(logged("Program started at address 20000"));
    EXPECT_EQ(0xB0, load8(window_ + 0x100)) << "the boot file at its own address";
    // 288 is 0x120. The record's own address 0xF600 lies outside the 0x800-byte window, so the
    // loader moves it, clear of the boot file's two bytes at 0x100.
    EXPECT_EQ(0x10, load8(window_ + 288)) << "the load file placed for board 1";
    // The started firmware serves its channels again.
    EXPECT_EQ(0, VCardWaitForMemValue(card_, 0x10 + 8, 1, 1, 2000));
}

TEST_F(CardBootTest, SystemFileWithoutStartRecordBootsWithAWarning) {
    openCard();
    ASSERT_TRUE(boot(SbfWriter().header().data(0x20000, {1, 2}).end()));
    // The boot returned true with error code 3 set, so the code alone does not tell a warning from
    // a failure; the return value does.
    EXPECT_EQ(3, loader_->errorCode());
    EXPECT_EQ("Warning: no start address given in file '" + file("S.SBF").string() + "'", loader_->errorText());
    EXPECT_FALSE(logged("Program started"));
}

TEST_F(CardBootTest, LongestRecordLoadsAndOneByteMoreFails) {
    openCard();
    ASSERT_TRUE(boot(SbfWriter().header().data(0x20000, Bytes(2000, 7)).start(0x20000).end())) << loader_->errorText();
    ASSERT_FALSE(boot(SbfWriter().header().data(0x20000, Bytes(2001, 7)).start(0x20000).end()));
    EXPECT_EQ(22, loader_->errorCode());
    EXPECT_EQ("Error: data record too long (2001>2000) in System File '" + file("S.SBF").string() + "'",
              loader_->errorText());
}

TEST_F(CardBootTest, RefusalsBeforeTheCardRuns) {
    openCard();
    ASSERT_FALSE(boot(SbfWriter().data(0x20000, {1}).end()));
    EXPECT_EQ(20, loader_->errorCode()) << "a system file without header";
    // The only data byte is at 0x20000, so this start address points just past it. The boot fails
    // with the same code that a missing start record gives as a warning.
    ASSERT_FALSE(boot(SbfWriter().header().data(0x20000, {1}).start(0x20001).end()));
    EXPECT_EQ(3, loader_->errorCode()) << loader_->errorText();
    // The window is checked before the board type: type 3 gives 16 without a window and 18 once
    // one is set.
    BootSettings none;
    none.boardType = 3;
    BootLoader unsupported(none, [](std::string_view) {});
    EXPECT_FALSE(unsupported.boot());
    EXPECT_EQ(16, unsupported.errorCode()) << "no window";
    none.window = window_;
    none.windowSize = 0x800;
    BootLoader wp7(none, [](std::string_view) {});
    EXPECT_FALSE(wp7.boot());
    EXPECT_EQ(18, wp7.errorCode());
    EXPECT_EQ("Unsupported board type KAVO-WP7", wp7.errorText());
}

}  // namespace
