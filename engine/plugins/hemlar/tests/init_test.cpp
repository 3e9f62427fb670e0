// Init, the functions before the first INITIALIZE, the refused ids, and INITIALIZE's
// parameters on the component's double.
#include <gtest/gtest.h>

#include "hemlar_fixture.h"
#include "plugintest/admin_init_watch.h"
#include "testsupport/clock_scope.h"

namespace hemlar_test {
namespace {

// Drives a loaded copy of the plug-in through init, its argument stack and its function ids, and
// checks the codes that come back along with the log and trace files. Each test writes the
// settings first, then loads the copy, then calls init. No test here runs INITIALIZE, so the
// functions are seen with an interface but no client behind it.
class HemlarInit : public HemlarCopy {
  protected:
    testsupport::ManualClockScope clock_{5000, 0};
};

TEST_F(HemlarInit, TheHostVersionIsChecked) {
    writeSettings("Simulation=1\r\n");
    load();
    EXPECT_EQ(init(0x101), 74);
    EXPECT_NE(file("HEMLAR.log").find("ERROR: Invalid version: Reqired version is 0x00000101, "
                                      "plugin version is 0x00000100\n"),
              std::string::npos);
    EXPECT_EQ(pushLong(1), 73);  // no interface yet
    // The refused version leaves the loaded copy usable: the same push goes from 73 to 0 after a
    // matching init, without a reload.
    EXPECT_EQ(init(0x100), 0);
    EXPECT_EQ(pushLong(1), 0);
}

TEST_F(HemlarInit, ALibraryUnderAnotherNameWritesNothing) {
    writeSettings("Simulation=1\r\n");
    load("libother.so");
    EXPECT_EQ(init(), 73);
    EXPECT_FALSE(exists("HEMLAR.log"));
    EXPECT_FALSE(exists("HEMLAR.trc"));
}

TEST_F(HemlarInit, TheRp1210aLibraryIsInitialisedOnceWithTheIniFile) {
    plugintest::AdminInitWatch admin;
    writeSettings("RP1210ADllName=RP1210ADMIN\r\n");
    load();
    ASSERT_EQ(init(), 0);
    EXPECT_EQ(admin.lastIniFile(), (folder() / "SARABEL.INI").string());
    EXPECT_EQ(init(), 0);  // everything kept, no second adminInit
    // Two successful inits, one call counted: the second found the interface already there, as the
    // trace line below confirms.
    EXPECT_EQ(admin.calls(), 1);
    EXPECT_NE(trace().find("Interface already exists\n"), std::string::npos);
}

TEST_F(HemlarInit, AnRp1210aLibraryThatDoesNotLoadFailsInit) {
    writeSettings("RP1210ADllName=NOSUCHADAPTER\r\n");
    load();
    EXPECT_EQ(init(), 73);
    const std::string log = file("HEMLAR.log");
    EXPECT_NE(log.find("ERROR: Unable to load RP1210a-DLL\n"), std::string::npos);
    EXPECT_NE(log.find("ERROR: Unable to create interface (create() failed)\n"),
              std::string::npos);
    // A failed init leaves no interface behind, so a push is refused with the same 73 as before
    // any init.
    EXPECT_EQ(pushLong(1), 73);
}

TEST_F(HemlarInit, BeforeInitializeFunctionsTakeTheirArgumentsAndAnswerStatusOne) {
    writeSettings("Simulation=1\r\n");
    load();
    ASSERT_EQ(init(), 0);
    // Two results are in play: run() itself returns 0, checked inside status(), and the 1 is the
    // status the function left on the stack.
    EXPECT_EQ(setNumber(kSetUChar, "A", 1), 1u);
    EXPECT_EQ(setNumber(kSetShort, "A", 1), 1u);
    EXPECT_EQ(setNumber(kSetLong, "A", 1), 1u);
    EXPECT_EQ(setText("A", "b"), 1u);
    pushLong(4);
    EXPECT_EQ(status(kIsEcuSupported), 1u);
    EXPECT_EQ(status(kStartCalibration), 1u);
    // All three results are pushed even without a client; a missing one would fail the pop checks
    // in popStatus() or popText().
    Progress p = progress();
    EXPECT_EQ(p.status, 1u);
    EXPECT_EQ(p.message, "");
    EXPECT_EQ(p.percentage, 0);
    EXPECT_EQ(status(kWaitForCalibrationEnd), 1u);
    DialogInfo d = dialogInfo();
    EXPECT_EQ(d.status, 1u);
    EXPECT_EQ(d.type, 0u);
    EXPECT_EQ(d.caption, "");
    EXPECT_EQ(d.message, "");
    pushLong(1);
    EXPECT_EQ(status(kSetDialogEnd), 1u);
    EXPECT_EQ(status(kEnd), 0u);  // no client to end
    EXPECT_EQ(pushLong(1), 0);    // the stack is empty again
}

TEST_F(HemlarInit, RefusedIdsAnswerTheirCodeWithAClearedStack) {
    writeSettings("Simulation=1\r\n");
    load();
    ASSERT_EQ(init(), 0);
    const struct {
        uint32_t id;
        int32_t code;
    } cases[] = {{0x0001000D, 76}, {0x00020001, 73}, {0x00000002, 73}, {kSetString, 73}};
    for (const auto& c : cases) {
        pushLong(7);  // a number where SETPARAMETERSTRING wants the name
        EXPECT_EQ(run(c.id), c.code) << std::hex << c.id;
        EXPECT_EQ(pop(4).result, 75) << std::hex << c.id;  // nothing left
    }
    pushText("NAME");  // the value is missing
    // The name is taken from the top, then nothing is left for the value: 75, the code a pop on an
    // empty stack gives.
    EXPECT_EQ(run(kSetLong), 75);
    EXPECT_EQ(pushLong(1), 0);
    EXPECT_EQ(pop(4).result, 0);

    pushText("a line of the job");
    // Called through run() because status() would also pop a status, and this function leaves
    // none.
    EXPECT_EQ(run(kWriteTraceEntry), 0);
    EXPECT_EQ(pushLong(1), 0);  // the stack was left empty
    EXPECT_NE(trace().find("EXTERNAL ENTRY: a line of the job\n"), std::string::npos);
}

}  // namespace
}  // namespace hemlar_test
