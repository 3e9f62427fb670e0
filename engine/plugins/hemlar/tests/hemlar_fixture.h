// Hemlar as the host loads it: a copy of libhemlar.so with its SARABEL.INI in a folder of the
// test's own install root, where the component's double (and, where a test asks, the outside
// simulator) is registered. The trace goes to the same folder.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "caldownloaddouble/script.h"
#include "plugintest/plugin_copy.h"
#include "testsupport/build_paths.h"
#include "testsupport/child_process.h"
#include "testsupport/components.h"
#include "testsupport/outside_library.h"
#include "win/thread.h"

namespace hemlar_test {

inline constexpr uint32_t kInitialize = 0x00010001;
inline constexpr uint32_t kEnd = 0x00010002;
inline constexpr uint32_t kSetUChar = 0x00010003;
inline constexpr uint32_t kSetShort = 0x00010004;
inline constexpr uint32_t kSetLong = 0x00010005;
inline constexpr uint32_t kSetString = 0x00010006;
inline constexpr uint32_t kIsEcuSupported = 0x00010007;
inline constexpr uint32_t kStartCalibration = 0x00010008;
inline constexpr uint32_t kGetProgressInfo = 0x00010009;
inline constexpr uint32_t kWaitForCalibrationEnd = 0x0001000A;
inline constexpr uint32_t kGetDialogInfo = 0x0001000B;
inline constexpr uint32_t kSetDialogEnd = 0x0001000C;
inline constexpr uint32_t kWriteTraceEntry = 0x00000001;

struct Progress {
    uint32_t status = 0;
    std::string message;
    int32_t percentage = -1;
};
struct DialogInfo {
    uint32_t status = 0;
    uint32_t type = 0;
    std::string caption;
    std::string message;
};

class HemlarCopy : public plugintest::PluginCopy {
  protected:
    HemlarCopy() : PluginCopy(KAVO_HEMLAR_PLUGIN, "libhemlar.so", 0x100) {}
    // A worker that END abandoned (one still releasing its component under load, too) runs on
    // in the component's double, whose script the next test resets: each test waits for its
    // own workers.
    ~HemlarCopy() override { waitForAbandonedWorkers(); }

    static void waitForAbandonedWorkers() {
        const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (win::abandonedThreadsRunning() != 0 && std::chrono::steady_clock::now() < patience)
            std::this_thread::yield();
        EXPECT_EQ(win::abandonedThreadsRunning(), 0u);
    }

    // [HUX] lines (and the trace in the plug-in's folder, switched on).
    void writeSettings(const std::string& hux, const std::string& traceLevel = "0xFFFFFFFF") {
        writeIni("[Configuration]\r\nTracePath=" + folder().string() + "\r\n[HUX]\r\nTrace=1\r\n" +
                 "TraceLevel=" + traceLevel + "\r\n" + hux);
    }
    void registerDouble() {
        ASSERT_EQ(testsupport::registerComponent("libcaldownloaddouble.so"), S_OK);
        script().reset();
    }
    caldownloaddouble::Script& script() {
        if (!script_) {
            caldownloaddouble::ScriptFunction get = nullptr;
            double_.bind(get, caldownloaddouble::kScriptFunction);
            script_ = get();
        }
        return *script_;
    }

    uint32_t popStatus() {
        Popped p = pop(4);
        EXPECT_EQ(p.result, 0);
        return p.asLong();
    }
    std::string popText() {
        Popped p = pop(0);
        EXPECT_EQ(p.result, 0);
        return p.result == 0 ? std::string(reinterpret_cast<const char*>(p.bytes), size_t(p.length))
                             : std::string();
    }
    // Runs a function and pops its status.
    uint32_t status(uint32_t id) {
        EXPECT_EQ(run(id), 0) << std::hex << id;
        return popStatus();
    }
    uint32_t setText(const std::string& name, const std::string& value) {
        pushText(value);
        pushText(name);
        return status(kSetString);
    }
    uint32_t setNumber(uint32_t id, const std::string& name, uint32_t value) {
        pushLong(value);
        pushText(name);
        return status(id);
    }
    Progress progress() {
        Progress p;
        EXPECT_EQ(run(kGetProgressInfo), 0);
        p.percentage = int32_t(popStatus());
        p.message = popText();
        p.status = popStatus();
        return p;
    }
    DialogInfo dialogInfo() {
        DialogInfo d;
        EXPECT_EQ(run(kGetDialogInfo), 0);
        d.message = popText();
        d.caption = popText();
        d.type = popStatus();
        d.status = popStatus();
        return d;
    }

    // The host stand-in's command line for a script on the plug-in's copy, and its options
    // (output captured).
    std::vector<std::string> hostCommand(const std::string& script) {
        testsupport::writeFile(root_ / "job.txt", script);
        return {testsupport::buildProgram("kavo_sarabel_host").string(),
                (folder() / "libhemlar.so").string(), (root_ / "job.txt").string()};
    }
    static testsupport::ChildOptions hostOptions() {
        testsupport::ChildOptions options;
        options.captureOutput = true;
        options.environment = {{"KAVO_LIBRARY_PATH", testsupport::buildLibraryDir().string()}};
        return options;
    }
    // The host stand-in, in a process of its own, runs a script to its end.
    testsupport::ProgramRun runHost(const std::string& script) {
        return testsupport::runProgram(hostCommand(script), hostOptions());
    }

    std::string trace() const { return file("HEMLAR.trc"); }
    // The trace lines that start with `prefix` after the tick count, in order.
    std::vector<std::string> traceLines(const std::string& prefix) const {
        std::vector<std::string> lines;
        std::istringstream in(trace());
        for (std::string line; std::getline(in, line);) {
            if (line.size() >= 11 && line[0] == '[' && line[9] == ']') line.erase(0, 11);
            if (line.rfind(prefix, 0) == 0) lines.push_back(line);
        }
        return lines;
    }

  private:
    testsupport::OutsideLibrary double_{caldownloaddouble::kLibraryName};
    caldownloaddouble::Script* script_ = nullptr;
};

}  // namespace hemlar_test
