// RecordingWnxApi: a double of the data-link library for the device objects' tests. It records
// every call with its arguments as text, answers each call with the statuses scripted for it
// (0 once the script is used up), keeps devices and sets of its own, and completes an
// asynchronous wnxProcessSet by calling the set's callback from a thread of its own, as the
// library does.
//
// Devices: handles 1, 2, ... in order of opening; an open writes `claimedAddress` back when set,
// and wnxGetDeviceInfo describes the device with its open arguments and addresses.
// Requests: a request without a set completes at once with its scripted status; one queued in a
// set takes its scripted final status when queued and completes in wnxProcessSet, which answers
// 87 when one of them failed. Reads copy the scripted reply bytes (zeros when none) up to the
// descriptor's length.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "device/wnx_api.h"

namespace brastle::testing {

class RecordingWnxApi final : public WnxApi {
  public:
    struct Call {
        std::string name;                // "wnxOpenDevice"
        std::string args;                // "port=1 irq=4 ..." as each call writes them
        std::vector<uint8_t> data;       // data handed to a write or a command
    };

    RecordingWnxApi();
    ~RecordingWnxApi() override;

    // The next call of `name` answers `status` (queued in order).
    void script(const std::string& name, wnxStatus status);
    // The final status of the next request queued in a set (or run alone when read, write and
    // command have no status of their own scripted).
    void scriptRequest(wnxStatus status);
    // The bytes the next read gives.
    void scriptReadData(std::vector<uint8_t> bytes);
    std::optional<uint8_t> claimedAddress;

    std::vector<Call> calls() const;
    std::vector<std::string> callNames() const;
    size_t count(const std::string& name) const;
    void clearCalls();
    // Waits until every callback thread started so far has returned.
    void waitForCallbacks();
    // Waits until `name` has been called (on any thread) at least once.
    void waitForCall(const std::string& name);

    wnxStatus initialize() override;
    void terminate() override;
    wnxStatus openDevice(WNX_DEVICE* device, int32_t port, uint16_t irq, uint16_t pcPortAddr,
                         uint32_t pcMemAddr, int32_t dlaType, int32_t linkProtocol,
                         uint16_t dlaChannel, int32_t pcBaud, int32_t dlaBaud,
                         const char* password, uint16_t piggyback, uint8_t* localAddress,
                         uint8_t remoteAddress, wnxDeviceOptions* options) override;
    wnxStatus closeDevice(WNX_DEVICE device) override;
    wnxStatus getDeviceInfo(WNX_DEVICE device, wnxDeviceInfoRecord* info) override;
    wnxStatus changeSingleInstOpt(WNX_DEVICE device, uint32_t options) override;
    // Fills the J1939 defaults the library gives (local address 249).
    wnxStatus setDefaultDeviceOptions(int32_t linkProtocol, int32_t dlaType,
                                      wnxDeviceOptions* options) override;
    wnxStatus read(const WNX_DATA_LINK* link, const WNX_READ_PARAMS* params, void* buffer,
                   uint32_t* length, WNX_SET set, WNX_TAG* tag) override;
    wnxStatus write(const WNX_DATA_LINK* link, const WNX_WRITE_PARAMS* params, const void* data,
                    WNX_SET set, WNX_TAG* tag) override;
    wnxStatus command(const WNX_DATA_LINK* link, int32_t command, const void* data,
                      uint16_t length, WNX_SET set, WNX_TAG* tag) override;
    wnxStatus createSet(WNX_SET* set) override;
    wnxStatus deleteSet(WNX_SET set) override;
    wnxStatus setMaxPendingReplies(WNX_SET set, uint16_t limit) override;
    wnxStatus processSet(WNX_SET set, const wnxProcessOptions* options) override;
    wnxStatus getSetError(WNX_SET set, WNX_TAG* tag, int32_t mode) override;

  private:
    struct Device {
        wnxDeviceInfoRecord info{};
    };
    struct Queued {
        uintptr_t tag = 0;
        wnxStatus status = 0;
        void* buffer = nullptr;  // a read's buffer and length, filled when the set runs
        uint32_t* length = nullptr;
        uint32_t wanted = 0;
        std::vector<uint8_t> reply;
    };

    wnxStatus nextLocked(const std::string& name);
    wnxStatus requestStatusLocked(const std::string& name);
    void recordLocked(std::string name, std::string args, std::vector<uint8_t> data = {});
    wnxStatus queueLocked(WNX_SET set, WNX_TAG* tag, Queued request);

    mutable std::mutex mutex_;
    std::condition_variable called_;
    std::vector<Call> calls_;
    std::map<std::string, std::deque<wnxStatus>> scripts_;
    std::deque<wnxStatus> requestStatuses_;
    std::deque<std::vector<uint8_t>> readData_;
    std::map<WNX_DEVICE, Device> devices_;
    WNX_DEVICE nextDevice_ = 1;
    std::map<WNX_SET, std::vector<Queued>> sets_;
    WNX_SET nextSet_ = 1;
    uintptr_t nextTag_ = 0x100;
    std::vector<std::thread> callbackThreads_;
};

}  // namespace brastle::testing
