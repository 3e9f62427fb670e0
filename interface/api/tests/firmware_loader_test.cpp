// The firmware loader and its flash and load engine against the box's system-mode monitor:
// a fixture package loaded, the second run finding it already loaded (load logs against
// goldens), CRC refusal before anything is written, busy and NAK answers, the load-point list
// limits, a flagged application reloaded, group flashing and the application list.
#include "firmware/firmware_loader.h"
#include "firmware/load_engine.h"
#include "firmware/load_log.h"
#include "firmware/sysmode_link.h"
#include "firmware/sysmode_timing.h"
#include "firmware_fixture.h"

#include <algorithm>
#include <functional>
#include <memory>

namespace {

using namespace firmware_test;
namespace fw = kavolib::firmware;

// Each test writes a package into a temporary folder, runs the loader on it against an in-process
// box, and judges the run by the returned code, the load log, the messages the link recorded and
// what the box's monitor holds afterwards. Box and folder live for the whole test, so a second
// load() meets what the first one left behind.
class FirmwareLoaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        files_.directory = dir_;
        // Only the path is set here. Unless a test writes this file, the load runs without a
        // device file and takes its mode from the argument.
        files_.deviceFile = dir_ / "KAVO1.ini";
        files_.loadConfiguration = "kavo1.cnf";
    }

    // Two applications (one started), a load-point block of two members.
    void writeFixturePackage() { firmware_test::writeFixturePackage(dir_); }
    // The loader's pauses run on the manual clock, which moves only while the pump thread lives,
    // so the pump has to start before runLoad and outlast it.
    kavolib::IfhError load(int32_t mode = 3, uint16_t board = 8) {
        PumpedClock::Pumping pumping(clock_.clock());
        return fw::runLoad(board, &link_, files_, mode);
    }
    std::string log() const { return readFile(dir_ / "KAVOLOAD.LOG"); }

    testsupport::TempFolder folder_{"fw-loader"};
    // Initialised from folder_, so it must stay declared after it; link_ depends on box_ in the
    // same way.
    const fs::path dir_ = folder_.path();
    fw::LoadFiles files_;
    std::unique_ptr<BoxLink> box_ = std::make_unique<BoxLink>();
    BoxLink& link_ = *box_;
    PumpedClock clock_;
};

// The second run uses the same box with its monitor untouched, which is what lets the loader find
// everything in place.
TEST_F(FirmwareLoaderTest, LoadsThePackageAndTheSecondRunFindsItLoaded) {
    writeFixturePackage();
    ASSERT_EQ(0, load());
    EXPECT_EQ(readFile(kGoldens / "first_load.log"), log());
    vci::CommandMonitor& m = link_.monitor();
    ASSERT_EQ(3u, m.applications().size());  // KERNEL, DIAG and the load-point list
    // The monitor knows applications by names padded with spaces to eight characters. The tag
    // follows the START flag of the package line, which KERNEL has and DIAG does not.
    EXPECT_TRUE(m.application("KERNEL  ")->tagged);
    EXPECT_FALSE(m.application("DIAG    ")->tagged);
    // LP2 has no application entry of its own, so its bytes are checked at its load address.
    EXPECT_EQ(PackageWriter::pattern(121, 4), m.read(0x42000, 121));
    EXPECT_EQ(1u, m.started());

    // Drops the first run's messages so that the count of 0x01 below covers the second run alone.
    link_.written.clear();
    ASSERT_EQ(0, load());
    EXPECT_EQ(readFile(kGoldens / "second_load.log"), log());
    EXPECT_EQ(0u, link_.count(0x01)) << "nothing written again";
    // The monitor's counter runs on across loads: one start from each run, so KERNEL is started
    // again even when nothing is written.
    EXPECT_EQ(2u, m.started());
}

