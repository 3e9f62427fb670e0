// The internal trace thread of a context as the device open starts it: the file mode's
// event and text files against goldens on a manual clock (the lost-item line, the bus
// message with the extended flag, the overrun line), and the expert mode, which activates
// only when an outside tool asks through the named events.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "api_fixture.h"
#include "base/clock.h"
#include "comtrace/trace_bodies.h"
#include "comtrace_fixture.h"
#include "driver/driver_state.h"
#include "testsupport/clock_scope.h"
#include "win/sync.h"
#include "win/thread.h"
#include "testsupport/build_paths.h"

namespace api_test {
namespace {

using comtrace_test::Bytes;
using comtrace_test::rawItem;
using comtrace_test::TraceFeedFamily;
using namespace kavolib::comtrace;

constexpr uint32_t kRealWaitMs = 20000;

// What the interface reports in the file-mode goldens.
std::vector<Bytes> sessionItems() {
    return {rawItem(1, 100),
            rawItem(32, 5, {0x00, 0xF1, 0xFE, 0x98, 0x11, 0x22, 0x33, 0x44}),
            rawItem(33, 10, {0x00, 0x04, 0xF0, 0x0C, 0x01, 0x02, 0x03, 0x04}),
            rawItem(34, 20, {0x02}),
            rawItem(20, 30, {0x64, 0, 0, 0, 3}),
            rawItem(240, 1, {'T', 'r', 'a', 'c', 'e', ' ', 'o', 'n', '\r', '\n'}),
            rawItem(240, 3, {'B', 'u', 's', ' ', 'o', 'f', 'f', '\r', '\n'}),
            rawItem(16, 30),
            rawItem(99, 40)};
}

class ComTraceThreads : public ApiTest {
  protected:
    void SetUp() override {
        ApiTest::SetUp();
        comtrace_test::installFamily(&family_);
    }
    void TearDown() override {
        if (thread_.valid()) stop();
        ApiTest::TearDown();
        comtrace_test::installFamily(nullptr);
    }

    void start(const std::string& deviceKeys) {
        writeConfig(configText({{"A", {{"APP", "Simulation=1\n" + deviceKeys}}}},
                               "TracePath=" + traceFolder().string() + "\n"));
        ASSERT_EQ(0, KavoAdmInit());
        ASSERT_EQ(0, KavoAdmActivate());
        ASSERT_EQ(0, KavoInit(&handle_, "A", "APP"));
        kavolib::ApiGuard guard;
        kavolib::KavoContext& c = context();
        c.driverType = kavolib::driver::kTypeEther;
        c.traceExitEvent = win::createEvent(false, false);
        c.internalTraceRunning.value = 1;
        exitEvent_ = c.traceExitEvent;
        const int32_t number = handle_;
        thread_ = win::Thread([number](const win::StopToken&) {
            comTrcThread(number);
            return 0u;
        });
    }

    // As the device close: clear the flag and let the thread's last sleep run out. The
    // manual clock moves only while the thread stays busy for a while, so the end line keeps
    // the second of the start.
    void stop() {
        context().internalTraceRunning.value = 0;
        auto moved = std::chrono::steady_clock::now();
        if (manual_) manual_->advance(10);
        while (!thread_.finished()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (manual_ && std::chrono::steady_clock::now() - moved > std::chrono::milliseconds(50)) {
                manual_->advance(10);
                moved = std::chrono::steady_clock::now();
            }
        }
        thread_.join();
        thread_ = win::Thread{};
        EXPECT_EQ(win::WAIT_OBJECT_0, win::waitForSingleObject(exitEvent_, 0));
        kavolib::ApiGuard guard;
        win::closeHandle(context().traceExitEvent);
        context().traceExitEvent = 0;
    }

    kavolib::KavoContext& context() { return kavolib::apiState().contexts[size_t(handle_)]; }
    fs::path traceFolder() const { return root_ / "trace"; }

