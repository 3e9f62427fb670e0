// The older Varnel calibrator on the communicator's data link: the probe of a blank module, the
// identifier's end of program memory, the RAM window's registers, the image written and read
// back through it, the header records' conditions, and the order of the load (the download
// marker, the restart).
#include "calibrate_varnel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hdd_fixture.h"
#include "testsupport/install_root.h"
#include "tvlfake/scripted_tvl.h"
#include "win/ini_file.h"

namespace download::test {
namespace {

using tvlfake::ScriptedTvl;

// Opens the calibrator's protected state to the tests: a case can start from a chosen probe result
// or from ready-made records and blocks, without first reading a module or a calibration file.
class TestVarnel final : public CCalibrateVarnel {
  public:
    using CCalibrateVarnel::CCalibrateVarnel;
    // Stands in for the probe's outcome; the tests use variant 0 for a blank module, 1 for a
    // programmed one and 2 for an unfinished download.
    void SetState(uint32_t variant, uint32_t idWord) {
        ecmVariant_ = variant;
        ecmIdWord_ = idWord;
    }
    // Takes both lists by value and moves them in, replacing whatever an earlier row left there.
    void SetData(std::vector<std::string> records, std::vector<CalibrationBlock> blocks) {
        headerRecords_ = std::move(records);
        blocks_ = std::move(blocks);
    }
};

// The library's numbers of the window's commands (65 and 81) and of the restart (66).
constexpr int32_t kVarnelLibraryOpenWindow = 14;
constexpr int32_t kVarnelLibraryCommitWindow = 19;
constexpr int32_t kVarnelLibraryRestart = 5;
// Base and size are in bytes, while the window's length register counts words, so a full window is
// 0x100 / 2 = 0x80 words.
constexpr uint32_t kVarnelBufferBase = 0x1000;
constexpr uint16_t kVarnelBufferSize = 0x100;

// The module's window on the memory double: command 65 fills the RAM buffer from the
// destination, command 81 copies it back; `corruptCommits` commits land with their first byte
// wrong. The restart (command 66) clears the busy bit of the status byte at `statusAddress`,
// unless the module is `stuck`.
struct VarnelWindow {
    // The hook captures this object's address, so the window has to stay where it was built for as
    // long as the hook is set.
    explicit VarnelWindow(MemoryWnxApi& memory) : memory_(memory) {
        memory_.onCommand = [this](int32_t command) { take(command); };
    }
    // The memory double belongs to the fixture's base class and outlives this member; without the
    // reset its hook would point at a destroyed window.
    ~VarnelWindow() { memory_.onCommand = nullptr; }

    // Reads the three registers anew at each command, so a command acts on what the calibrator
    // wrote last, and a register written after its command has no effect on it.
    void take(int32_t command) {
        // Registers hold two bytes, low byte first: {0x00, 0x81} reads as 0x8100.
        const auto wordAt = [&](uint32_t name) {
            const std::vector<uint8_t> bytes = memory_.name(name, 2);
            return uint32_t(bytes[0] | bytes[1] << 8);
        };
        const uint32_t buffer = wordAt(0x404E), destination = wordAt(0x404C);
        // The length register counts words: 0x40 stands for 0x80 bytes.
        const size_t size = 2 * wordAt(0x4050);
        // Filling the buffer first lets a short write keep its surroundings: bytes the calibrator
        // doesn't touch go back unchanged at the commit.
        if (command == kVarnelLibraryOpenWindow)
            memory_.set(buffer, memory_.get(destination, size));
        if (command == kVarnelLibraryCommitWindow) {
            std::vector<uint8_t> bytes = memory_.get(buffer, size);
            // The counter drops by one per spoiled commit, so once it reaches zero a rewrite of
            // the same piece lands correctly.
            if (corruptCommits > 0 && !bytes.empty()) {
                --corruptCommits;
                // An exclusive or with a non-zero value changes the byte whatever it was. The
                // buffer itself keeps the right data, so the error shows only when the destination
                // is read back.
                bytes[0] ^= 0x5A;
            }
            memory_.set(destination, bytes);
        }
        // A stuck module still receives the command but leaves its status byte as it was, which
        // the calibrator sees as a restart that has not ended.
        if (command == kVarnelLibraryRestart && !stuck) memory_.set(statusAddress, {0});
    }

