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

}  // namespace
}  // namespace hemlar_test
