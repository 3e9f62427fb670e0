// Kavoserver on the real interface API: a fresh install root with a software configuration
// (DABBREL.INI) and the interface lists, a folder with copies of the API and the TCP device
// layer (so that the layer reads a narwel.ini naming this test's interface emulator), and the
// API's twenty calls bound from that copy.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "kavo_server.h"
#include "testsupport/install_root.h"
#include "testsupport/temp_folder.h"
#include "vci/emulator.h"
#include "win/install_root.h"
#include "win/library.h"

namespace kavoserver_test {

namespace fs = std::filesystem;

class KavoserverRoot : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(apiFolder());
        fs::create_directories(win::windowsDirectory());
        for (const char* file : {"libkavolib.so", "libnarwel.so"})
            fs::copy_file(testsupport::buildLibraryDir() / file, apiFolder() / file);
    }
    // The API copy stays loaded: its process-wide state lives as long as the process, as it
    // does in a program.
    void TearDown() override { box_.reset(); }

    fs::path apiFolder() const { return root_ / "api"; }

    // The configuration fixture as DABBREL.INI, and the one LAN interface at 127.0.0.1.
    void useConfig(const char* fixture, bool withInterface = true) {
        fs::copy_file(fs::path(testsupport::testDataDir()) / "kavoserver" / fixture,
                      win::windowsDirectory() / "DABBREL.INI");
        if (withInterface)
            fs::copy_file(fs::path(testsupport::testDataDir()) / "kavoserver" / "netkavo.ini",
                          win::windowsDirectory() / "NETKAVO.INI");
    }
    // Replaces a line of the configuration ("NoFirmwareLoad=1" by "NoFirmwareLoad=0").
    void editConfig(const std::string& from, const std::string& to) {
        const fs::path file = win::windowsDirectory() / "DABBREL.INI";
        std::ifstream in(file);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        text.replace(text.find(from), from.size(), to);
        std::ofstream(file) << text;
    }

    // The interface emulator on loopback, named by the layer's INI file beside the copy.
    void serveInterface(vci::EmulatorOptions options = {}) {
        options.link.dialect = vci::Dialect::tcp;
        box_ = std::make_unique<vci::Emulator>(options);
        const uint16_t port = box_->serveTcp();
        ASSERT_NE(port, 0);
        std::ofstream(apiFolder() / "narwel.ini")
            << "[Trace]\nTraceLevel=0\n[TCPCON]\nPORT=" << port << "\n";
    }

    kavoserver::KavoApi boundApi() {
        api_ = win::loadLibrary((apiFolder() / "libkavolib.so").string());
        EXPECT_NE(api_, nullptr);
        kavoserver::KavoApi table;
        EXPECT_TRUE(kavoserver::bindKavoApi(
            [this](const char* name) { return win::getProcAddress(api_, name); }, table));
        return table;
    }

    testsupport::TempFolder folder_{"ks"};
    const fs::path root_ = folder_.path();
    testsupport::InstallRootScope rootScope_{root_ / "root"};
    win::ModuleHandle api_ = nullptr;
    std::unique_ptr<vci::Emulator> box_;
};

}  // namespace kavoserver_test
