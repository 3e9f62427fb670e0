// Hemlar on the real calibration download component (libdovrel.so, created by its CLSID from
// the registry): parameters, the supported-type question, and a Wend 4.5 calibration that
// cannot reach its module, whose failure report reaches the host as a dialog.
#include <gtest/gtest.h>

#include "dovreltest/wend45_job.h"
#include "hemlar_fixture.h"
#include "testsupport/clock_scope.h"

namespace hemlar_test {
namespace {

class HemlarRealComponent : public HemlarCopy {
  protected:
    HemlarRealComponent() { EXPECT_TRUE(components.allRegistered()); }

    dovreltest::Components components{dovreltest::kComponentLibrary, "hemlarreal"};
    // Time-outs of the calibration run a hundred times faster.
    testsupport::ScaledClockScope clock_{100.0};
};

TEST_F(HemlarRealComponent, ParametersTypesAndAFailedCalibration) {
    writeSettings("RP1210ADllName=RP1210ADMIN\r\nInfoInterval=0\r\nDataFilePath=" +
                  folder().string() + "\r\n");
    load();
    ASSERT_EQ(init(), 0);
    EXPECT_EQ(status(kInitialize), 0u);
    EXPECT_EQ(setNumber(kSetShort, "ECM_TYPE", 250), 0u);
    EXPECT_EQ(setNumber(kSetShort, "ECM_TYPE", 7), 104u);  // no calibrator for it
    EXPECT_EQ(setNumber(kSetLong, "NO_SUCH_PARAMETER", 1), 104u);
    EXPECT_EQ(setText("CAL_FILE_PATH", (folder() / "missing.cal").string()), 0u);
    pushLong(250);
    EXPECT_EQ(status(kIsEcuSupported), 0u);
    pushLong(7);
    EXPECT_EQ(status(kIsEcuSupported), 102u);

    EXPECT_EQ(status(kStartCalibration), 0u);
    uint32_t result = status(kWaitForCalibrationEnd);
    int dialogs = 0;
    while (result == 105 && dialogs < 20) {
        DialogInfo d = dialogInfo();
        EXPECT_EQ(d.status, 105u);
        EXPECT_FALSE(d.message.empty());
        pushLong(2);  // IDCANCEL
        EXPECT_EQ(status(kSetDialogEnd), 103u);
        ++dialogs;
        result = status(kWaitForCalibrationEnd);
    }
    EXPECT_EQ(result, 200u);
    Progress p = progress();
    EXPECT_EQ(p.status, 200u);
    EXPECT_EQ(p.percentage, 0);
    EXPECT_EQ(dialogs, 1);  // the failure report, answered by the host
    EXPECT_EQ(traceLines("_ICalDownloadEvents->OnDisplayDialog = "),
              std::vector<std::string>{"_ICalDownloadEvents->OnDisplayDialog = 2"});
    EXPECT_EQ(status(kEnd), 0u);
}

// The host stand-in on the real component, its RP1210A adapter without a vehicle: the
// plug-in exports its entry points only, so nothing loaded with it (the component and the
// libraries below it) keeps it loaded past the host's unload, to be torn down at the
// process's exit after what it still uses; the host ends with its job.
TEST_F(HemlarRealComponent, AHostOnAPortWithoutAVehicleEndsAfterUnloadingThePlugIn) {
    writeSettings("RP1210ADllName=RP1210ADMIN\r\nInfoInterval=0\r\nDataFilePath=" +
                  folder().string() + "\r\n");
    copyPlugin();
    // The calibration fails; its report is answered with IDCANCEL.
    testsupport::ProgramRun host = runHost(
        "run 0x00010001\npop 4\npush 4 250\npush 0 \"ECM_TYPE\"\nrun 0x00010004\npop 4\n"
        "run 0x00010008\npop 4\nrun 0x0001000A\npop 4\n"
        "run 0x0001000B\npop 0\npop 0\npop 4\npop 4\npush 4 2\nrun 0x0001000C\npop 4\n"
        "run 0x0001000A\npop 4\nrun 0x00010002\npop 4\n");
    ASSERT_EQ(host.exitCode, 0) << host.output;
    EXPECT_NE(host.output.find("run 0x0001000A -> 0\npop 4 -> 0 length 4 value 200 (0x000000C8)\n"
                               "run 0x00010002 -> 0\npop 4 -> 0 length 4 value 0 (0x00000000)\n"),
              std::string::npos)
        << host.output;
}

}  // namespace
}  // namespace hemlar_test
