// KavoLoad end to end on simulated PC cards: the export, the local loader with its load log,
// the card driver library, and the card's system-mode monitor behind the window. A card
// already in its firmware is not booted and the second load finds everything on it; the ISA
// board is set up through its ports; a card that does not answer is booted first.
#include <fstream>

#include "card_fixture.h"
#include "cardsim/card_program.h"
#include "cardsim/window_command_monitor.h"
#include "firmware_fixture.h"
#include "mirrow/mirrow.h"
#include "sbf_writer.h"

namespace {

namespace fs = std::filesystem;
using api_test::CardSpec;

// A card with a 16 KiB window.
CardSpec bigCard(int32_t board, uint16_t type, const std::string& keys = "") {
    CardSpec card;
    card.board = board;
    card.type = type;
    card.memSize = 0x4000;
    card.cardKeys = keys;
    return card;
}

class FirmwareCardLoadTest : public api_test::CardTest {
  protected:
    void SetUp() override {
        CardTest::SetUp();
        cardsim::setSystemModeMonitor(cardsim::windowCommandMonitors([this](cardsim::WindowCommandMonitor& m) { monitor_ = &m; }));
    }
    void TearDown() override {
        if (held_) VCardCloseDevice(held_);
        CardTest::TearDown();
        cardsim::setSystemModeMonitor(cardsim::windowCommandMonitors());
    }

    fs::path firmwareDir() { return root_ / "fw"; }
    // The fixture package and the card's device file "KCARD1.ini".
    void writePackage(const std::string& keys = "") {
        firmware_test::writeFixturePackage(firmwareDir());
        std::ofstream(firmwareDir() / "KCARD1.ini") << "[FIRMWARE]\nLoadConfig=kavo1.cnf\n" << keys;
    }
    // The package with the boot loader's three files.
    void writeBootablePackage() {
        writePackage("BootFile=boot.sbf\nLoadFile=load.sbf\nSystemFile=system.sbf\n");
        api_test::SbfWriter().header().data(0x400, firmware_test::PackageWriter::pattern(16, 1)).end().save(firmwareDir() / "boot.sbf");
        api_test::SbfWriter().header().data(0xF600, firmware_test::PackageWriter::pattern(16, 2)).end().save(firmwareDir() / "load.sbf");
        api_test::SbfWriter()
            .header()
            .data(0x20000, firmware_test::PackageWriter::pattern(32, 3))
            .start(0x1000)
            .end()
            .save(firmwareDir() / "system.sbf");
    }
    std::string log() { return testsupport::readFile(firmwareDir() / "KAVOLOAD.LOG"); }
    bool logs(const std::string& text) { return log().find(text) != std::string::npos; }
    // Keeps the card open beside the loader, so that its monitor outlives a load.
    void holdCard() { ASSERT_EQ(0, VCardOpenDevice("KAVOcard1", &held_)); }
    TDevInfo& device() { return *kavolib::apiState().contexts[static_cast<size_t>(h_)].deviceInfo; }

