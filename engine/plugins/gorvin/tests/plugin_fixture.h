// Gorvin as the host loads it: a copy of the plug-in built on the fake library, with its
// SARABEL.INI in a folder of the test's own root; the fake is the process's one, scripted
// from the test. RP1210A libraries are the scripted administration library (bound by name,
// so the test drives the copy the plug-in loaded) or copies beside the plug-in.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "fake_tvl.h"
#include "plugintest/plugin_copy.h"
#include "rp1210admin/admin_control.h"
#include "testsupport/outside_library.h"

namespace gorvin_test {

class GorvinCopy : public plugintest::PluginCopy {
  protected:
    GorvinCopy() : PluginCopy(KAVO_GORVIN_FAKE_PLUGIN, "libgorvin.so") {
        gorvinfake::processFake().reset();
    }
    ~GorvinCopy() override {
        unload();
        gorvinfake::processFake().reset();
    }

    gorvinfake::FakeTvl& fake() { return gorvinfake::processFake(); }

    // [TVL] lines, with the trace on in the plug-in's folder.
    void writeSettings(const std::string& tvl, const std::string& traceLevel = "0x7FFF") {
        writeIni("[Configuration]\r\nTracePath=" + folder().string() +
                 "\r\n[TVL]\r\nTrace=1\r\nTraceLevel=" + traceLevel + "\r\n" + tvl);
    }
    // A library beside the plug-in under another file name.
    void copyBeside(const std::filesystem::path& library, const std::string& fileName) {
        std::filesystem::create_directories(folder());
        std::filesystem::copy_file(library, folder() / fileName);
    }

    std::string log() const { return exists("GORVIN.log") ? file("GORVIN.log") : std::string(); }
    std::string trace() const { return exists("GORVIN.trc") ? file("GORVIN.trc") : std::string(); }
    bool logged(const std::string& line) const { return log().find(line) != std::string::npos; }
    bool traced(const std::string& line) const { return trace().find(line) != std::string::npos; }

    testsupport::OutsideLibrary admin_{rp1210admin::kLibraryName};
};

}  // namespace gorvin_test