    int32_t corruptCommits = 0;
    // Must be set before a restart command arrives; startModule points it at the address of
    // parameter 27.
    uint32_t statusAddress = 0;
    bool stuck = false;

  private:
    MemoryWnxApi& memory_;
};

// Where the memory double keeps a parameter read by name or through a name's address.
uint32_t varnelParameterAddress(uint16_t id) {
    // The row is used without a check, so the id has to be one that the parameter table knows.
    const EcmParameter* row = FindEcmParameter(id);
    const uint32_t at = MemoryWnxApi::nameAddress(row->address);
    // In pointer mode the value lies at the name's address plus the row's offset; for the other
    // modes the name's address is the place itself.
    return row->mode == kEcmAddressPointer32 ? at + uint32_t(row->offset) : at;
}

// Gives the module's byte order, low byte first: 0x7009 becomes {0x09, 0x70}.
std::vector<uint8_t> varnelWord(uint32_t value) {
    return {uint8_t(value), uint8_t(value >> 8)};
}

// The bytes run 1, 8, 15 and so on, modulo 256. As 7 is odd, 256 neighbouring bytes are all
// different, so data shifted by a few bytes inside a window fails the comparison.
CalibrationBlock varnelImage(size_t length) {
    CalibrationBlock block{1, 0x8000, std::vector<uint8_t>(length)};
    for (size_t i = 0; i < length; ++i) block.data[i] = uint8_t(i * 7 + 1);
    return block;
}

// Joins the calibrator, the memory double and the window's hook. The usual order is startModule,
// then verify, then clearing the recorded commands, so that a test counts just the work it asks
// for.
class DownloadVarnel : public ModuleMemoryFixture<TestVarnel> {
  protected:
    // A Varnel module on J1708 whose window lies at kVarnelBufferBase; `blank` holds the probe
    // words of a module without a program.
    void startModule(bool blank, const char* identifier = "EC") {
        start(kProtocolJ1708, 1);
        // Zero here permits the probe of program memory; the probe test writes 1 to forbid it.
        module.setName(0x6000, {0, 0});
        module.setName(0x2000, {0});
        // The same base and size are stored under two pairs of names, so the expected addresses
        // hold whichever pair the calibrator reads.
        module.setName(0x4052, varnelWord(kVarnelBufferBase));
        module.setName(0x4054, varnelWord(kVarnelBufferSize));
        module.setName(0x411C, varnelWord(kVarnelBufferBase));
        module.setName(0x411E, varnelWord(kVarnelBufferSize));
        module.setName(0, {'V', 'A'});
        // The software identifier: a pointer at 0x7BFE, 9 bytes past it.
        module.set(0x7BFE, varnelWord(0x7009));
        // The stored pointer is 0x7009, and 0x7009 - 9 = 0x7000 is where the two identifier
        // characters go.
        module.set(0x7000, {uint8_t(identifier[0]), uint8_t(identifier[1])});
        // 0xFFFF is the marker of a finished download; 0xC34B in its place means that one was
        // begun and not completed.
        module.set(varnelParameterAddress(26), varnelWord(0xFFFF));
        module.set(varnelParameterAddress(27), {0});
        // The restart has to clear the very byte that the calibrator polls, so both use the
        // address of parameter 27.
        window.statusAddress = varnelParameterAddress(27);
        // Eight probe words lie 0x200 apart, from 0x8000 to 0x8E00. A blank module holds 0, 3, 6
        // up to 21 there, a programmed one holds zeros.
        for (uint32_t k = 0; k < 8; ++k)
            module.set(0x8000 + 0x200 * k, varnelWord(blank ? 3 * k : 0));
        // The probe word 0 is 0 on both; a programmed module differs at k = 1.
    }
    // The words written by name to `name`, in order.
    std::vector<uint32_t> writesToName(uint32_t name) const {
        std::vector<uint32_t> words;
        // The space at the end closes the number, so that a search for name 16460 does not also
        // match a longer number beginning with the same digits.
        const std::string key = "name=" + std::to_string(name) + " ";
        for (const auto& call : wnx.calls())
            if (call.name == "wnxWrite" && call.args.find("type=1") != std::string::npos &&
                call.args.find(key) != std::string::npos && call.data.size() == 2)
                words.push_back(uint32_t(call.data[0] | call.data[1] << 8));
        return words;
    }
    // The length handed over comes from the data itself, so the two cannot disagree. The result is
    // the count of bytes written, or 0 when the call failed.
    uint32_t runWindow(uint32_t mode, uint32_t address, const std::vector<uint8_t>& data) {
        uint32_t written = 0;
        onClock([&] {
            written = calibrator->WriteThroughWindow(mode, {address, uint32_t(data.size())}, data);
        });
        return written;
    }
    // Sets the end of program memory as the identifier check does.
    void verify() {
        // Starting at -1 keeps a check that never ran from passing as success. The assertion below
        // leaves only this helper; the calling test goes on after a failure.
        int32_t result = -1;
        onClock([&] { result = calibrator->VerifyCorrectEcm(); });
        ASSERT_EQ(result, 0);
    }
    // Counts since the list was last cleared, so a test that skips the clearing also counts the
    // commands of its preparation.
    size_t commandCount(int32_t command) const {
        return size_t(std::count(module.commands.begin(), module.commands.end(), command));
    }