    std::atomic<cardsim::WindowCommandMonitor*> monitor_{nullptr};
    uint32_t held_ = 0;  // a handle the test keeps on the card
};

TEST_F(FirmwareCardLoadTest, LoadsThePackageAndTheSecondRunFindsItLoaded) {
    bindCard(bigCard(4, 0x200));
    holdCard();
    writePackage();
    ASSERT_EQ(0, KavoLoad(h_, 3)) << log();
    EXPECT_FALSE(logs("BOOTLOADER")) << "a card that answers in system mode is not booted";
    EXPECT_TRUE(logs("\nKAVOLOADER V4.00\n"));
    ASSERT_NE(nullptr, monitor_.load());
    vci::CommandMonitor& m = monitor_.load()->commands();
    EXPECT_EQ(3u, m.applications().size());
    EXPECT_TRUE(m.application("KERNEL  ")->tagged);
    EXPECT_EQ(firmware_test::PackageWriter::pattern(121, 4), m.read(0x42000, 121));

    ASSERT_EQ(0, KavoLoad(h_, 3)) << log();
    EXPECT_TRUE(logs("Already loaded!\nInitDPRAM...\nload_applist...\nExitDPRAM...\nCallSelectedApplications...\n"
                     "SysmodeEnd...\nFinished...\n"))
        << log();
    EXPECT_EQ(2u, m.started());

    int16_t state = 0;
    ASSERT_EQ(0, KavoCheckLoad(h_, &state));
    EXPECT_EQ(1, state) << "a local card always asks for a load";
}

TEST_F(FirmwareCardLoadTest, TheAdministrationListIsWrittenAnewAndAFullOneFailsTheLoad) {
    bindCard(bigCard(4, 0x200));
    holdCard();
    writePackage("DpramConfig=dpram.cnf\n");
    const auto writeChannels = [&](int count) {
        std::ofstream out(firmwareDir() / "dpram.cnf");
        for (int i = 1; i <= count; ++i) out << "CH" << i << " " << i << " 100 102 104 40 144 40\n";
    };
    writeChannels(17);
    EXPECT_EQ(37 + 9, KavoLoad(h_, 3));
    EXPECT_TRUE(logs("Error at filling DPRAM-managementlist\n")) << log();
    writeChannels(3);  // what the board's list area holds
    EXPECT_EQ(0, KavoLoad(h_, 3)) << log();
    EXPECT_TRUE(logs("load_applist...\nExitDPRAM...\n")) << log();
}

TEST_F(FirmwareCardLoadTest, AWp7IsSetUpThroughItsPortsOnResume) {
    bindCard(bigCard(3, 0x120, "Port=0x300\nIrq=5\n"));
    holdCard();
    device().ioPortBase = 0x300;
    device().irq = 5;
    writePackage();
    ASSERT_EQ(0, KavoLoad(h_, 13)) << log();
    EXPECT_TRUE(logs("\nKAVOLOADER V4.00\n"));
    EXPECT_EQ(3u, monitor_.load()->commands().applications().size());
}

TEST_F(FirmwareCardLoadTest, AnIsaBoardThatDoesNotIdentifyItselfIsNotSetUp) {
    // The device says WP7; the card at its ports answers as another board.
    bindCard(bigCard(4, 0x120, "Port=0x300\nIrq=5\n"));
    device().ioPortBase = 0x300;
    device().irq = 5;
    writePackage();
    EXPECT_EQ(46 + 9, KavoLoad(h_, 13));
}

// Board 1 starts its telegram firmware and is then asked into system mode; board 0 is
// started into system mode and reports ready in its window.
struct BootedBoard {
    int32_t board;
    uint16_t type;
    uint32_t memSize;
};

class FirmwareCardBootTest : public FirmwareCardLoadTest, public ::testing::WithParamInterface<BootedBoard> {};

TEST_P(FirmwareCardBootTest, ACardThatDoesNotAnswerIsBooted) {
    CardSpec card;
    card.board = GetParam().board;
    card.type = GetParam().type;
    card.memSize = GetParam().memSize;
    bindCard(card);
    writeBootablePackage();
    // A halted card shows no state at all.
    holdCard();
    ASSERT_EQ(0, VCardControlDevice(held_, MIRROW_CONTROL_HALT));
    ASSERT_EQ(0, KavoLoad(h_, 3)) << log();
    EXPECT_TRUE(logs("BOOTLOADER V2.2\n"));
    EXPECT_TRUE(logs("Program started at address 1000\n"));
    EXPECT_TRUE(logs("\nKAVOLOADER V4.00\n"));
    EXPECT_EQ(3u, monitor_.load()->commands().applications().size());
    if (GetParam().board == 0) {
        EXPECT_TRUE(logs("Trying old Sysmode\n")) << "board 0 falls back to the old protocol first";
        EXPECT_TRUE(logs("Initializing KAVO\n-> ready\n"));
    }
}

INSTANTIATE_TEST_SUITE_P(Boards, FirmwareCardBootTest,
                         ::testing::Values(BootedBoard{1, 0x101, 0x800}, BootedBoard{0, 0x203, 0x1000}),
                         [](const auto& info) { return "Board" + std::to_string(info.param.board); });

// An open that finds the card through a suspend and resume has the card loaded again (mode
// 10: booted at once, without asking it into system mode first), which clears the resume
// flag, and then opens; a load that fails is the open's answer.
TEST_F(FirmwareCardLoadTest, AnOpenAfterAResumeLoadsTheCardAndOpensAgain) {
    CardSpec card;
    card.cardKeys = "Resumed=1\n";
    bindCard(card, "TestForResume=1\n");
    kavolib::KavoContext& context = kavolib::apiState().contexts[static_cast<size_t>(h_)];
    holdCard();
    writeBootablePackage();
    context.resumed = 1;
    ASSERT_EQ(0, KavoOpen(h_)) << log();
    EXPECT_EQ(0, context.resumed) << "the card's reload cleared it";
    EXPECT_TRUE(logs("BOOTLOADER V2.2\n")) << log();
    EXPECT_EQ(3u, monitor_.load()->commands().applications().size());
    EXPECT_EQ(0, KavoGetError(h_)) << "no resume reported any more";

    context.resumed = 1;
    fs::remove(firmwareDir() / "kavo1.cnf");
    EXPECT_EQ(37 + 9, KavoOpen(h_)) << log();
}

}  // namespace

