// The host stand-in runs Gorvin on the communications library itself, on the simulated port
// over the generated data set, where simulator 3 plays a module of type 20.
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
};

TEST_F(GorvinCoreHost, AModuleAddedAndRemovedOnTheSimulatedPort) {
    const std::filesystem::path data = root_ / "data";
    std::filesystem::create_directories(data);
    ASSERT_TRUE(tvldata::writeDataSet(data.string()));
    writeIni("[Configuration]\r\nTracePath=" + folder().string() + "\r\n[TVL]\r\nTVLDataFilePath=" +
             data.string() + "\r\nSimulation=1\r\nTrace=1\r\nTraceLevel=0x7FFF\r\n");
    const std::filesystem::path plugin = copyPlugin();
    testsupport::writeFile(root_ / "job.txt", R"(# simulator 3, one module of type 20 at 0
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
    testsupport::ChildOptions options;
    options.captureOutput = true;
    options.environment = {{"KAVO_LIBRARY_PATH", testsupport::buildLibraryDir().string()}};
    testsupport::ProgramRun host = testsupport::runProgram(
        {testsupport::buildProgram("kavo_sarabel_host").string(), plugin.string(),
         (root_ / "job.txt").string()},
        options);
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

}  // namespace
}  // namespace gorvin_test
