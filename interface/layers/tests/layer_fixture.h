// Test fixture: a fresh install root per test (named objects and the shared table are scoped
// by it, so tests run in parallel), a library folder with the layer's INI file, and helpers to
// read the trace file back.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "layers/device_layer.h"
#include "mock_transport.h"
#include "testsupport/files.h"
#include "testsupport/install_root.h"

namespace layers_test {

class LayerTest : public ::testing::Test {
  protected:
    void SetUp() override { std::filesystem::create_directories(libDir_); }
    void TearDown() override { layer_.reset(); }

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
        return testsupport::readFile(libDir_ / (std::string(profile.traceBaseName) + ".dmp"));
    }

    testsupport::TempRoot tempRoot_{"layers"};
    const std::filesystem::path root_ = tempRoot_.path();
    const std::filesystem::path libDir_ = root_ / "lib";
    std::shared_ptr<MockLog> log_ = std::make_shared<MockLog>();
    std::unique_ptr<layers::DeviceLayer> layer_;
};

}  // namespace layers_test