    // Waits (real time, without moving the clock) until the file holds the text.
    bool waitForText(const std::string& file, const std::string& text) {
        for (int i = 0; i < 5000; ++i) {
            if (readFile(traceFolder() / file).find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    // Waits (real time) until the thread's last fetch found the trace empty, so that the text
    // file's status line reports a drained trace however the thread was scheduled.
    bool waitForEmptyTrace() {
        for (int i = 0; i < 5000; ++i) {
            {
                kavolib::ApiGuard guard;
                if (comTrcLastError(handle_) == kComTrcEmpty) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    static std::string golden(const std::string& name) {
        return readFile(fs::path(testsupport::testDataDir()) / "comtrace" / name);
    }

    TraceFeedFamily family_{60};
    base::ManualClock* manual_ = nullptr;
    int32_t handle_ = -1;
    win::Handle exitEvent_ = 0;
    win::Thread thread_;
};

class ComTraceFileMode : public ComTraceThreads {
  protected:
    // 2023-11-14 22:13:20 UTC.
    testsupport::ManualClockScope clock_{1000, 1700000000000};
    void SetUp() override {
        ComTraceThreads::SetUp();
        manual_ = &clock_;
    }
};

TEST_F(ComTraceFileMode, ThreadsEventFileOnlyForComTrace1) {
    family_.script(sessionItems());
    start("ComTrace=1\n");
    ASSERT_TRUE(waitForText("intrnl1A.trc", "0003        -        384 0001 00\r\n"));
    stop();
    EXPECT_EQ(golden("intrnl1A.trc"), readFile(traceFolder() / "intrnl1A.trc"));
    EXPECT_FALSE(fs::exists(traceFolder() / "intrnl2A.dmp"));
    EXPECT_EQ(1, family_.deactivations);
}

TEST_F(ComTraceFileMode, ThreadsTextFileWithLostItemsFor0x11) {
    // Files of an earlier run are replaced, not continued.
    fs::create_directories(traceFolder());
    std::ofstream(traceFolder() / "intrnl1A.trc") << "old run\r\n";
    std::ofstream(traceFolder() / "intrnl1Aold.trc") << "older run\r\n";
    family_.script(sessionItems());
    start("ComTrace=17\n");
    ASSERT_TRUE(waitForText("intrnl1A.trc", "0003        -        384 0001 00\r\n"));
    ASSERT_TRUE(waitForEmptyTrace());
    stop();
    EXPECT_EQ(golden("intrnl1A.trc"), readFile(traceFolder() / "intrnl1A.trc"));
    EXPECT_FALSE(fs::exists(traceFolder() / "intrnl1Aold.trc"));
    EXPECT_EQ(golden("intrnl2A.dmp"), readFile(traceFolder() / "intrnl2A.dmp"));
}

TEST_F(ComTraceFileMode, ThreadsOverrunLineThenTheTraceGoesOn) {
    // A reader that takes one six-byte item per fetch of sixty falls a lap behind.
    std::vector<Bytes> items;
    for (uint32_t t = 0; t < 240; ++t) items.push_back(rawItem(1, t));
    family_.script(items);
    start("ComTrace=1\n");
    ASSERT_TRUE(waitForText("intrnl1A.trc", "00FE\r\n"));
    stop();
    EXPECT_EQ(golden("intrnl1A_overrun.trc"), readFile(traceFolder() / "intrnl1A.trc"));
    EXPECT_EQ(2, family_.flushes) << "activation and the synchronisation after the overrun";
}

TEST_F(ComTraceFileMode, ThreadsComTrace2HoldsTheWindowForViewersWithoutFiles) {
    start("ComTrace=2\n");
    for (int i = 0; i < 5000 && !win::FileMapping::open(localTraceNames(handle_).admin); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_NE(nullptr, win::FileMapping::open(localTraceNames(handle_).admin));
    context().internalTraceRunning.value = 0;
    clock_.advance(kLocalVariant.holdStepMs);
    stop();
    EXPECT_EQ(nullptr, win::FileMapping::open(localTraceNames(handle_).admin));
    EXPECT_EQ(1, family_.deactivations);
    EXPECT_FALSE(fs::exists(traceFolder() / "intrnl1A.trc"));
}

TEST_F(ComTraceFileMode, ThreadsExpertModeWithoutAToolNeverActivates) {
    win::Handle exit = win::createEvent(false, false, kExitEvent);
    start("ExpertMode=1\nComTrace=1\n");
    for (int i = 0; i < 40; ++i) {
        clock_.advance(50);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(0, family_.activations);
    EXPECT_EQ(nullptr, win::FileMapping::open(localTraceNames(handle_).window));
    context().internalTraceRunning.value = 0;
    clock_.advance(kLocalVariant.activateWaitMs);
    stop();
    EXPECT_EQ(win::WAIT_OBJECT_0, win::waitForSingleObject(exit, 0)) << "the tool is told";
    EXPECT_FALSE(fs::exists(traceFolder() / "intrnl1A.trc")) << "expert mode writes no file";
    win::closeHandle(exit);
}

// An outside tool switches the trace on and off and reads the window meanwhile (on the
// system clock, sped up).
TEST_F(ComTraceThreads, ThreadsExpertModeServesAnOutsideTool) {
    testsupport::ScaledClockScope fast(5.0);
    win::Handle request = win::createEvent(false, false, kActivateRequestEvent);
    win::Handle response = win::createEvent(false, false, kActivateResponseEvent);
    win::Handle stopRequest = win::createEvent(false, false, kDeactivateRequestEvent);
    win::Handle stopped = win::createEvent(false, false, kDeactivateResponseEvent);
    start("ExpertMode=1\n");
    win::setEvent(request);
    ASSERT_EQ(win::WAIT_OBJECT_0, win::waitForSingleObject(response, kRealWaitMs));
    for (uint32_t t = 1; t <= 30; ++t) family_.feed(rawItem(1, t));

    auto adminMapping = win::FileMapping::open(localTraceNames(handle_).admin);
    auto windowMapping = win::FileMapping::open(localTraceNames(handle_).window);
    ASSERT_NE(nullptr, adminMapping);
    ASSERT_NE(nullptr, windowMapping);
    auto* admin = static_cast<uint8_t*>(win::mapView(adminMapping));
    auto* window = static_cast<uint8_t*>(win::mapView(windowMapping));
    uint32_t written = 0;
    for (int i = 0; i < 5000 && written < 180; ++i) {
        // As a viewer: a position read while the update counter was odd or moved is read again.
        const uint32_t before = base::readLe32(admin + 8);
        written = base::readLe32(admin + 12);
        if (before % 2 || before != base::readLe32(admin + 8)) written = 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(180u, written) << "the thread pumps the items into the window";
    for (uint32_t t = 1; t <= 30; ++t) {
        EXPECT_EQ(1, window[6 * (t - 1)]);
        EXPECT_EQ(t, base::readLe32(window + 6 * (t - 1) + 2)) << "raw, as the interface sent it";
    }
    win::unmapView(admin);
    win::unmapView(window);
    adminMapping.reset();
    windowMapping.reset();

    win::setEvent(stopRequest);
    ASSERT_EQ(win::WAIT_OBJECT_0, win::waitForSingleObject(stopped, kRealWaitMs));
    EXPECT_EQ(nullptr, win::FileMapping::open(localTraceNames(handle_).admin));
    EXPECT_EQ(1, family_.deactivations);
    stop();
    for (win::Handle h : {request, response, stopRequest, stopped}) win::closeHandle(h);
}

}  // namespace
}  // namespace api_test
