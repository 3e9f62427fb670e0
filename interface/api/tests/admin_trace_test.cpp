// The administration trace as the trace library writes it: entry and exit lines indented by
// call depth, value lines, the line column (process id without a context, unit and device
// with one), the level mask and the module and function filters, and the cut at 98
// characters. The clock is manual, so nothing in the file depends on the time of the run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "api_fixture.h"
#include "base/clock.h"
#include "testsupport/clock_scope.h"
#include "testsupport/build_paths.h"

namespace api_test {
namespace {

class AdminTraceTest : public ApiTest {
  protected:
    void start(const std::string& traceKeys) {
        writeConfig(configText({{"A", {{"DEMO", "Simulation=1\n"}}}},
                               "TracePath=" + (root_ / "trace").string() +
                                   "\nSystemTraceIfh=1\n" + traceKeys));
        ASSERT_EQ(0, KavoAdmInit());
    }

    std::string trace() {
        char name[32];
        std::snprintf(name, sizeof name, "trace%x.ifh", unsigned(getpid()));
        return readFile(root_ / "trace" / name);
    }

    // The nine-character column of lines written without a current context.
    static std::string pidColumn() {
        char pid[16];
        std::snprintf(pid, sizeof pid, "%-9x", unsigned(getpid()));
        return std::string(pid).substr(0, 9);
    }

    static std::string golden(const std::string& file) {
        std::string text = readFile(fs::path(testsupport::testDataDir()) / file);
        for (std::size_t at; (at = text.find("@PID@")) != std::string::npos;)
            text.replace(at, 5, pidColumn());
        return text;
    }

    // Activates, binds the simulated device and runs the open to its end.
    void openDemo() {
        ASSERT_EQ(0, KavoAdmActivate());
        int32_t handle = -1;
        ASSERT_EQ(0, KavoInit(&handle, "A", "DEMO"));
        ASSERT_EQ(0, KavoOpen(handle));
        int16_t status = 1;
        for (int i = 0; i < 100 && status == 1; ++i) ASSERT_EQ(0, KavoGetStatus(handle, &status));
    }

