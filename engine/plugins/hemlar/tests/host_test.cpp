// The host stand-in runs a whole calibration on the outside simulator.
#include <gtest/gtest.h>

#include "hemlar_fixture.h"

namespace hemlar_test {
namespace {

class HemlarHost : public HemlarCopy {};

TEST_F(HemlarHost, AFullCalibrationOnTheSimulator) {
    ASSERT_EQ(testsupport::registerComponent("libhuxsim.so"), S_OK);
    writeSettings("Simulation=1\r\nSimEcuSupported=1\r\nSimProgTime=50\r\nInfoInterval=10\r\n"
                  "DataFilePath=C:\\JOBS\r\n");
    copyPlugin();
    testsupport::ProgramRun host = runHost(R"(# a calibration as the host runs it
run 0x00010001
pop 4
push 4 250
push 0 "ECM_TYPE"
run 0x00010004
pop 4
push 0 "C:\\JOBS\\module.cal"
push 0 "CAL_FILE_PATH"
run 0x00010006
pop 4
push 4 250
run 0x00010007
pop 4
run 0x00010008
pop 4
run 0x0001000A
pop 4
run 0x00010009
pop 4
pop 0
pop 4
run 0x00010002
pop 4
)");
    EXPECT_EQ(host.exitCode, 0);
    EXPECT_EQ(host.output, R"(entry -> -1
init 0x00000100 -> 0
run 0x00010001 -> 0
pop 4 -> 0 length 4 value 0 (0x00000000)
push 4 250 -> 0
push 0 "ECM_TYPE" -> 0
run 0x00010004 -> 0
pop 4 -> 0 length 4 value 0 (0x00000000)
push 0 "C:\\JOBS\\module.cal" -> 0
push 0 "CAL_FILE_PATH" -> 0
run 0x00010006 -> 0
pop 4 -> 0 length 4 value 0 (0x00000000)
push 4 250 -> 0
run 0x00010007 -> 0
pop 4 -> 0 length 4 value 0 (0x00000000)
run 0x00010008 -> 0
pop 4 -> 0 length 4 value 0 (0x00000000)
run 0x0001000A -> 0
pop 4 -> 0 length 4 value 0 (0x00000000)
run 0x00010009 -> 0
pop 4 -> 0 length 4 value 100 (0x00000064)
pop 0 -> 0 length 26 "Simulated calibration done"
pop 4 -> 0 length 4 value 0 (0x00000000)
run 0x00010002 -> 0
pop 4 -> 0 length 4 value 0 (0x00000000)
)");
    // The progress the simulator reported, as the worker received it.
    std::vector<std::string> progress = traceLines("_ICalDownloadEvents->On");
    EXPECT_EQ(progress, (std::vector<std::string>{
                            "_ICalDownloadEvents->OnMessageUpdate(Simulated calibration started)!",
                            "_ICalDownloadEvents->OnPercentageUpdate(0)!",
                            "_ICalDownloadEvents->OnPercentageUpdate(10)!",
                            "_ICalDownloadEvents->OnPercentageUpdate(20)!",
                            "_ICalDownloadEvents->OnPercentageUpdate(30)!",
                            "_ICalDownloadEvents->OnPercentageUpdate(40)!",
                            "_ICalDownloadEvents->OnPercentageUpdate(50)!",
                            "_ICalDownloadEvents->OnPercentageUpdate(60)!",
                            "_ICalDownloadEvents->OnPercentageUpdate(70)!",
                            "_ICalDownloadEvents->OnPercentageUpdate(80)!",
                            "_ICalDownloadEvents->OnPercentageUpdate(90)!",
                            "_ICalDownloadEvents->OnPercentageUpdate(100)!",
                            "_ICalDownloadEvents->OnMessageUpdate(Simulated calibration done)!"}));
}

// The host ends its script, and the process, right after END left the worker inside the
// simulator's calibration: the exit runs the plug-in's destructors whatever holds the plug-in,
// and those wait for the worker before the libraries it uses go, so the process ends cleanly.
TEST_F(HemlarHost, TheHostExitsRightAfterEndWithTheWorkerRunning) {
    ASSERT_EQ(testsupport::registerComponent("libhuxsim.so"), S_OK);
    writeSettings("Simulation=1\r\nSimEcuSupported=1\r\nSimProgTime=3000\r\nInfoInterval=10\r\n");
    copyPlugin();
    testsupport::ProgramRun host = runHost("run 0x00010001\npop 4\nrun 0x00010008\npop 4\n"
                                           "run 0x00010002\npop 4\n");
    EXPECT_EQ(host.exitCode, 0) << host.output;
    EXPECT_NE(host.output.find("run 0x00010002 -> 0\npop 4 -> 0 length 4 value 0 (0x00000000)\n"),
              std::string::npos)
        << host.output;
    EXPECT_EQ(host.output.find("Sanitizer"), std::string::npos) << host.output;
}

}  // namespace
}  // namespace hemlar_test