TEST_F(FirmwareLoaderTest, AConfigurationThatCannotBeReadIsRefusedBeforeTheInterfaceIsTouched) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> damage;
        const char* logLine;
    };
    // The CRC case overwrites the first byte of diag.bin, 0x02 in the pattern, with 0x55 while its
    // line keeps the old CRC. The syntax case appends a line with two fields where the writer's
    // lines have nine.
    const std::vector<Case> cases = {
        {"a file whose CRC does not match",
         [](const fs::path& dir) { std::fstream(dir / "diag.bin", std::ios::in | std::ios::out | std::ios::binary).put('\x55'); },
         "Error: CRC-checksum of binary-file"},
        {"a syntax error in the last line",
         [](const fs::path& dir) { std::ofstream(dir / "kavo1.cnf", std::ios::app) << "extra.bin EXTRA\n"; },
         "Error at parsing LOAD configuration-file \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Writing the package anew undoes the damage of the previous case, so each case fails for
        // its own reason.
        writeFixturePackage();
        c.damage(dir_);
        link_.written.clear();
        EXPECT_EQ(kavolib::IfhError(37), load());
        // The link records messages passed to write(); control calls do not appear in this list.
        EXPECT_TRUE(link_.written.empty());
        EXPECT_NE(std::string::npos, log().find(c.logLine)) << log();
    }
}

