// Test fixture: a fresh install root per test (named objects and the shared table are scoped
// by it, so tests run in parallel), a library folder with the layer's INI file, and helpers to
// read the trace file back.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "layers/device_layer.h"
#include "mock_transport.h"
#include "win/install_root.h"

namespace layers_test {

class LayerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root_ = std::filesystem::temp_directory_path() /
                ("kavo-layers-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" +
                 info->name());
        std::filesystem::remove_all(root_);
        libDir_ = root_ / "lib";
        std::filesystem::create_directories(libDir_);
        win::setInstallRoot(root_);
    }
    void TearDown() override {
        layer_.reset();
        std::filesystem::remove_all(root_);
    }

    // Writes the layer's INI file beside the "library" (its text as given, CRLF not needed).
    void writeIni(const layers::LayerProfile& profile, const std::string& text) {
        std::ofstream(libDir_ / std::string(profile.iniFileName)) << text;
    }
    // A traced layer over the mock transport: every trace bit, a file without time stamps.
    layers::DeviceLayer& makeLayer(const layers::LayerProfile& profile,
                                   const std::string& extraIni = {}) {
        writeIni(profile, "[Trace]\nTraceLevel=65535\nTraceMode=0\nTimestamp=0\n" + extraIni);
        layer_ = std::make_unique<layers::DeviceLayer>(
            profile, std::make_shared<MockTransport>(log_), libDir_);
        return *layer_;
    }
    std::string traceText(const layers::LayerProfile& profile) const {
        std::ifstream in(libDir_ / (std::string(profile.traceBaseName) + ".dmp"), std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    std::filesystem::path root_;
    std::filesystem::path libDir_;
    std::shared_ptr<MockLog> log_ = std::make_shared<MockLog>();
    std::unique_ptr<layers::DeviceLayer> layer_;
};

}  // namespace layers_test