    testsupport::TempRoot root{"varnel"};
    VarnelWindow window{module};
};

TEST_F(DownloadVarnel, OnlyAJ1708LinkTakesTheFamilysLinkValues) {
    // The values are set beforehand so that a constructor which overwrote them on J1939 would show
    // up in the comparisons below.
    CCalibrationSettings each;
    each.SetDataLinkProtocol(kProtocolJ1939);
    each.SetFamilyOption1(77);
    each.SetFamilyOption2(7);
    each.SetWriteMode(5);
    each.SetOpenOption1(5);
    CCalibrateVarnel varnel(&each, nullptr);
    EXPECT_EQ(varnel.auditTrailValue(), 21u);
    EXPECT_EQ(each.GetFamilyOption1(), 77);
    EXPECT_EQ(each.GetFamilyOption2(), 7);
    EXPECT_EQ(each.GetWriteMode(), 5);
    EXPECT_EQ(each.GetOpenOption1(), 5);
    // Only the protocol changes between the two constructions, so the open option's drop from 5 to
    // 0 comes from the J1708 link.
    each.SetDataLinkProtocol(kProtocolJ1708);
    CCalibrateVarnel onJ1708(&each, nullptr);
    EXPECT_EQ(each.GetOpenOption1(), 0);
}

TEST_F(DownloadVarnel, TheProbeTellsABlankModuleFromAProgrammedOne) {
    struct Row {
        const char* name;
        bool blank;
        uint16_t marker;
        uint16_t blankWord;
        uint32_t state;
    };
    const Row rows[] = {
        {"blank", true, 0xFFFF, 0, 0},
        {"programmed", false, 0xFFFF, 0, 1},
        {"unfinished download", false, 0xC34B, 0, 0},
        {"no probe allowed", false, 0xFFFF, 1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        startModule(row.blank);
        module.set(varnelParameterAddress(26), varnelWord(row.marker));
        module.setName(0x6000, varnelWord(row.blankWord));
        // 9 is not an expected state, so a probe that leaves the result unset cannot match a row.
        uint32_t state = 9;
        onClock([&] { state = calibrator->ReadEcmState(); });
        EXPECT_EQ(state, row.state);
        size_t probes = 0;
        for (const auto& call : wnx.calls()) {
            // Reads by name are passed over; the probe reads by address, and the range test below
            // drops other reads by address, such as the identifier's at 0x7000.
            if (call.name != "wnxRead" || call.args.find("type=0") == std::string::npos) continue;
            const unsigned long address =
                std::stoul(call.args.substr(call.args.find("address=") + 8));
            if (address >= 0x8000 && address <= 0xBFFF) ++probes;
        }
        // A blank module answers all eight words; a programmed one differs at the second.
        EXPECT_EQ(probes, row.blankWord ? 0u : row.blank ? 8u : 2u);
    }
}

TEST_F(DownloadVarnel, TheIdentifierGivesTheEndOfProgramMemory) {
    struct Row {
        const char* identifier;
        int32_t result;
        uint32_t memoryEnd;
    };
    // The short module ends at 0x9FFF, 0x2000 bytes after 0x8000, the long one at 0xBFFF. An
    // unknown identifier gives 13 and fails the calibrator, with the long module's end still in
    // place.
    const Row rows[] = {
        {"EC", 0, 0xBFFF},
        {"CE", 0, 0xBFFF},
        {"94", 0, 0x9FFF},
        {"TR", 13, 0xBFFF},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.identifier);
        startModule(false, row.identifier);
        int32_t result = -1;
        onClock([&] { result = calibrator->VerifyCorrectEcm(); });
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(calibrator->failed(), row.result != 0);
        EXPECT_EQ(calibrator->memoryEnd(), row.memoryEnd);
    }
}

TEST_F(DownloadVarnel, AnIdentityCheckFailingTwiceFailsTheCalibration) {
    // With one failure the second command succeeds and the check passes; with two there is no
    // third attempt. Both cases therefore send exactly two commands.
    for (int32_t failures : {1, 2}) {
        SCOPED_TRACE(failures);
        startModule(false);
        calibrator->SetState(1, 1);
        for (int32_t i = 0; i < failures; ++i) wnx.script("wnxCommand", 1);
        int32_t result = -1;
        onClock([&] { result = calibrator->VerifyCorrectEcm(); });
        EXPECT_EQ(wnx.count("wnxCommand"), 2u);
        EXPECT_EQ(result != 0, failures == 2);
        EXPECT_EQ(calibrator->failed(), failures == 2);
    }
}

TEST_F(DownloadVarnel, TheWindowTakesTheBuffersParityAndTheModulesMemory) {
    struct Row {
        const char* name;
        const char* identifier;
        uint32_t target;
        uint32_t destination;
        uint32_t words;
        uint32_t bufferAt;  // where the data lands in the buffer
    };
    // An odd target with an even buffer moves the destination down one byte and the data up one:
    // 0x8101 opens at 0x8100. At 0xBF80 only 0x80 bytes remain up to 0xBFFF, hence 0x40 words. On
    // the short module 0x5000 is taken off: 0xEFC0 becomes 0x9FC0, which leaves 0x40 bytes, or
    // 0x20 words.
    const Row rows[] = {
        {"even", "EC", 0x8100, 0x8100, kVarnelBufferSize / 2, kVarnelBufferBase},
        {"odd target, even buffer", "EC", 0x8101, 0x8100, kVarnelBufferSize / 2,
         kVarnelBufferBase + 1},
        {"cut at the end of memory", "EC", 0xBF80, 0xBF80, 0x40, kVarnelBufferBase},
        {"lowered on the short module", "94", 0xD010, 0x8010, kVarnelBufferSize / 2,
         kVarnelBufferBase},
        {"cut on the short module", "94", 0xEFC0, 0x9FC0, 0x20, kVarnelBufferBase},
        {"not lowered on the long module", "EC", 0xD010, 0xD010, kVarnelBufferSize / 2,
         kVarnelBufferBase},
    };
    const std::vector<uint8_t> data = {1, 2, 3, 4};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        startModule(false, row.identifier);
        // The identifier check has to come first, because the end of memory it sets decides where
        // a window is cut and whether the target is lowered.
        verify();
        wnx.clearCalls();
        module.commands.clear();
        EXPECT_EQ(runWindow(kWindowOpen | kWindowWrite | kWindowCommit, row.target, data), 4u);
        // Each register is expected exactly once, so a repeated write with the right value would
        // fail here too.
        EXPECT_EQ(writesToName(0x404E), (std::vector<uint32_t>{kVarnelBufferBase}));
        EXPECT_EQ(writesToName(0x404C), (std::vector<uint32_t>{row.destination}));
        EXPECT_EQ(writesToName(0x4050), (std::vector<uint32_t>{row.words}));
        EXPECT_EQ(module.commands,
                  (std::vector<int32_t>{kVarnelLibraryOpenWindow, kVarnelLibraryCommitWindow}));
        EXPECT_EQ(module.get(row.bufferAt, 4), data);
    }
}

TEST_F(DownloadVarnel, AWriteBeyondTheOpenWindowCommitsItAndOpensTheNext) {
    startModule(false);
    verify();
    module.commands.clear();
    const std::vector<uint8_t> data(0x80, 0xA5);
    EXPECT_EQ(runWindow(kWindowOpen | kWindowWrite, 0x8000, data), 0x80u);
    // This piece ends at 0x80FF and fills the open window exactly, so it needs no command. The
    // next one starts at 0x8100, outside the window, and causes the commit and the second open.
    EXPECT_EQ(runWindow(kWindowWrite, 0x8080, data), 0x80u);
    EXPECT_EQ(runWindow(kWindowWrite | kWindowCommit, 0x8100, data), 0x80u);
    EXPECT_EQ(module.commands,
              (std::vector<int32_t>{kVarnelLibraryOpenWindow, kVarnelLibraryCommitWindow,
                                    kVarnelLibraryOpenWindow, kVarnelLibraryCommitWindow}));
    EXPECT_EQ(module.get(0x8000, 0x180), std::vector<uint8_t>(0x180, 0xA5));

    // A commit whose failure the caller asked to hear of.
    wnx.script("wnxCommand", 1);
    // One failure among the two scripted results is enough: the call returns 0 and not the 0x80
    // bytes it was given.
    wnx.script("wnxCommand", 0);
    EXPECT_EQ(runWindow(kWindowOpen | kWindowWrite | kWindowCommit, 0x8000, data), 0u);
}

TEST_F(DownloadVarnel, TheImageIsCheckedPieceByPieceAndRewritten) {
    struct Row {
        const char* name;
        int32_t corruptCommits;
        int32_t result;
        size_t windows;
    };
    // 0x300 bytes in a buffer of 0x100: three windows, and one more for each rewrite.
    const Row rows[] = {
        {"clean", 0, 0, 3},
        {"one bad commit", 1, 0, 4},
        {"four bad in a row, both passes", 100, 39, 0},
    };
    const CalibrationBlock image = varnelImage(0x300);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        startModule(true);
        verify();
        module.commands.clear();
        // The window object lives through all rows, so the count is set anew each time and no
        // remainder of the previous row carries over.
        window.corruptCommits = row.corruptCommits;
        int32_t result = -1;
        onClock([&] { result = calibrator->XferCalData(image.data); });
        EXPECT_EQ(result, row.result);
        if (row.result != 0) continue;
        EXPECT_EQ(module.get(0x8000, 0x300), image.data);
        EXPECT_EQ(commandCount(kVarnelLibraryOpenWindow), row.windows);
        // Then the new program: 105, 102, 80.
        const std::vector<int32_t> tail(module.commands.end() - 3, module.commands.end());
        // These are the library's numbers for the three commands named above, in the same order,
        // and they must be the last ones sent.
        EXPECT_EQ(tail, (std::vector<int32_t>{6, 3, 12}));
    }
    // Four mismatches in a row on both passes: each pass rewrites the piece three times.
    EXPECT_EQ(commandCount(kVarnelLibraryOpenWindow), 2u * (3 + 3));
}