TEST_F(FirmwareLoaderTest, FailuresOfTheLinkEndTheRunWithTheirCodeAndLogLine) {
    struct Case {
        const char* name;
        uint16_t board;
        std::function<void(BoxLink&)> fault;
        kavolib::IfhError result;
        const char* logLine;
    };
    // The same fault gives 37 on board 8 and 4 on board 12, so the refusal and the NAK are run on
    // both. With silent set, control() still grants system mode, and the run therefore fails only
    // at a message that waits for its answer.
    const std::vector<Case> cases = {
        {"system mode refused", 8, [](BoxLink& l) { l.refuseSystemMode = true; }, 37,
         "\nError at SetKAVOSysMode: KAVOTIMEOUT\n"},
        {"system mode refused on TCP", 12, [](BoxLink& l) { l.refuseSystemMode = true; }, 4,
         "\nError at SetKAVOSysMode: KAVOTIMEOUT\n"},
        {"write NAK", 8, [](BoxLink& l) { l.box.onSystemTelegram(vci::kSystemModeRequest), l.monitor().answerOnce(0x01, 5); },
         37, "Error at download of file kernel.bin\nError: NAK\n"},
        {"write NAK on TCP", 12, [](BoxLink& l) { l.box.onSystemTelegram(vci::kSystemModeRequest), l.monitor().answerOnce(0x01, 5); },
         4, "Error at download of file kernel.bin\nError: NAK\n"},
        {"list never ready", 8,
         [](BoxLink& l) { l.box.onSystemTelegram(vci::kSystemModeRequest), l.monitor().busy(0x05, fw::timing::kMaxBusyAnswers); },
         37, "Can't get application list: UDRIXBUSY\n"},
        {"no answers", 8, [](BoxLink& l) { l.silent = true; }, 37,
         "Error at CalculateApplicationChecksum: KAVOTIMEOUT\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new box for each case keeps armed answers and refusals from leaking into the next;
        // load() is bound to the fixture's box, hence the direct runLoad below.
        BoxLink fresh;
        writeFixturePackage();
        c.fault(fresh);
        {
            PumpedClock::Pumping pumping(clock_.clock());
            EXPECT_EQ(c.result, fw::runLoad(c.board, &fresh, files_, 3));
        }
        EXPECT_NE(std::string::npos, log().find(c.logLine)) << log();
    }
}

TEST_F(FirmwareLoaderTest, ABusyApplicationListIsAskedAgain) {
    writeFixturePackage();
    link_.box.onSystemTelegram(vci::kSystemModeRequest);
    link_.monitor().busy(0x05, 3);
    ASSERT_EQ(0, load());
    // Three busy answers and the one that delivers the list.
    EXPECT_EQ(4u, link_.count(0x05));
}

TEST_F(FirmwareLoaderTest, BoardTypesThatCannotBeLoaded) {
    writeFixturePackage();
    // Board 6 goes first, while no earlier run can have left a log in the folder.
    EXPECT_EQ(kavolib::IfhError(36), load(3, 6));
    EXPECT_FALSE(fs::exists(dir_ / "KAVOLOAD.LOG")) << "refused before the log is opened";
    // A card board type with no card driver fails the version check.
    EXPECT_EQ(kavolib::IfhError(37), load(3, 0));
    EXPECT_TRUE(link_.written.empty());
}

TEST_F(FirmwareLoaderTest, AFlaggedApplicationIsClearedAndLoadedAgain) {
    writeFixturePackage();
    ASSERT_EQ(0, load());
    link_.monitor().application("DIAG    ")->flagged = true;
    link_.written.clear();
    ASSERT_EQ(0, load());
    const std::string text = log();
    EXPECT_NE(std::string::npos, text.find("Application CRCs do not match 3\n"));
    EXPECT_NE(std::string::npos, text.find("Warning: CRC-checksum in application-managementlist for DIAG     \n"
                                           "         is different from the actually calculated checksum.\n"));
    EXPECT_NE(std::string::npos, text.find("KERNEL   already loaded\n"));
    // Byte 1 is the command code, 0x08, followed by the name padded to eight characters. The whole
    // message is compared, so exactly one clear for DIAG must have gone out.
    const Bytes clearDiag{0xFF, 0x08, 'D', 'I', 'A', 'G', ' ', ' ', ' ', ' '};
    EXPECT_EQ(1, std::count(link_.written.begin(), link_.written.end(), clearDiag));
    EXPECT_FALSE(link_.monitor().application("DIAG    ")->flagged);
}

TEST_F(FirmwareLoaderTest, TheLoadPointListHoldsTwentyMembersWithinTheReservedSpace) {
    struct Case {
        size_t members;
        uint32_t codeLength;
        bool ok;
    };
    // Twenty members need 680 bytes. The second case has ample room, 4096 bytes, and fails on the
    // member count; the third has an allowed count and falls one byte short.
    for (const Case& c : {Case{20, 680, true}, Case{21, 0x1000, false}, Case{20, 679, false}}) {
        SCOPED_TRACE(std::to_string(c.members) + " members in " + std::to_string(c.codeLength));
        PackageWriter p(dir_);
        p.blockStart(0x40000, c.codeLength);
        for (size_t i = 0; i < c.members; ++i)
            p.application("lp" + std::to_string(i) + ".bin", "LP" + std::to_string(i), false,
                          0x50000 + uint32_t(i) * 0x100, 16, uint8_t(i));
        p.blockEnd();
        p.write("lp.cnf");
        fw::LoadConfiguration config;
        std::string text;
        // Reading succeeds in all three cases, because the limits are enforced when the list is
        // built.
        ASSERT_EQ(0, fw::readLoadConfiguration(dir_ / "lp.cnf", dir_, config, text)) << text;
        fw::LoadLog log;
        fw::SysModeLink link(log);
        fw::LoadEngine engine(link, log, fw::EngineParameters{});
        EXPECT_EQ(c.ok, engine.buildLoadPointList(config));
        EXPECT_EQ(c.ok ? 0 : 3, engine.error());
        if (c.ok) {
            // The finished list is appended as the last entry, with its own length and CRC.
            EXPECT_EQ(fw::EntryKind::loadPointList, config.entries.back().kind);
            EXPECT_EQ(680u, config.entries.back().length);
            EXPECT_EQ(fw::crc16(config.entries.back().data.data(), 680), config.entries.back().crc);
        }
    }
}

// A system-mode image with its header: checksum of bytes 2.. at 0, length at 8.
Bytes sysmodeImage(size_t size, uint8_t seed) {
    // The length has to be stored before the checksum is taken, since bytes 8 to 11 lie within the
    // summed range. Both are low byte first: 1100 is 0x44C, stored as 4C 04 00 00. Only two length
    // bytes are filled, so size must stay between 12 and 65535.
    Bytes b = PackageWriter::pattern(size, seed);
    b[8] = uint8_t(size), b[9] = uint8_t(size >> 8), b[10] = b[11] = 0;
    const uint16_t crc = fw::crc16(b.data() + 2, size - 2);
    b[0] = uint8_t(crc), b[1] = uint8_t(crc >> 8);
    return b;
}

TEST_F(FirmwareLoaderTest, FlashingProgramsTheImagesAndOnlyTheGroupThatDiffers) {
    PackageWriter p(dir_);
    p.file("main.bin", "!MAIN", false, 0xC02000, sysmodeImage(1100, 1));
    p.file("backup.bin", "!BACKUP", false, 0x100000, sysmodeImage(1100, 1));
    p.application("appa.bin", "APPA", true, 0x200000, 700, 2);
    p.application("q1.bin", "?Q1", false, 0x300000, 100, 3);
    p.application("q2.bin", "?Q2", false, 0x300100, 100, 4);
    p.write("kavo1.cnf");
    p.write("flshusb.cnf");
    std::ofstream(files_.deviceFile) << "[FIRMWARE]\nLoadMode=6\n";

    ASSERT_EQ(0, load(3)) << log();  // the device file's mode wins: flash only
    // Flashing does not use the 0x01 write; its blocks go out as command 0x20, counted at the end
    // of this test.
    EXPECT_EQ(0u, link_.count(0x01));
    std::string text = log();
    EXPECT_NE(std::string::npos, text.find("Main sysmode image corrupt!\nFlash programming required.\n"));
    EXPECT_EQ(sysmodeImage(1100, 1), link_.monitor().read(0xC02000, 1100));
    EXPECT_EQ(1u, link_.monitor().resets());

    // One '?' member changes: its group goes again, the others are skipped.
    link_.monitor().write(0x300100, Bytes{0});
    link_.written.clear();
    ASSERT_EQ(0, load(6)) << log();
    text = log();
    EXPECT_NE(std::string::npos, text.find("Main sysmode image ok.\nBackup sysmode image ok.\n"));
    EXPECT_NE(std::string::npos, text.find("Skipping File: appa.bin! Already flashed!\n"));
    // q1.bin is unchanged on the box but shares the '?' group with q2.bin, so it must not be
    // skipped.
    EXPECT_EQ(std::string::npos, text.find("Skipping File: q1.bin"));
    EXPECT_NE(std::string::npos, text.find("OK: @APPLIST already flashed !\n"));
    // The pattern with seed 4 begins with 4, and that byte was set to 0 above, so a match proves
    // q2.bin was programmed again.
    EXPECT_EQ(PackageWriter::pattern(100, 4), link_.monitor().read(0x300100, 100));
    EXPECT_EQ(2u, link_.count(0x20)) << "q1 and q2 in one block each, nothing else";
}

TEST_F(FirmwareLoaderTest, AFlashFailureNamesItsCause) {
    PackageWriter p(dir_);
    p.file("main.bin", "!MAIN", false, 0xC02000, sysmodeImage(1100, 1));
    p.file("backup.bin", "!BACKUP", false, 0x100000, sysmodeImage(1100, 1));
    p.write("kavo1.cnf");
    p.write("flshusb.cnf");
    link_.box.onSystemTelegram(vci::kSystemModeRequest);
    link_.monitor().flashResult(2);
    // No device file is written in this test, so mode 6 comes from the argument. The failure is
    // reported for backup.bin although main.bin stands first in the configuration.
    EXPECT_EQ(kavolib::IfhError(37), load(6));
    EXPECT_NE(std::string::npos,
              log().find("Error at programming file backup.bin\nError: no flash at programming "
                         "address (about address 100000)\nError while flashing File: backup.bin! "
                         "Already flashed!\n"))
        << log();
}

}  // namespace
