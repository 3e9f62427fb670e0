// CSelfTestThread: the interface's self test on a worker thread. It reads the information
// record, the MAC address and the SSIDs into the snapshot, runs the interface's tests, and,
// when the interface has a WLAN module, the module test, the WLAN link test (after the user
// has unplugged USB) and the PC's network information.
//
// The worker never touches the page or the shared state: every result goes to the UI thread
// through the page's sink as it comes, so what a time-out leaves behind is what arrived so
// far. A time-out asks the worker to stop (stop()); it ends at its next step, and the page
// drops whatever it still reports. Calls on the interface are made under the access lock, so
// that a worker the page has given up on never overlaps the page's own calls.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "manager_state.h"
#include "reports.h"
#include "settings.h"
#include "thread_base.h"
#include "ui/ui_host.h"
#include "vci_access.h"

namespace olmstave {

inline constexpr uint32_t kSelfTestFirstPhaseMs = 50000;
inline constexpr uint32_t kSelfTestWlanPhaseMs = 40000;
inline constexpr uint32_t kUnplugPauseMs = 3000;
inline constexpr uint32_t kLinkTestPauseMs = 8000;

// Result pictures.
inline constexpr int32_t kPictureNotRun = 151;
inline constexpr int32_t kPicturePassed = 147;
inline constexpr int32_t kPictureFailed = 148;
inline constexpr int32_t kPictureNoResult = 149;

// The picture controls of the tests 10 to 18, then the module test (19) and the link test.
inline constexpr int32_t kTestPictures[] = {1061, 1062, 1063, 1064, 1065, 1066, 1067, 1068, 1069};
inline constexpr int32_t kModuleTestPicture = 1085;
inline constexpr int32_t kLinkTestPicture = 1070;

// What the worker reports; every call is made on the UI thread.
class SelfTestSink {
  public:
    virtual ~SelfTestSink() = default;
    virtual void selfTestStarted() = 0;
    virtual void setTimeout(uint32_t ms) = 0;  // 0: stop the time-out
    virtual void setPicture(int32_t control, int32_t picture) = 0;
    virtual void storeRecord(const SelfTestRecord& record) = 0;
    virtual void storeSnapshot(const SelfTestSnapshot& snapshot) = 0;
    virtual void storeNetwork(const PcNetworkInfo& network) = 0;
    // The user's answer to a box of that string (caption, buttons, icon as given).
    virtual int32_t ask(int32_t text, int32_t caption, ui::Buttons buttons, ui::Icon icon) = 0;
    // The end of the run: the report of that record is written unless the run was given up.
    virtual void selfTestEnded(const SelfTestRecord& record) = 0;
};

// What the worker starts from, taken on the UI thread.
struct SelfTestInput {
    SelfTestRecord record{};
    SelfTestSnapshot snapshot;
    SetupRecords records;
    uint8_t connectionManagement = 0;
    uint16_t switchingTime = 0;
    bool wlanModule = false;
    std::string notAvailableText;  // the MAC address when it cannot be read
};

class CSelfTestThread : public CThreadBase {
  public:
    // `post` runs a task on the UI thread and `send` runs it there and waits; either drops
    // the task once the page gave up the run.
    using Poster = std::function<void(std::function<void(SelfTestSink&)>)>;
    CSelfTestThread(CVciAccess& access, const Settings& settings, std::mutex& accessLock,
                    SelfTestInput input, Poster post, Poster send);
    ~CSelfTestThread() override;

    void stop() { stop_ = true; }
    uint32_t Run() override;

  private:
    bool stopped() const { return stop_.load(); }
    void firstPhase();
    void wlanPhase(const WlanValues& wlan);
    void commitRecord();

    CVciAccess& access_;
    const Settings& settings_;
    std::mutex& accessLock_;
    SelfTestInput in_;
    Poster post_;
    Poster send_;
    std::atomic<bool> stop_{false};
};

}  // namespace olmstave
