// The host stand-in runs Gorvin on the communications library itself over the generated data
// set: on the simulated port, where simulator 3 plays a module of type 20, and on an RP1210A
// port of the vendor stand-in with no module on its bus.
#include <gtest/gtest.h>

#include "plugintest/plugin_copy.h"
#include "testsupport/build_paths.h"
#include "testsupport/child_process.h"
#include "testsupport/files.h"
#include "tvldata/compiled_files.h"

namespace gorvin_test {
namespace {

class GorvinCoreHost : public plugintest::PluginCopy {
  protected:
    GorvinCoreHost() : PluginCopy(KAVO_GORVIN_PLUGIN, "libgorvin.so") {}

    // The data set and the settings: the simulated port, every trace level.
    void SetUp() override { setUpPlugin("Simulation=1\r\nTrace=1\r\nTraceLevel=0x7FFF\r\n"); }

    // The data set, the settings with the port's keys of the [TVL] section, the copy.
    void setUpPlugin(const std::string& portKeys) {
        const std::filesystem::path data = root_ / "data";
        std::filesystem::create_directories(data);
        ASSERT_TRUE(tvldata::writeDataSet(data.string()));
        writeIni("[Configuration]\r\nTracePath=" + folder().string() +
                 "\r\n[TVL]\r\nTVLDataFilePath=" + data.string() + "\r\n" + portKeys);
        plugin_ = copyPlugin();
    }

    // The host's run of the job on the plug-in.
    testsupport::ProgramRun runJob(const std::string& job) {
        testsupport::writeFile(root_ / "job.txt", job);
        testsupport::ChildOptions options;
        options.captureOutput = true;
        options.environment = {{"KAVO_LIBRARY_PATH", testsupport::buildLibraryDir().string()}};
        return testsupport::runProgram({testsupport::buildProgram("kavo_sarabel_host").string(),
                                        plugin_.string(), (root_ / "job.txt").string()},
                                       options);
    }

