// The Sollam module's model where the transfer engine's tests do not look: the copy registers'
// exact extent, which restart clears the checksum fault, where the run commands leave the
// execution address, and the module constants taken from the installation's setting. The
// module is driven as a carrier of its requests drives it: named entries written, commands run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ecmsim/sollam.h"
#include "testsupport/install_root.h"
#include "transfer/vocabulary.h"
#include "win/ini_file.h"

namespace ecmsim::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// Drives the model of a Sollam module directly, with no bus between. The double holds the named
// entries and the memory, and the module attached to it gives commands their effect on the EE
// image, the checksum fault and the execution address. A test writes the entries a command depends
// on, runs the command and then looks at the state it left.
class EcmsimSollamModel : public ::testing::Test {
  protected:
    void entry(int32_t name, uint16_t value) { model.setNamedValue(name, value, 2); }
    // The first two values are addresses and the third counts words of two bytes, not bytes.
    void copyRegisters(uint16_t ee, uint16_t ram, uint16_t words) {
        entry(kSollamCopyEeEntry, ee);
        entry(kSollamCopyRamEntry, ram);
        entry(kSollamCopyWordsEntry, words);
    }

    testsupport::TempRoot root{"sollam"};  // no setting: the constants' defaults
    // Members are built in the order declared, so the double must stand before the module
    // constructed on it, and the empty root before both.
    moduledouble::ModuleDouble model{moduledouble::Link::J1708};
    SollamModule sollam{model};
};

TEST_F(EcmsimSollamModel, CopyCommandsMoveTheRegistersWordsBetweenEeAndRam) {
    const Bytes ee = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
    const Bytes ram = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};
    // The EE image starts at 0x8000, so a copy at 0x8002 begins with its third byte. Three words
    // are six bytes: the first row moves 0x12 to 0x17 and leaves RAM's last two bytes, 0xA6 and
    // 0xA7, alone. The second row moves 0xA0 to 0xA5 the other way and leaves 0x10 and 0x11. A
    // count of zero moves nothing.
    struct Row {
        tagMfpCommandEnum command;
        uint16_t words;
        Bytes eeAfter, ramAfter;
    } rows[] = {
        {MFP_CPY_DEV_COD_AND_DATA_FROM_DEF,
         3,
         ee,
         {0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0xA6, 0xA7}},
        {MFP_WRITE_SCRATCH_PAD, 3, {0x10, 0x11, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5}, ram},
        {MFP_WRITE_SCRATCH_PAD, 0, ee, ram},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.command << " of " << row.words);
        // Both sides are loaded afresh for each row, because the copy before has changed one of
        // them.
        sollam.loadEe(ee);
        model.write(0xD100, ram);
        copyRegisters(0x8002, 0xD100, row.words);
        model.runCommand(row.command);
        EXPECT_EQ(sollam.ee(8), row.eeAfter);
        EXPECT_EQ(model.memory(0xD100, 8), row.ramAfter);
    }
}

TEST_F(EcmsimSollamModel, OnlyARestartWithTheReinitialisationWordClearsTheChecksumFault) {
    const uint16_t word = sollam.constants().reinitialisationWord;
    // The word must match exactly, as the row with one bit flipped shows, and the right word does
    // nothing under a command other than the stop.
    struct Row {
        uint16_t request;
        tagMfpCommandEnum command;
        bool faultAfter;
    } rows[] = {
        {word, MFP_STOP_EXECUTION, false},
        {0, MFP_STOP_EXECUTION, true},
        {uint16_t(word ^ 1), MFP_STOP_EXECUTION, true},
        {word, MFP_RUN_DEF_CODE_AND_DATA, true},
    };
    const uint32_t status = *model.nameAddress(kSollamStatusEntry) + 132;
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.request << " then " << row.command);
        // This replaces the whole byte, so it has to come before the fault is raised in the top
        // bit.
        model.write(status, {0x01});
        sollam.setChecksumFault(true);
        entry(kSollamReinitialisationEntry, row.request);
        model.runCommand(row.command);
        EXPECT_EQ(sollam.checksumFault(), row.faultAfter);
        // The status byte's other bits are not the checksum's.
        EXPECT_EQ(model.memory(status, 1)[0] & 0x7F, 0x01);
    }
}

TEST_F(EcmsimSollamModel, RunCommandsMoveTheExecutionAddress) {
    EXPECT_EQ(sollam.executionAddress(), kSollamApplicationAddress);
    model.runCommand(MFP_RUN_BOOT_LOADER);
    EXPECT_EQ(sollam.executionAddress(), kSollamBootLoaderAddress);
    model.runCommand(MFP_RUN_DEF_CODE_AND_DATA);
    EXPECT_EQ(sollam.executionAddress(), kSollamApplicationAddress);
    // The data link's run-from-RAM preparation writes an entry the module has.
    EXPECT_TRUE(model.nameAddress(kSollamRunFromRamEntry).has_value());
}

TEST_F(EcmsimSollamModel, TheModuleConstantsAreTheInstallationsSetting) {
    const std::string words =
        "4142 4241 1111 2222 3333 4444 5555 6666 7777 0x9669 7B00 7B02 7B04 0501 0502 0401 "
        "0402 0301 0302 7B10 7B12 7B14 7B20 7B28";
    // The setting is taken whole or not at all. The 24 words are used, with or without a 0x
    // prefix; a 25th word, or a short list with an unreadable one, gives the same defaults as an
    // empty setting, even though its first word could be read. The expected columns are the first,
    // third, tenth and eleventh words.
    struct Row {
        std::string setting;
        uint16_t identifier, firstPattern, reinitialisation, phase5At;
    } rows[] = {
        {words, 0x4142, 0x1111, 0x9669, 0x7B00},
        {"", 0x4C53, 0x5555, 0x5AA5, 0x7BF0},
        {words + " 0001", 0x4C53, 0x5555, 0x5AA5, 0x7BF0},
        {"4142 4241 zz", 0x4C53, 0x5555, 0x5AA5, 0x7BF0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.setting);
        win::IniFile(transfer::vocabulary::settingsFile)
            .setString(transfer::kSollamSection, transfer::kSollamConstantsKey, row.setting);
        // Each row needs a module built after its setting is written; the fixture's own was built
        // before.
        moduledouble::ModuleDouble other(moduledouble::Link::J1708);
        SollamModule module(other);
        module.makeBlank();
        const auto wordAt = [&](uint32_t at) {
            const Bytes bytes = other.memory(at, 2);
            // Words lie low byte first: 0x4142 is stored as 0x42, 0x41.
            return uint16_t(bytes[0] | bytes[1] << 8);
        };
        EXPECT_EQ(wordAt(0x7000 - 9), row.identifier);
        EXPECT_EQ(wordAt(0x8200), row.firstPattern);
        module.setChecksumFault(true);
        // The fault clears only on the module's own word, so clearing it proves which word the
        // module took from the setting.
        other.setNamedValue(kSollamReinitialisationEntry, row.reinitialisation, 2);
        other.runCommand(MFP_STOP_EXECUTION);
        EXPECT_FALSE(module.checksumFault());
        // Phase 5, secured: the phase word at the setting's place.
        EXPECT_EQ(wordAt(row.phase5At), module.constants().phaseIdentifiers[0][0]);
    }
}

}  // namespace
}  // namespace ecmsim::testing
