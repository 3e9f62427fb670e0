// Fixture of the client tests: a fresh folder per test with the host's INI file, a folder with
// the interface API stand-in (tests/fake_kavolib) that the INI names as "KavoApiPath", and a
// client built on them, on a system clock running ten times faster (the pauses of disconnect
// and reading are the protocol's own).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "client.h"
#include "fake_kavolib/fake_kavolib.h"
#include "testsupport/clock_scope.h"
#include "testsupport/files.h"
#include "testsupport/install_root.h"
#include "win/install_root.h"
#include "win/library.h"

namespace rp1210_test {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

using testsupport::readFile;

class ClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(root_ / "api");
        fs::create_directories(root_ / "trace");
        fs::create_symlink(fs::path(KAVO_FAKE_KAVOLIB_DIR) / "libkavolib.so",
                           root_ / "api" / "libkavolib.so");
        fake_ = win::loadLibrary((root_ / "api" / "libkavolib.so").string());
        ASSERT_NE(nullptr, fake_);
        auto stateOf =
            reinterpret_cast<FakeKavolibStateFn>(win::getProcAddress(fake_, "FakeKavolibState"));
        ASSERT_NE(nullptr, stateOf);
        api_ = stateOf();
        api_->clear();
        writeIni("");
        makeClient(testsupport::buildLibraryDir().string() + "/libxkavo32.so");
    }

    void TearDown() override {
        if (client_) client_->disconnect(0);
        client_.reset();
        if (fake_) win::freeLibrary(fake_);
    }

    // The host's INI file with the API folder (default: the stand-in's), the trace folder and
    // `more` (whole lines).
    void writeIni(const std::string& more, std::string apiPath = {}) {
        if (apiPath.empty()) apiPath = (root_ / "api").string();
        std::ofstream(ini()) << "[Configuration]\nTracePath=" << (root_ / "trace").string()
                             << "\n[XKAVO]\nKavoApiPath=" << apiPath
                             << "\n[RP1210A]\nTraceRP1210=0xFFFF\nTraceKORB=0xFFFF\n"
                             << "TraceKORB_debug=0xFFFF\n"
                             << more;
    }
    std::string ini() const { return (root_ / "sarabel.ini").string(); }

    void makeClient(const std::string& xkavo) {
        if (client_) client_->disconnect(0);
        client_ = std::make_unique<kestrum::Client>(kestrum::Environment{root_ / "own", xkavo});
        ASSERT_EQ(1, client_->adminInit(ini().c_str(), 256));
    }

    int16_t connect(const char* protocol = "J1939") {
        return client_->connect(false, 0, protocol, 0, 0, 0);
    }

    // The calls made to the interface API since the last look, by name.
    std::vector<std::string> takeCalls() {
        std::lock_guard guard(api_->lock);
        std::vector<std::string> names = api_->names();
        api_->calls.clear();
        return names;
    }
    std::vector<fake_kavolib::Call> takeCallsOf(const std::string& name) {
        std::lock_guard guard(api_->lock);
        std::vector<fake_kavolib::Call> out;
        for (const auto& c : api_->calls)
            if (c.name == name) out.push_back(c);
        api_->calls.clear();
        return out;
    }
    void failWith(const std::string& name, int16_t result) {
        std::lock_guard guard(api_->lock);
        api_->failures[name] = result;
    }
    void pushItem(Bytes item, int32_t ctStatus = 0, int16_t result = 0) {
        std::lock_guard guard(api_->lock);
        api_->trace.push_back({result, ctStatus, std::move(item)});
    }

    testsupport::ScaledClockScope fastClock_{10.0};
    testsupport::TempFolder folder_{"kestrum-client"};
    const fs::path root_ = folder_.path();
    testsupport::InstallRootScope installRoot_{root_ / "root"};
    win::ModuleHandle fake_ = nullptr;
    fake_kavolib::State* api_ = nullptr;
    std::unique_ptr<kestrum::Client> client_;
};

// A trace item: event, time stamp (little-endian), data length, data.
inline Bytes traceItem(uint8_t event, uint32_t stamp, const Bytes& data) {
    Bytes item{event,
               uint8_t(stamp),
               uint8_t(stamp >> 8),
               uint8_t(stamp >> 16),
               uint8_t(stamp >> 24),
               uint8_t(data.size())};
    item.insert(item.end(), data.begin(), data.end());
    return item;
}

inline Bytes counting(size_t n, uint8_t first = 0) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(first + i);
    return b;
}

}  // namespace rp1210_test
