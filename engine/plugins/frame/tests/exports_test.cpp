/*
 * Tests the plug-in's exported calls on a copy loaded as a real library: the answers before and
 * after init(), the version check, the settings and the files written. A test places the settings
 * first if it needs any, then loads the library, calls init() and goes on with push, run and pop.
 * The clock is moved by hand, so stamps in the expected text are fixed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "plugin_copy.h"
#include "testsupport/clock_scope.h"

namespace {

using frame_test::PluginCopy;

class PluginExports : public PluginCopy {
  protected:
    // Time 0 prints as 00:00:00 - 01.01.1970. The 5000 never shows, since trace ticks count from
    // the trace header.
    testsupport::ManualClockScope clock_{5000, 0};
};

TEST_F(PluginExports, BeforeInitEveryCallAnswers73AndWritesNothing) {
    load();
    EXPECT_EQ(entry_(), -1);
    EXPECT_EQ(pushLong(1), 73);
    EXPECT_EQ(pop(4).result, 73);
    EXPECT_EQ(run(1), 73);
    EXPECT_FALSE(exists("TESTPLUG.log"));
}

TEST_F(PluginExports, InitChecksTheHostVersion) {
    load();
    // A host may ask for the plug-in's version 0x101 or a lower one, even 0; only a higher one
    // gives 74. The refusal is not final, as the later init(0x101) on the same library shows.
    EXPECT_EQ(init(0x102), 74);
    EXPECT_EQ(file("TESTPLUG.log"),
              "\n>>>>>>>>>>>>>>>>>>>>>>>>> TESTPLUG Log <<<<<<<<<<<<<<<<<<<<<<<<<\n"
              "[00:00:00 - 01.01.1970]\n"
              "ERROR: Invalid version: Reqired version is 0x00000102, plugin version is "
              "0x00000101\n");
    EXPECT_EQ(pushLong(1), 73);  // still no interface object
    EXPECT_EQ(init(0x101), 0);
    EXPECT_EQ(init(0), 0);
    EXPECT_EQ(pushLong(1), 0);
}

TEST_F(PluginExports, ALibraryThatDoesNotAnswerItsOwnNameHasNoLog) {
    load("libother.so");
    // With no log written, the result code is the only sign of this failure.
    EXPECT_EQ(init(), 73);
    EXPECT_FALSE(exists("TESTPLUG.log"));
    EXPECT_EQ(pushLong(1), 73);
}

TEST_F(PluginExports, FunctionsRunEndToEnd) {
    load();
    ASSERT_EQ(init(), 0);  // no SARABEL.INI: every default, trace off
    EXPECT_EQ(pushLong(0x1FF), 0);
    EXPECT_EQ(run(3), 0);  // the integer as a CHAR value
    Popped asChar = pop(4);
    EXPECT_EQ(asChar.result, 0);
    // The value keeps its full width: cut to one byte, 0x1FF would come back as 0xFF.
    EXPECT_EQ(asChar.length, 4);
    EXPECT_EQ(asChar.asLong(), 0x1FFu);

    // Leaves two results. The pop that fails takes the upper one away, so the next pop gets the 1
    // below it.
    EXPECT_EQ(run(2), 0);
    EXPECT_EQ(pop(1).result, 75);  // a ULONG does not fit a byte, and is lost
    EXPECT_EQ(pop(4).asLong(), 1u);
    EXPECT_EQ(run(0x0000FFFF), 76);
    EXPECT_FALSE(exists("TESTPLUG.trc"));
}

TEST_F(PluginExports, ConfigurationDrivesTheTrace) {
    // 0x8000 turns on the tick prefix but selects no message level, so the pushes and runs leave
    // no lines of their own, only the text that run(4) writes.
    writeIni("[Configuration]\r\nTracePath=" + folder().string() +
             "\r\n[TEST]\r\nTrace=1\r\nTraceLevel=0x8000\r\n");
    load();
    ASSERT_EQ(init(), 0);
    pushText("first");
    run(4);
    clock_.advance(250);
    pushText("second");
    run(4);
    EXPECT_EQ(file("TESTPLUG.trc"),
              "\n>>>>> TESTPLUG Trace from 00:00:00 - 01.01.1970 <<<<<\n"
              "[00000000] EXTERNAL ENTRY: first\n"
              "[00000250] EXTERNAL ENTRY: second\n");

    // A later Init only starts a new header.
    ASSERT_EQ(init(), 0);
    pushText("third");
    run(4);
    std::string trace = file("TESTPLUG.trc");
    const std::string again =
        "[00000250] EXTERNAL ENTRY: second\n"
        "\n>>>>> TESTPLUG Trace from 00:00:00 - 01.01.1970 <<<<<\n"
        "[00000000] EXTERNAL ENTRY: third\n";
    // Compares only the end of the trace. The min() keeps the start from wrapping below zero when
    // the trace is shorter than the expected text, so the check fails instead of substr()
    // throwing.
    EXPECT_EQ(trace.substr(trace.size() - std::min(trace.size(), again.size())), again);
}

// A plug-in installed in a folder with an accented name reads the SARABEL.INI beside it and
// writes its log there.
TEST_F(PluginExports, AFolderWithAnAccentedNameHoldsTheSettingsAndTheLog) {
    const std::filesystem::path accented = root_ / u8"\u00DCbungen";
    std::filesystem::create_directories(accented);
    // The bad number is deliberate: without a settings file init() would succeed on the defaults,
    // so a 73 proves that this one was found.
    testsupport::writeFile(accented / "SARABEL.INI", "[TEST]\r\nTrace=12a\r\n");
    std::filesystem::copy_file(copyPlugin(), accented / "libtestplug.so");
    loadFile(accented / "libtestplug.so");
    EXPECT_EQ(init(), 73) << "the settings beside the plug-in were read";
    EXPECT_NE(testsupport::readFile(accented / "TESTPLUG.log")
                  .find("ERROR: Unable to read configuration\n"),
              std::string::npos);
}

TEST_F(PluginExports, AValueThatDoesNotParseFailsInit) {
    writeIni("[TEST]\r\nTrace=12a\r\n");
    load();
    EXPECT_EQ(init(), 73);
    EXPECT_NE(file("TESTPLUG.log").find("ERROR: Unable to read configuration\n"),
              std::string::npos);
    // The configuration stays as it stood; a second Init goes on with it.
    EXPECT_EQ(init(), 0);
    EXPECT_EQ(pushLong(1), 0);
}

}  // namespace