    testsupport::ManualClockScope clock_{1000, 1700000000000};
};

TEST_F(AdminTraceTest, ASessionAtLevelsOneAndEight) {
    start("SystemTraceIfhLevel=9\n");
    ASSERT_EQ(0, KavoAdmActivate());
    int32_t handle = -1;
    ASSERT_EQ(0, KavoInit(&handle, "A", "DEMO"));
    ASSERT_EQ(0, KavoSetConfigLong(handle, "IfhTrace", 44));
    ASSERT_EQ(0, KavoEnd(handle));
    EXPECT_EQ(golden("admin_trace_session.txt"), trace());
}

TEST_F(AdminTraceTest, ModuleAndFunctionFilters) {
    start("SystemTraceIfhLevel=1\nSystemTraceIfhModul=kavo3\n");
    std::vector<uint8_t> units(36, 0);
    units[0] = 36;
    ASSERT_EQ(0, KavoAdmGetUnits(units.data(), 1));
    ASSERT_EQ(0, KavoAdmActivate());
    EXPECT_EQ(pidColumn() + "===> DoGetUnits (kavo3)\n" + pidColumn() + "<=== DoGetUnits\n",
              trace());

    ASSERT_EQ(0, KavoAdmDeactivate());
    ASSERT_EQ(0, KavoSetConfigString(0x7fff, "SystemTraceIfhModul", ""));
    ASSERT_EQ(0, KavoSetConfigString(0x7fff, "SystemTraceIfhFunction", "DoInit"));
    ASSERT_EQ(0, KavoAdmActivate());
    int32_t handle = -1;
    ASSERT_EQ(0, KavoInit(&handle, "A", nullptr));
    // The set that switches the function filter on was entered before, so it is traced whole.
    EXPECT_EQ(pidColumn() + "===> DoGetUnits (kavo3)\n" + pidColumn() + "<=== DoGetUnits\n" +
                  pidColumn() + "===> DoSetConfigString (system1)\n" + pidColumn() +
                  "<=== DoSetConfigString\n" + "A        ===> DoInit (system1)\nA        <=== DoInit\n",
              trace());
}

TEST_F(AdminTraceTest, LongLinesAreCutNotWrapped) {
    start("SystemTraceIfhLevel=8\n");
    const std::string value(150, 'x');
    ASSERT_EQ(0, KavoSetConfigString(0x7fff, "SimulationPath", value.c_str()));
    const std::string line = trace();
    ASSERT_EQ(98u, line.size());
    EXPECT_EQ(pidColumn() + "SimulationPath=" + std::string(98 - 9 - 15 - 1, 'x') + "\n", line);
}

TEST_F(AdminTraceTest, NoLinesWhileTheTraceIsOff) {
    start("SystemTraceIfhLevel=0xFF\n");
    ASSERT_EQ(0, KavoSetConfigLong(0x7fff, "SystemTraceIfh", 0));
    const std::string before = trace();
    EXPECT_EQ(pidColumn() + "===> DoSetConfigLong (system1)\n" + pidColumn() +
                  " SystemTraceIfh=0x0\n",
              before) << "the switch itself is traced up to the close";
    ASSERT_EQ(0, KavoAdmActivate());
    int32_t handle = -1;
    ASSERT_EQ(0, KavoInit(&handle, "A", nullptr));
    EXPECT_EQ(before, trace());
}

// Each interface-trace operation a program passes through leaves its entry and exit lines,
// also while the interface trace itself is off.
TEST_F(AdminTraceTest, InterfaceTraceOperationsAreEnteredAndLeft) {
    start("SystemTraceIfhLevel=1\nSystemTraceIfhModul=itrace\n");
    openDemo();
    const std::string text = trace();
    for (const char* operation : {"iTrcNewFile", "iTrcBegin", "iTrcFunction", "iTrcInput", "iTrcOutput", "iTrcError"}) {
        EXPECT_NE(std::string::npos, text.find(std::string("---> ") + operation + " (itrace)\n")) << operation << "\n" << text;
        EXPECT_NE(std::string::npos, text.find(std::string("<--- ") + operation + "\n")) << operation;
    }
    EXPECT_EQ(std::string::npos, text.find("(interpr)")) << "the module filter holds";
}

// The simulated interface's file is opened by its full path, which the file-path level shows.
TEST_F(AdminTraceTest, TheFullPathOfASimulationFileIsTraced) {
    start("SystemTraceIfhLevel=32\nSimulationPath=C:\\SIM\n");
    openDemo();
    EXPECT_NE(std::string::npos, trace().find("FullPath=C:\\SIM\\kavo.sim\n")) << trace();
}

// Every search of the simulation file reader ends with its result line ("retc"), and the
// telegram search also with the label it stopped at, whichever way it returns: found, not in
// this block, at the end of the file, or on bad text. The other reader operations are
// entered and left.
TEST_F(AdminTraceTest, SimulationFileSearchesTraceTheirResultOnEveryReturn) {
    const fs::path sim = root_ / "c" / "SIM";
    fs::create_directories(sim);
    std::ofstream(sim / "kavo.sim") << "[IGNITION]\nIgnition=11000\n";
    start("SystemTraceIfhLevel=17\nSystemTraceIfhModul=drivsim\nSimulationPath=C:\\SIM\n");
    ASSERT_EQ(0, KavoAdmActivate());
    int32_t handle = -1;
    ASSERT_EQ(0, KavoInit(&handle, "A", "DEMO"));
    auto run = [&](int16_t started) {
        ASSERT_EQ(0, started);
        int16_t status = 1;
        for (int i = 0; i < 100 && status == 1; ++i) ASSERT_EQ(0, KavoGetStatus(handle, &status));
    };
    run(KavoOpen(handle));
    struct Case {
        const char* file;
        uint8_t request;
    } cases[] = {
        {"[REQUEST]\nA1 = 21\nA2 = 22\n[RESPONSE]\nA1 = 61\n[LAST]\n", 0x21},  // found
        {"[REQUEST]\nA1 = 21\nA2 = 22\n[RESPONSE]\nA1 = 61\n[LAST]\n", 0x22},  // no response
        {"[REQUEST]\nA1 = 21\n[RESPONSE]\nA1 = 61\n", 0x23},                   // next block
        {"[REQUEST]\nA1 = 21\n", 0x23},                                            // end of file
        {"[REQUEST]\nA1 = 2G\n", 0x21},                                            // bad text
    };
    for (const Case& c : cases) {
        std::ofstream(sim / "ecu_ffff.sim") << c.file;
        uint8_t telegram[] = {c.request};
        run(KavoSendEcuTel(handle, 1, telegram));
    }
    run(KavoGetIgnitionVoltage(handle));  // a value read with sfGetString

    // Walks the trace: each search's exit line must follow its result line (and the telegram
    // search's label line).
    std::istringstream lines(trace());
    std::map<std::string, int> searches;
    std::string line, open;
    bool retc = false, label = false;
    while (std::getline(lines, line)) {
        if (const auto at = line.find("---> sf"); at != std::string::npos) {
            open = line.substr(at + 5, line.find(' ', at + 5) - at - 5);
            retc = label = false;
        } else if (line.find(" retc=") != std::string::npos) {
            retc = true;
        } else if (line.find(" label=") != std::string::npos) {
            label = true;
        } else if (const auto at = line.find("<--- sf"); at != std::string::npos) {
            const std::string name = line.substr(at + 5);
            ++searches[name];
            if (name.rfind("sfFind", 0) == 0) {
                EXPECT_TRUE(retc) << name << " #" << searches[name];
            }
            if (name == "sfFindTelegram") {
                EXPECT_TRUE(label) << name << " #" << searches[name];
            }
        }
    }
    EXPECT_EQ(5, searches["sfFindTelegram"]) << trace();
    EXPECT_GE(searches["sfFindBlock"], 5);
    EXPECT_GE(searches["sfFindLabel"], 2);
    for (const char* other : {"sfOpenFile", "sfCloseFile", "sfSetFilePosition", "sfGetBinary", "sfGetString"})
        EXPECT_LT(0, searches[other]) << other << "\n" << trace();
}

}  // namespace
}  // namespace api_test