TEST_F(DownloadVarnel, ConditionTwoRecordsApplyToABlankModuleOnlyForTheKeptItems) {
    struct Row {
        const char* name;
        uint32_t variant;
        uint16_t item;
        int32_t result;  // the compare record fails where it applies
    };
    // The module holds 0x11 where the record expects 0x22, so a record that applies fails with 29,
    // and a result of 0 proves that it was skipped.
    const Row rows[] = {
        {"programmed", 1, 0x1234, 29},
        {"blank, other item", 0, 0x1234, 0},
        {"blank, item 0x5900", 0, 0x5900, 29},
        {"blank, item 0xDA00", 0, 0xDA00, 29},
        {"unfinished, other item", 2, 0x1234, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        startModule(true);
        calibrator->SetState(row.variant, 0);
        // Mode '3': the module address is (item << 16) | address.
        module.set(uint32_t(row.item) << 16 | 0x0040, {0x11});
        // The length 04 covers the two item bytes, the condition 02 and the expected byte 22. Item
        // 0x1234 with address 0x0040 is compared at 0x12340040.
        std::string compare =
            closedRecord(":04" + lowFirst(0x0040) + "35" + lowFirst(row.item) + "02" + "22");
        calibrator->SetData({countRecord(1), compare}, {varnelImage(0x100)});
        int32_t result = -1;
        onClock([&] { result = calibrator->ProcessAllHdrRecs(); });
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(calibrator->failed(), row.result != 0);
    }
}

TEST_F(DownloadVarnel, TheLoadMarksTheDownloadAndRestartsABlankOrBusyModule) {
    struct Row {
        const char* name;
        bool blank;
        uint8_t status;
        bool restart;
    };
    const Row rows[] = {
        {"blank", true, 0, true},
        {"programmed", false, 0, false},
        {"programmed and busy", false, 0x80, true},
    };
    // The restart value comes from this settings file; it is stored as text and reaches the module
    // low byte first, as {0x34, 0x12}.
    ASSERT_EQ(win::IniFile(kMasterPasswordFile)
                  .setString(kVarnelSettingsSection, kVarnelRestartValueKey, "0x1234"),
              0u);
    const CalibrationBlock image = varnelImage(0x200);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        startModule(row.blank);
        ScriptedTvl::PlayedModule played;
        played.type = 1;
        tvl.modules = {played};
        tvl.supportedTokens[100] = {199141};
        // Has to follow startModule, which sets the status byte to 0; 0x80 is the busy bit.
        module.set(varnelParameterAddress(27), {row.status});
        verify();
        // Drops what the identifier check recorded, so the writes and commands below belong to the
        // load alone.
        wnx.clearCalls();
        module.commands.clear();
        calibrator->SetData({countRecord(0)}, {image});
        EXPECT_EQ(load(), 0);
        EXPECT_FALSE(calibrator->failed());
        EXPECT_EQ(module.get(0x8000, 0x200), image.data);

        // The marker's writes into the window's buffer, among the image's pieces.
        std::vector<std::string> writes;
        for (const auto& call : wnx.calls()) {
            if (call.name != "wnxWrite" || call.args.find("type=0") == std::string::npos) continue;
            // The marker words are told apart by value, the image by its pieces of 128 bytes.
            // Neighbouring pieces fold into one entry: the 0x200 bytes arrive as four writes and
            // leave a single "image".
            if (call.data == std::vector<uint8_t>{0x4B, 0xC3})
                writes.push_back("in progress");
            else if (call.data == std::vector<uint8_t>{0xFF, 0xFF})
                writes.push_back("finished");
            else if (call.data == std::vector<uint8_t>{0x34, 0x12})
                writes.push_back("restart");
            else if (call.data.size() == 128 && (writes.empty() || writes.back() != "image"))
                writes.push_back("image");
        }
        // The order matters: a load broken off before its end leaves the in-progress marker, which
        // the probe reports as state 0 even on a module that has a program.
        std::vector<std::string> expected = {"in progress", "image", "finished"};
        if (row.restart) expected.push_back("restart");
        EXPECT_EQ(writes, expected);
        EXPECT_FALSE(tvl.logOf("write").empty());
        EXPECT_EQ(commandCount(kVarnelLibraryRestart), row.restart ? 1u : 0u);
    }
}

TEST_F(DownloadVarnel, ARestartThatNeverEndsFailsTheLoad) {
    startModule(false);
    ScriptedTvl::PlayedModule played;
    played.type = 1;
    tvl.modules = {played};
    tvl.supportedTokens[100] = {199141};
    // The busy bit makes even a programmed module need the restart, and the stuck window keeps
    // that bit set, so each attempt ends without success until the third gives 38.
    module.set(varnelParameterAddress(27), {0x80});
    window.stuck = true;
    verify();
    calibrator->SetData({countRecord(0)}, {varnelImage(0x80)});
    EXPECT_EQ(load(), 38);
    EXPECT_TRUE(calibrator->failed());
    EXPECT_EQ(commandCount(kVarnelLibraryRestart), 3u);
}

}  // namespace
}  // namespace download::test