    std::filesystem::path plugin_;
};

TEST_F(GorvinCoreHost, AModuleAddedAndRemovedOnTheSimulatedPort) {
    testsupport::ProgramRun host = runJob(R"(# simulator 3, one module of type 20 at 0
push 4 3
run 0x00030008
push 4 0
push 4 20
run 0x00060001
pop 4
pop 4
run 0x0006000B
pop 4
push 4 0
run 0x0006000D
pop 4
run 0x0006000B
pop 4
)");
    EXPECT_EQ(host.exitCode, 0);
    EXPECT_EQ(host.output, R"(entry -> -1
init 0x00000100 -> 0
push 4 3 -> 0
run 0x00030008 -> 0
push 4 0 -> 0
push 4 20 -> 0
run 0x00060001 -> 0
pop 4 -> 0 length 4 value 1 (0x00000001)
pop 4 -> 0 length 4 value 0 (0x00000000)
run 0x0006000B -> 0
pop 4 -> 0 length 4 value 1 (0x00000001)
push 4 0 -> 0
run 0x0006000D -> 0
pop 4 -> 0 length 4 value 0 (0x00000000)
run 0x0006000B -> 0
pop 4 -> 0 length 4 value 0 (0x00000000)
)");
    const std::string trace = file("GORVIN.trc");
    EXPECT_NE(trace.find("<== \xA7:tvlSystem::numModules() = 0\n"), std::string::npos);
}

// Handles count up from 1 in the order the job makes its objects: the module, item 1006 (the
// module lists no arrays on this data set), the value read into, the desired value.
TEST_F(GorvinCoreHost, AnItemReadWrittenAndReadBackThroughTheModule) {
    const std::string read = R"(# READ item 1006, GETVALUE into value 3, GETVALUEUL of it
push 4 0
push 4 2
run 0x000A001D
pop 4
push 4 3
push 4 2
run 0x000A0015
pop 4
push 4 3
run 0x00020025
pop 4
pop 4
)";
    // What the host prints for it: statuses 0, then the value.
    auto readOutput = [](const std::string& value) {
        return "push 4 0 -> 0\npush 4 2 -> 0\nrun 0x000A001D -> 0\n"
               "pop 4 -> 0 length 4 value 0 (0x00000000)\n"
               "push 4 3 -> 0\npush 4 2 -> 0\nrun 0x000A0015 -> 0\n"
               "pop 4 -> 0 length 4 value 0 (0x00000000)\n"
               "push 4 3 -> 0\nrun 0x00020025 -> 0\n"
               "pop 4 -> 0 length 4 value " +
               value + "\npop 4 -> 0 length 4 value 0 (0x00000000)\n";
    };
    testsupport::ProgramRun host =
        runJob(R"(# simulator 3, ADDMODULE of type 20 at 0, POPULATE, FINDITEM 1006, a value
push 4 3
run 0x00030008
push 4 0
push 4 20
run 0x00060001
pop 4
pop 4
push 4 1
run 0x0008001C
pop 4
push 4 1006
push 4 1
run 0x0007000A
pop 4
run 0x00020002
pop 4
)" + read + R"(# SETDESIREDVALUE of a new value of 123456, the module's WRITE
run 0x00020002
pop 4
push 4 123456
push 4 4
run 0x00020032
pop 4
push 4 4
push 4 2
run 0x000A001F
pop 4
push 4 1
run 0x00080024
pop 4
)" + read + R"(# REMOVEMODULE, then the module's GETADDRESS
push 4 0
run 0x0006000D
pop 4
push 4 1
run 0x00080011
)");
    EXPECT_EQ(host.exitCode, 0);
    EXPECT_EQ(host.output, R"(entry -> -1
init 0x00000100 -> 0
push 4 3 -> 0
run 0x00030008 -> 0
push 4 0 -> 0
push 4 20 -> 0
run 0x00060001 -> 0
pop 4 -> 0 length 4 value 1 (0x00000001)
pop 4 -> 0 length 4 value 0 (0x00000000)
push 4 1 -> 0
run 0x0008001C -> 0
pop 4 -> 0 length 4 value 0 (0x00000000)
push 4 1006 -> 0
push 4 1 -> 0
run 0x0007000A -> 0
pop 4 -> 0 length 4 value 2 (0x00000002)
run 0x00020002 -> 0
pop 4 -> 0 length 4 value 3 (0x00000003)
)" + readOutput("1002 (0x000003EA)") +
                               R"(run 0x00020002 -> 0
pop 4 -> 0 length 4 value 4 (0x00000004)
push 4 123456 -> 0
push 4 4 -> 0
run 0x00020032 -> 0
pop 4 -> 0 length 4 value 0 (0x00000000)
push 4 4 -> 0
push 4 2 -> 0
run 0x000A001F -> 0
pop 4 -> 0 length 4 value 0 (0x00000000)
push 4 1 -> 0
run 0x00080024 -> 0
pop 4 -> 0 length 4 value 0 (0x00000000)
)" + readOutput("123456 (0x0001E240)") +
                               R"(push 4 0 -> 0
run 0x0006000D -> 0
pop 4 -> 0 length 4 value 0 (0x00000000)
push 4 1 -> 0
run 0x00080011 -> 73
)");
    EXPECT_NE(
        file("GORVIN.trc").find("Exception (CTvlModuleController::getObject): Object not found"),
        std::string::npos);
}

// No vehicle behind the RP1210A port: the detection finds nothing and leaves the data link's
// readers waiting in the vendor library's read. The host's unload of the plug-in closes its
// port and ends them, so the host ends too; a plug-in the loader kept past the unload would
// close it only at the process's exit, after the vendor library's record and the
// communications library's objects it still needs are gone.
class GorvinRp1210aHost : public GorvinCoreHost {
  protected:
    void SetUp() override {
        setUpPlugin(
            "PortNo=255\r\nDLAType=11\r\nRP1210AProtocol=J1939\r\n"
            "RP1210ADllName=RP1210VENDOR.DLL\r\nRP1210ADeviceId=1\r\nTVLProtocolType=0\r\n"
            "Simulation=0\r\nTrace=1\r\n");
    }
};

TEST_F(GorvinRp1210aHost, EndsAfterADetectionThatFoundNothing) {
    // DETECT, then NUMMODULES.
    testsupport::ProgramRun host = runJob("push 4 4294967295\nrun 0x00060004\npop 4\n"
                                          "run 0x0006000B\npop 4\n");
    ASSERT_EQ(host.exitCode, 0) << host.output;
    EXPECT_NE(host.output.find("run 0x0006000B -> 0\npop 4 -> 0 length 4 value 0 (0x00000000)\n"),
              std::string::npos)
        << host.output;
}

}  // namespace
}  // namespace gorvin_test
