// A communicator on the recording doubles of the data-link library, under a manual clock that
// moves only while every other thread of the test is blocked: the communicator's waits pass
// at once, and nothing the doubles do is overtaken by the clock.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "communicator.h"
#include "device/link_api.h"
#include "device/wnx_api.h"
#include "device_testsupport/recording_link_api.h"
#include "device_testsupport/recording_wnx_api.h"
#include "download/calibration_settings.h"
#include "testsupport/clock_scope.h"
#include "testsupport/idle_threads.h"
#include "testsupport/temp_folder.h"

namespace download::test {

class CommunicatorFixture : public ::testing::Test {
  protected:
    CommunicatorFixture() {
        std::ofstream(folder_ / "a.cal") << "x";
        settings.SetCalibrationFileList(base::utf8ToUtf16((folder_ / "a.cal").string()));
        settings.SetPcPort(1);
        settings.SetPassword("ABC");
    }
    ~CommunicatorFixture() override {
        onClock([&] { communicator.reset(); });
    }

    // The record as the settings check leaves it for `protocol` (the check's own result, the
    // serial numbers', is not wanted here).
    void checkSettings(int32_t protocol) {
        settings.SetDataLinkProtocol(protocol);
        settings.Validate();
    }

    // Runs `work` on a thread of its own and moves the clock while it waits, 50 ms at a time
    // and only at a moment when every other thread was blocked at once; `step` runs on this
    // thread before each move of the clock. Gives the clock time `work` took, as the
    // worker saw it (a move after its end is not counted).
    uint64_t onClock(const std::function<void()>& work, const std::function<void()>& step = {}) {
        std::atomic<bool> done{false};
        uint64_t took = 0;
        std::thread worker([&] {
            const uint64_t start = clock.monotonicMs();
            work();
            took = clock.monotonicMs() - start;
            done = true;
        });
        while (!done) {
            if (step) step();
            if (testsupport::otherThreadsBlockedAtOnce())
                clock.advance(50);
            else
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        worker.join();
        return took;
    }

    // The communicator with its device open (the opening calls forgotten).
    void openDevice() {
        int32_t result = -1;
        onClock([&] { result = communicator->InitializeWnx(false); });
        ASSERT_EQ(result, 0);
        wnx.clearCalls();
    }

    std::vector<std::string> argsOf(const std::string& name) const {
        std::vector<std::string> found;
        for (const auto& call : wnx.calls())
            if (call.name == name) found.push_back(call.args);
        return found;
    }

    testsupport::ManualClockScope clock{0, 0};
    testsupport::TempFolder folder_{"communicator"};
    brastle::testing::RecordingWnxApi wnx;
    brastle::testing::RecordingLinkApi link;
    brastle::WnxApiOverride wnxOverride{wnx};
    brastle::LinkApiOverride linkOverride{link};
    CCalibrationSettings settings;
    std::unique_ptr<CCommunicator> communicator =
        std::make_unique<CCommunicator>(&settings, nullptr);
};

}  // namespace download::test
