// Fixture of the remote API client tests: a fresh install root whose configuration has a
// network unit "A" (application "NET", interface "KNET_127.0.0.1"), a second network unit
// "B" on the same interface and a simulated unit "S" (application "SIM"); the remote server
// stand-in runs in this process on an ephemeral loopback port (KAVO_REMOTE_PORT) and serves
// the client's context on unit S, so a forwarded call ends on the simulated interface. Time runs on a manual clock unless a test
// installs another.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "admin/api_state.h"
#include "api_fixture.h"
#include "base/clock.h"
#include "remote/remote_slots.h"
#include "remote_server/remote_server.h"
#include "testsupport/clock_scope.h"

namespace api_test {

// The ECU answers of the simulated interface: 21 xx gives 61 01.
inline const char* const kRemoteInterfaceFile =
    "[POWERSUPPLY]\nUBatt = 12500\nUBattCurrent = 1\nUBattHistory = 0\n"
    "[IGNITION]\nIgnition=11000\n[LOOPTEST]\n";
inline const char* const kRemoteEcuFile = "[REQUEST]\nA1 = 21,XX\n[RESPONSE]\nA1 = 61,01\n[LAST]\n";

// The manual clock of these tests, which also tells when a caller has begun to wait for its
// remote answer and when it has seen that wait run out: a timed wait asks the clock how long
// it may block, with the time it has left (nothing else here waits the remote time-out, 10 s
// + 5 s, of the network device), and reads the clock to learn whether its deadline passed.
class RemoteTestClock : public base::ManualClock {
  public:
    static constexpr uint64_t kRemoteWaitMs = 15000;

    using ManualClock::ManualClock;
    std::chrono::nanoseconds waitSlice(uint64_t ms) const override {
        if (ms == kRemoteWaitMs) callWaiting_.store(true);
        return ManualClock::waitSlice(ms);
    }
    uint64_t monotonicMs() const override {
        const uint64_t now = ManualClock::monotonicMs();
        if (onCallerThread_) callerSaw_.store(now);
        return now;
    }
    // Makes the calling thread the caller whose reads of the clock are watched.
    static void markCaller() { onCallerThread_ = true; }
    // Forgets the waits seen so far: the next call's wait is the one to look for.
    void forgetWaits() {
        callWaiting_.store(false);
        callerSaw_.store(0);
    }
    bool callWaiting() const { return callWaiting_.load(); }
    // Whether the caller has read the clock at `ms` or later.
    bool callerSaw(uint64_t ms) const { return callerSaw_.load() >= ms; }

  private:
    static inline thread_local bool onCallerThread_ = false;
    mutable std::atomic<bool> callWaiting_{false};
    mutable std::atomic<uint64_t> callerSaw_{0};
};

class RemoteTest : public ApiTest {
  protected:
    // Device keys of the network application (the remote time-out is 10 s + 5 s).
    virtual std::string networkKeys() const { return "InterfaceDeadlockTimeout=10\n"; }
    // Further device keys of the served application (unit S, simulated).
    virtual std::string servedKeys() const { return ""; }

    void SetUp() override {
        ApiTest::SetUp();
        remote_server::Options options;
        options.unit = "S";
        options.application = "SIM";
        server_ = std::make_unique<remote_server::Server>(options);
        ASSERT_TRUE(server_->start());
        ::setenv("KAVO_REMOTE_PORT", std::to_string(server_->port()).c_str(), 1);

        const fs::path sim = root_ / "c" / "SIM";
        fs::create_directories(sim);
        std::ofstream(sim / "kavo.sim", std::ios::binary) << kRemoteInterfaceFile;
        std::ofstream(sim / "ecu_ffff.sim", std::ios::binary) << kRemoteEcuFile;
        writeConfig(configText(
            {{"A", {{"NET", networkKeys()}}},
             {"B", {{"NET2", networkKeys()}}},
             {"S", {{"SIM", "Simulation=1\nInterfaceDeadlockTimeout=65535\n" + servedKeys()}}}},
            "TracePath=C:\\TRACEFILES\nSimulationPath=C:\\SIM\n",
            {{"A", "KNET_127.0.0.1"}, {"B", "KNET_127.0.0.1"}},
            "[FIRMWARE]\nNoOfSets=1\n[FIRMWARE1]\nType=304\nPath=fw\\net\nReceiveTimeout=5000\n"
            "DynamicConcepts=0\nNoOfApplications=1\nApplication1=*\n"));
        writeWindowsFile("NETKAVO.INI",
                         "[DESCRIPTION]\nVersion=1\n[KAVO]\nNoOfKAVOs=1\n"
                         "[KAVO1]\nType=KAVOnet\nTarget=127.0.0.1\nIsName=0\n");
        useLibraryFolder();
        startActivated();
        ASSERT_EQ(0, KavoInit(&h_, "A", "NET"));
    }

    void TearDown() override {
        if (h_ >= 0) KavoEnd(h_);
        server_.reset();
        ::unsetenv("KAVO_REMOTE_PORT");
        ApiTest::TearDown();
    }

    // Opens the network context (connect, KAVOSUPERINIT, YRG_KAVOOPEN).
    void open() {
        ASSERT_EQ(0, KavoOpen(h_));
        int16_t status = -1;
        ASSERT_EQ(0, KavoGetStatus(h_, &status));
        ASSERT_EQ(0, status);
    }

    // Opens again once a reset closed the context's link; the opens it took, each a connection
    // of its own. The server ends the old connection's session in its own time; until it has,
    // the unit is still bound there and a new session is refused (39), as a second client
    // would be.
    uint32_t reopen() {
        uint32_t opens = 0;
        EXPECT_TRUE(eventually([&] {
            ++opens;
            return KavoOpen(h_) == 0;
        }));
        int16_t status = -1;
        EXPECT_EQ(0, KavoGetStatus(h_, &status));
        EXPECT_EQ(0, status);
        return opens;
    }

    // Waits until the condition holds; whether it did. The limit (30 s of real time) only
    // ends a wait for what never comes; a busy machine takes its time within it.
    static bool eventually(const std::function<bool()>& condition) {
        for (int i = 0; i < 6000; ++i) {
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return condition();
    }

    int32_t h_ = -1;
    // Whether the answer of the call in progress has begun to arrive: the receive thread has
    // read its header and taken the call's request up.
    bool answerTakenUp() {
        kavolib::ApiGuard guard;
        kavolib::remote::RemoteSlot* slot =
            kavolib::remote::usableSlot(kavolib::apiState().contexts[h_].remoteHandle);
        return slot && slot->link && slot->link->requestsWaiting() == 0;
    }

    // Runs a call on a thread of its own, as the caller the clock watches.
    std::future<int32_t> startCall(std::function<int32_t()> call) {
        clock_.forgetWaits();
        return std::async(std::launch::async, [call = std::move(call)] {
            RemoteTestClock::markCaller();
            return call();
        });
    }

    // Expires the remote time-out of the call started last once it waits for its answer, and
    // returns when the caller has read the clock past its deadline: its wait then gives up
    // even if the answer comes in before the caller runs again.
    void expireWaitingCall() {
        ASSERT_TRUE(eventually([&] { return clock_.callWaiting(); }));
        clock_.advance(RemoteTestClock::kRemoteWaitMs + 1);
        const uint64_t expired = clock_.monotonicMs();
        ASSERT_TRUE(eventually([&] { return clock_.callerSaw(expired); }));
    }

    testsupport::ClockScope<RemoteTestClock> clock_{1000000};
    std::unique_ptr<remote_server::Server> server_;
};

}  // namespace api_test
