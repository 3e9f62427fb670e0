// Test doubles of the communication-trace tests: raw trace items as the interface sends them,
// a driver family whose channel 1 delivers scripted items, and a fixture that runs the trace
// services on context 0 with that family under the API lock, in a fresh install root (the
// shared objects live there, so tests in parallel do not meet).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <mutex>
#include <vector>

#include "admin/api_state.h"
#include "base/byte_order.h"
#include "comtrace/com_trace.h"
#include "comtrace/shared_window.h"
#include "comtrace/trace_item.h"
#include "driver/driver_state.h"
#include "testsupport/install_root.h"
#include "win/file_mapping.h"
#include "win/install_root.h"

namespace comtrace_test {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A raw item: type, data length, raw time (LE), data, padded to its ring step.
inline Bytes rawItem(uint8_t type, uint32_t time, const Bytes& data = {}) {
    Bytes item{type, uint8_t(data.size()), 0, 0, 0, 0};
    base::writeLe32(item.data() + 2, time);
    if (!kavolib::comtrace::carriesData(type)) {
        item[1] = 0;
        return item;
    }
    item.insert(item.end(), data.begin(), data.end());
    item.resize((item.size() + 5) / 6 * 6, 0);
    return item;
}

// One item taken from a reader: its status, the item and its length.
struct TakenItem {
    int32_t status = -1;
    uint8_t* bytes = nullptr;
    uint16_t length = 0;
};
template <class Reader>
TakenItem takeItem(Reader reader) {
    TakenItem item;
    item.status = reader(&item.bytes, &item.length);
    return item;
}

// Channel 1 of a device: items fed by the test (or scripted to arrive once the trace is
// flushed at activation) come out whole, as many as fit into a fetch. Safe to feed from the
// test thread while a trace thread fetches.
class TraceFeedFamily final : public kavolib::driver::DriverFamily {
  public:
    explicit TraceFeedFamily(int32_t chunk) : chunk_(chunk) {}

    void baseInit() override {}
    void baseEnd() override {}
    int32_t connect(kavolib::KavoContext&) override { return 0; }
    int32_t disconnect(kavolib::KavoContext&) override { return 0; }
    int32_t openDevice() override { return 0; }
    int32_t closeDevice() override { return 0; }
    int32_t write(const uint8_t*, uint16_t) override { return 0; }
    int32_t resetDriver() override { return 0; }
    const uint8_t* getDriverStatus() override { return state_; }
    int32_t receiveBuffer(int32_t) override { return 3; }
    int32_t testResume(bool) override { return 0; }

    int32_t activateTrace(kavolib::driver::TraceSetup& setup) override {
        ++activations;
        setup.itemCount = chunk_;
        setup.shift = 6;
        setup.divisor = 5;
        return activateResult;
    }
    void deactivateTrace() override { ++deactivations; }
    // A flush drops what was pending; the first one starts the scripted items.
    int32_t flushTrace() override {
        std::lock_guard<std::mutex> guard(mutex_);
        pending_.clear();
        if (!scriptStarted_) pending_.assign(script_.begin(), script_.end());
        scriptStarted_ = true;
        ++flushes;
        return 0;
    }
    int32_t getTraceData(uint8_t* buffer, int32_t length, int32_t* count) override {
        std::lock_guard<std::mutex> guard(mutex_);
        *count = 0;
        if (failFetch) return -1;
        while (!pending_.empty() && *count + int32_t(pending_.front().size()) <= length) {
            std::copy(pending_.front().begin(), pending_.front().end(), buffer + *count);
            *count += int32_t(pending_.front().size());
            pending_.pop_front();
        }
        return 0;
    }

    void feed(const Bytes& item) {
        std::lock_guard<std::mutex> guard(mutex_);
        pending_.push_back(item);
    }
    void script(std::vector<Bytes> items) {
        std::lock_guard<std::mutex> guard(mutex_);
        script_ = std::move(items);
    }
    bool drained() {
        std::lock_guard<std::mutex> guard(mutex_);
        return pending_.empty();
    }

    std::atomic<int32_t> activateResult{0};
    std::atomic<bool> failFetch{false};
    std::atomic<int> activations{0}, deactivations{0}, flushes{0};

  private:
    const int32_t chunk_;
    uint8_t state_[4] = {1, 0, 0, 0};
    std::mutex mutex_;
    std::deque<Bytes> pending_;
    std::vector<Bytes> script_;
    bool scriptStarted_ = false;
};

// The feeding family stands in for every device family, so that no device layer is loaded
// for a test (and none of their threads runs beside the trace's).
inline constexpr int32_t kDeviceFamilies[] = {
    kavolib::driver::kTypeBluetooth, kavolib::driver::kTypeCard, kavolib::driver::kTypeUsb,
    kavolib::driver::kTypeEther};
inline void installFamily(kavolib::driver::DriverFamily* family) {
    for (int32_t type : kDeviceFamilies) kavolib::driver::setFamily(type, family);
}

// The services on context 0 (driver type TCP, served by the feeding family), with the API
// lock held for the whole test.
class ComTraceServiceTest : public ::testing::Test {
  protected:
    static constexpr int32_t kChunk = 60;  // window of 1200 bytes

    void SetUp() override {
        guard_ = std::make_unique<kavolib::ApiGuard>();
        for (int32_t i = 0; i < kavolib::kContextCount; ++i) kavolib::setUpContext(context(i), i);
        installFamily(&family_);
        for (int32_t i = 0; i < kavolib::kContextCount; ++i) context(i).driverType = kavolib::driver::kTypeEther;
        kavolib::comtrace::setUpRecordsOnce();
        makeCurrent(0);
    }
    void TearDown() override {
        for (int32_t i = 0; i < kavolib::kContextCount; ++i) {
            makeCurrent(i);
            kavolib::comtrace::comTrcDeactivate(i);
        }
        installFamily(nullptr);
        kavolib::setCurrentContextLocked(nullptr);
        guard_.reset();
    }

    static kavolib::KavoContext& context(int32_t n) { return kavolib::apiState().contexts[size_t(n)]; }
    static void makeCurrent(int32_t n) { kavolib::setCurrentContextLocked(&context(n)); }

    // The shared administration block of a context's trace, opened as a viewer would.
    static Bytes adminBlock(int32_t n) {
        auto mapping = win::FileMapping::open(kavolib::comtrace::localTraceNames(n).admin);
        if (!mapping) return {};
        auto* view = static_cast<uint8_t*>(win::mapView(mapping));
        Bytes copy(view, view + kavolib::comtrace::kAdminBlockSize);
        win::unmapView(view);
        return copy;
    }

    testsupport::TempRoot root_{"comtrace"};
    TraceFeedFamily family_{kChunk};
    std::unique_ptr<kavolib::ApiGuard> guard_;
};

}  // namespace comtrace_test
