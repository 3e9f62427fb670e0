// VornSetProcess: runs a set of Vorn requests through the device's secured session, one request
// after the other, each by its own CVornSetProcessRequest (a VornProcess that waits for its
// request). Item results: a finished request "Success" (0) or "Unsuccessful ReqStatus"
// (0x800402F6); a request that could not be started its error's HRESULT with "Request
// processing failed"; an item that is not a Vorn request 0x800402F2 "Vorn request expected in
// set"; items after the first failure and timed-out items stay "Unprocessed" (0x000402F0).
// A set with any of these fails with 0x800402F3 "Set processing failed" after every result
// was written.
//
// TimeoutThread, one per processor, counts active time (1000 ms per tick while a set runs) and
// gives up on requests whose completion has not arrived by their deadline (their Timeout,
// 60000 ms for 0, after their start). It runs on a win::Thread; its state is shared with the
// processor, so that a thread that does not end within the 5000 ms of the processor's
// destruction is abandoned safely.
//
// Threads: Process on the device's Process caller, under the device's Vorn lock; completions on
// the session's dispatcher thread; the watchdog on its own. The shared lock guards the tables,
// the outstanding count and the elapsed time.
// Lock order: the instruction layer's listener lock, then the shared lock (a completion
// reports to RequestFinished from the layer's end call). Nothing calls into the instruction
// layer under the shared lock: Clear cancels its timed-out requests after leaving it.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "caldata/sets_of_requests.h"
#include "com/ptr.h"
#include "kernel/logger.h"
#include "session/vorn_device.h"
#include "win/handle.h"
#include "win/thread.h"

namespace brastle {

class VornSetProcess;

class CVornSetProcessRequest : public VornProcess {
  public:
    CVornSetProcessRequest(VornDevice* device, IQzSetItem* item, VornSetProcess* owner);

    void instructionFinished(IQzVornRequest* request) override;
    // Runs the item's request and waits for it; raises "VornProcess::process failed" with the
    // HRESULT of a failing run.
    void Start();
    // Writes the item's Result and ResultText from the request's ReqStatus; true for success.
    bool SetItemResult();

  private:
    VornSetProcess* owner_;
    com::Ptr<IQzSetItem> item_;
};

class VornSetProcess {
  public:
    static constexpr uint32_t kTickMs = 1000;
    static constexpr uint32_t kStopWaitMs = 5000;
    static constexpr uint32_t kDefaultTimeoutMs = 60000;

    VornSetProcess(VornDevice* device, IQzLog* logger);
    ~VornSetProcess();
    VornSetProcess(const VornSetProcess&) = delete;
    VornSetProcess& operator=(const VornSetProcess&) = delete;

    void Process(IQzSetRequest* set);
    void RequestFinished(CVornSetProcessRequest* request);

    // For tests: whether a set is running, and whether the tables are empty.
    bool active() const;
    bool idle() const;

  private:
    // What the processor and its watchdog share.
    struct Shared {
        ~Shared();
        mutable std::mutex lock;
        int32_t outstanding = 0;
        win::Handle finished = 0;
        win::Handle stop = 0;
        win::Handle active = 0;
        std::set<CVornSetProcessRequest*> pending;
        std::list<CVornSetProcessRequest*> finishedList;
        std::list<CVornSetProcessRequest*> timedOut;
        std::multimap<uint32_t, CVornSetProcessRequest*> deadlines;
        uint32_t elapsed = 0;
        com::Ptr<IQzLog> logger;
        // Moves requests past their deadline to the timed-out list; the lock is held.
        void expireLocked();
    };
    static uint32_t TimeoutThread(const std::shared_ptr<Shared>& shared);
    void StartTimeoutThread();
    void StopTimeoutThread();
    void Clear();

    VornDevice* device_;
    std::shared_ptr<Shared> shared_;
    // Every request object of the running set, whichever table holds it (or none).
    std::vector<std::unique_ptr<CVornSetProcessRequest>> owned_;
    win::Thread thread_;
};

}  // namespace brastle
