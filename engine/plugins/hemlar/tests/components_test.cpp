// Which component INITIALIZE reaches: the download component or the outside simulator, and
// what it answers when the one it needs is not registered; the adapter errors of the scripted
// RP1210A library; the client semaphore seen from a second host process.
#include <gtest/gtest.h>

#include "hemlar_fixture.h"
#include "rp1210admin/admin_control.h"
#include "testsupport/clock_scope.h"

namespace hemlar_test {
namespace {

// Each test picks its component through the settings it passes to start and through what it
// registers beforehand.
class HemlarComponents : public HemlarCopy {
  protected:
    void start(const std::string& settings, const std::string& traceLevel = "0xFFFFFFFF") {
        // The settings go first because the plug-in reads them when it is loaded. A failed ASSERT
        // below leaves only this helper, not the calling test.
        writeSettings(settings, traceLevel);
        load();
        ASSERT_EQ(init(), 0);
    }
    testsupport::ManualClockScope clock_{5000, 0};
};

// Nothing is registered here, so creating the component gives 0x80040154 (REGDB_E_CLASSNOTREG),
// which mapComResult turns into 201. The client outlives the failed INITIALIZE, and a later
// parameter meets the same status.
TEST_F(HemlarComponents, WithoutTheComponentEveryRequestAnswersItsStatus) {
    start("RP1210ADllName=RP1210ADMIN\r\nInfoInterval=0\r\n");
    EXPECT_EQ(status(kInitialize), 201u);  // from its first parameter
    EXPECT_EQ(setText("ZIPPED", "0"), 201u);
    EXPECT_NE(trace().find("CoCreateInstance: ERROR COM server not found (HRESULT 0x80040154)\n"),
              std::string::npos);
}

// A missing simulator gives the general 200, unlike the 201 for a missing download component.
TEST_F(HemlarComponents, SimulationWithoutTheSimulatorAnswers200) {
    start("Simulation=1\r\n");
    EXPECT_EQ(status(kInitialize), 200u);
}

TEST_F(HemlarComponents, SimulationSendsTheSimulatorParametersFirst) {
    ASSERT_EQ(testsupport::registerComponent("libhuxsim.so"), S_OK);
    // Level 0x20 is kLevelController (32), enough for the setP lines compared below. The
    // connection settings are left out, so the last seven lines show their defaults, such as
    // DLA_TYPE 2 and TVL_PATH ".".
    start("Simulation=1\r\nSimEcuSupported=1\r\nSimProgTime=0\r\nSimTrace=0\r\n", "0x20");
    EXPECT_EQ(status(kInitialize), 0u);
    const std::string tracePath = folder().string();
    EXPECT_EQ(traceLines("==> CHuxClient::setP("),
              (std::vector<std::string>{"==> CHuxClient::setP(SIM_ECU_SUPPORTED,1)",
                                        "==> CHuxClient::setP(SIM_PROG_TIME,0)",
                                        "==> CHuxClient::setP(TRACE_PATH," + tracePath + ")",
                                        "==> CHuxClient::setP(SIM_TRACE,0)",
                                        "==> CHuxClient::setP(WNX_DEVICE_PROT,0)",
                                        "==> CHuxClient::setP(PC_PORT,0)",
                                        "==> CHuxClient::setP(DLA_TYPE,2)",
                                        "==> CHuxClient::setP(TVL_PATH,.)",
                                        "==> CHuxClient::setP(RP_DEVICE_NUMBER,0)",
                                        "==> CHuxClient::setP(RP_WNX_PROTOCOL,0)",
                                        "==> CHuxClient::setP(RP_DLL_NAME,Kestrum)"}));
    pushLong(3);
    EXPECT_EQ(status(kIsEcuSupported), 0u);
    EXPECT_EQ(status(kEnd), 0u);
}

// With -1 the simulator still answers, but the four simulator parameters are not sent, which
// leaves the seven connection parameters with WNX_DEVICE_PROT in front.
TEST_F(HemlarComponents, ANegativeSimulationUsesTheSimulatorWithoutItsParameters) {
    ASSERT_EQ(testsupport::registerComponent("libhuxsim.so"), S_OK);
    start("Simulation=-1\r\n", "0x20");
    EXPECT_EQ(status(kInitialize), 0u);
    std::vector<std::string> sent = traceLines("==> CHuxClient::setP(");
    // Must stop the test on an empty list, since front() on an empty vector is undefined.
    ASSERT_EQ(sent.size(), 7u);
    EXPECT_EQ(sent.front(), "==> CHuxClient::setP(WNX_DEVICE_PROT,0)");
    pushLong(3);
    EXPECT_EQ(status(kIsEcuSupported), 102u);  // SimEcmSupported was never set
}

// An error latched in the adapter library stays pending while the status is 103, replaces the Run
// result once a status is a failure, and is dropped by a success.
TEST_F(HemlarComponents, AdapterErrorsWaitForTheStatusThatDecides) {
    registerDouble();
    testsupport::OutsideLibrary admin(rp1210admin::kLibraryName);
    rp1210admin::LatchError latch = nullptr;
    admin.bind(latch, rp1210admin::kLatchError);
    latch(0);
    start("RP1210ADllName=RP1210ADMIN\r\nInfoInterval=0\r\n");
    ASSERT_EQ(status(kInitialize), 0u);
    {
        // The script is shared with the component's double, so it is changed under its lock; the
        // block gives the lock back before the calibration needs the script.
        std::lock_guard guard(script().lock);
        script().steps = {{caldownloaddouble::Step::Kind::hold}};
        script().result = E_FAIL;
    }
    EXPECT_EQ(status(kStartCalibration), 0u);
    // Once the hold is reached the calibration is surely running, so the 103 below does not depend
    // on timing.
    ASSERT_TRUE(script().waitForHolds(1));

    latch(7);
    EXPECT_EQ(progress().status, 103u);  // Run 0: the error waits
    EXPECT_EQ(traceLines("SARABEL ERROR CODE"),
              std::vector<std::string>{"SARABEL ERROR CODE 7 (ignored)"});
    // The calibration now ends with E_FAIL, a failure status. That lets the pending 7 out as the
    // Run result, and with no status to fetch, the pop answers 75.
    script().release();
    ASSERT_TRUE(script().waitForCalibrations(1));
    EXPECT_EQ(run(kWaitForCalibrationEnd), 7);  // the failure status is not available
    EXPECT_EQ(pop(4).result, 75);
    // The earlier "(ignored)" line matches this prefix too, so only the last match is compared.
    EXPECT_EQ(traceLines("SARABEL ERROR CODE 7").back(), "SARABEL ERROR CODE 7");

    // A success status drops a pending error.
    latch(9);
    EXPECT_EQ(setText("ZIPPED", "0"), 0u);
    EXPECT_EQ(setText("ZIPPED", "x"), 0u);
    {
        std::lock_guard guard(script().lock);
        // Makes the next ZIPPED fail with 104. Were the 9 still pending, that failure would bring
        // it out as the Run result instead.
        script().refused["ZIPPED"] = E_INVALIDARG;
    }
    EXPECT_EQ(setText("ZIPPED", "y"), 104u);  // nothing pending any more
}

TEST_F(HemlarComponents, ASecondProcessGetsNoClient) {
    registerDouble();
    start("RP1210ADllName=RP1210ADMIN\r\nInfoInterval=0\r\n");
    ASSERT_EQ(status(kInitialize), 0u);

    // The second host's Run succeeds with 0; the refusal is in the popped status, 2
    // (HUX_ACCESS_DENIED), because this process already holds the client.
    testsupport::ProgramRun second =
        runHost("run 0x00010001\npop 4\nrun 0x00010002\npop 4\n");
    EXPECT_EQ(second.exitCode, 0) << second.output;
    EXPECT_NE(second.output.find("run 0x00010001 -> 0\npop 4 -> 0 length 4 value 2 (0x00000002)\n"),
              std::string::npos)
        << second.output;

    // The first client goes on undisturbed.
    EXPECT_EQ(setText("ZIPPED", "0"), 0u);
    EXPECT_EQ(status(kEnd), 0u);
}

TEST_F(HemlarComponents, AHostThatDiesFreesTheClientForTheNext) {
    ASSERT_EQ(testsupport::registerComponent("libhuxsim.so"), S_OK);
    start("Simulation=1\r\nSimProgTime=600000\r\n");
    testsupport::ChildProcess first(
        hostCommand("run 0x00010001\npop 4\nrun 0x00010008\npop 4\nrun 0x0001000A\n"),
        hostOptions());
    // Reads on until the first host reports its 0x00010008 run, so its client exists before this
    // process asks for one. An empty line also ends the loop.
    for (std::string line = first.readLine(); !line.empty(); line = first.readLine())
        if (line == "run 0x00010008 -> 0") break;
    EXPECT_EQ(status(kInitialize), 2u);  // the first host's client runs its calibration
    // Killing the host gives it no chance to run END, so the success that follows shows that the
    // death of the process alone frees the client.
    first.kill();
    EXPECT_EQ(status(kInitialize), 0u);
    EXPECT_EQ(status(kEnd), 0u);
}

}  // namespace
}  // namespace hemlar_test
