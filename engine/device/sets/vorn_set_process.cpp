// VornSetProcess and CVornSetProcessRequest; see vorn_set_process.h.
#include "vorn_set_process.h"

#include <algorithm>
#include <cstdio>

#include "com/activation.h"
#include "com/bstr.h"
#include "com/com_error.h"
#include "kernel/error_report.h"
#include "set_results.h"
#include "win/sync.h"

namespace brastle {

namespace {

// Runs the Vorn requests of a set in order and writes a result into each item. Process creates one
// CVornSetProcessRequest per request, enters it in the shared tables and starts it; completions
// arrive through RequestFinished, while TimeoutThread expires what stays pending. Both sides take
// a request out of pending under the shared lock and lower the outstanding count, and the finished
// event wakes Process when that count reaches zero. Clear then empties the tables for the next
// set.
[[noreturn]] void raiseVornSetError(HRESULT hr, const char* text) {
    kernel::raiseError(hr, iidOf<IQzWnxSet>(), "%s", text);
}

// The HRESULTs of both puts are ignored, so an item that refuses its result does not stop the set.
void writeResult(IQzSetItem* item, HRESULT result, std::u16string_view text) {
    item->put_Result(result);
    item->put_ResultText(com::Bstr(text).get());
}

}  // namespace

// ---- CVornSetProcessRequest -------------------------------------------------------------------

CVornSetProcessRequest::CVornSetProcessRequest(VornDevice* device, IQzSetItem* item,
                                               VornSetProcess* owner)
    : VornProcess(device->getInstructionLayer()), owner_(owner), item_(item) {}

void CVornSetProcessRequest::instructionFinished(IQzVornRequest* request) {
    // The owner records the completion before the waiting Start is released: once released, the
    // set may end and delete this object, and a request it did not find finished would lose its
    // "Unsuccessful ReqStatus" result.
    owner_->RequestFinished(this);
    VornProcess::instructionFinished(request);
}

void CVornSetProcessRequest::Start() {
    com::Ptr<IUnknown> object;
    com::check(item_->get_request(object.put()));
    com::Ptr<IQzRequest> request = object.as<IQzRequest>();
    if (!request) raiseVornSetError(SOR_E_INVALIDREQUEST, "Vorn request expected in set");
    const HRESULT hr = process(request.get(), nullptr, true);
    if (FAILED(hr)) raiseVornSetError(hr, "VornProcess::process failed");
}

// Any status other than REQUEST_SUCCESS becomes SOR_E_REQSTATUS. The return value lets Process
// fail the set without reading the item back.
bool CVornSetProcessRequest::SetItemResult() {
    com::Ptr<IUnknown> object;
    tagRequestStatusEnum status{};
    if (SUCCEEDED(item_->get_request(object.put())) && object) {
        if (auto request = object.as<IQzRequest>()) request->get_ReqStatus(&status);
    }
    const HRESULT result = status == REQUEST_SUCCESS ? S_OK : SOR_E_REQSTATUS;
    writeResult(item_.get(), result, SetItemResultText(result));
    return result == S_OK;
}

// ---- VornSetProcess ---------------------------------------------------------------------------

VornSetProcess::Shared::~Shared() {
    for (win::Handle h : {finished, stop, active})
        if (h) win::closeHandle(h);
}

VornSetProcess::VornSetProcess(VornDevice* device, IQzLog* logger)
    : device_(device), shared_(std::make_shared<Shared>()) {
    shared_->logger = logger;
    // The result is not checked: without a logger the set still runs, and expireLocked tests the
    // pointer before it logs.
    if (!shared_->logger) com::createInstance("Halvard.Logger", shared_->logger);
    shared_->finished = win::createEvent(true, false);
    if (!shared_->finished) {
        kernel::raiseError(E_FAIL, iidOf<IQzWnxSet>(),
                           "Failed to create set processing finished event: 0x%08lx", 0ul);
    }
    StartTimeoutThread();
}

// The watchdog is told to stop before the request objects go. If it outlives the wait, Clear has
// still emptied the tables under the lock, so it finds no pointer to a deleted request.
VornSetProcess::~VornSetProcess() {
    StopTimeoutThread();
    Clear();
}

void VornSetProcess::StartTimeoutThread() {
    shared_->stop = win::createEvent(true, false);
    shared_->active = win::createEvent(true, false);
    if (!shared_->stop || !shared_->active) {
        kernel::raiseError(E_FAIL, iidOf<IQzWnxSet>(),
                           "Failed to create timeout thread event: 0x%08lx", 0ul);
    }
    // The thread captures this copy and not the processor, so it never reaches a member of a
    // destroyed VornSetProcess.
    std::shared_ptr<Shared> shared = shared_;
    try {
        thread_ = win::Thread([shared](const win::StopToken&) { return TimeoutThread(shared); });
    } catch (...) {
        kernel::raiseError(E_FAIL, iidOf<IQzWnxSet>(),
                           "CreateThread( TimeoutThread ) failed: 0x%08lx", 0ul);
    }
}

void VornSetProcess::StopTimeoutThread() {
    win::setEvent(shared_->stop);
    // A thread that does not end in time is abandoned; it owns its share of the state.
    if (thread_.valid()) thread_.stop(kStopWaitMs);
}

uint32_t VornSetProcess::TimeoutThread(const std::shared_ptr<Shared>& shared) {
    for (;;) {
        const win::Handle both[2] = {shared->stop, shared->active};
        // Sleeps here while no set runs. The stop event comes first in the array because the
        // lowest signalled index is returned, so stop wins when both are set.
        if (win::waitForMultipleObjects(2, both, false, win::INFINITE) == win::WAIT_OBJECT_0)
            return 0;
        for (;;) {
            // The wait on stop doubles as the tick timer, so a stop request is seen at once and
            // not after the rest of the second.
            if (win::waitForSingleObject(shared->stop, kTickMs) == win::WAIT_OBJECT_0) return 0;
            {
                std::lock_guard guard(shared->lock);
                // Never reset between sets. Deadlines are made from the current value, so only the
                // difference matters.
                shared->elapsed += kTickMs;
                shared->expireLocked();
            }
            if (win::waitForSingleObject(shared->active, 0) != win::WAIT_OBJECT_0) break;
        }
    }
}

void VornSetProcess::Shared::expireLocked() {
    // The comparison is strict and time moves in whole ticks: a deadline entered at 3000 with a
    // limit of 60000 is 63000, and it expires on the tick that brings elapsed to 64000.
    while (!deadlines.empty() && deadlines.begin()->first < elapsed) {
        CVornSetProcessRequest* request = deadlines.begin()->second;
        deadlines.erase(deadlines.begin());
        // A finished request leaves its deadline behind. It is no longer pending, so the entry is
        // dropped without counting the request twice.
        if (!pending.erase(request)) continue;
        if (logger) {
            logger->LogMessage(com::Bstr("Vorn request timed out"), QzMediumLevel, 4098,
                               com::Bstr("VornSetProcess"), __LINE__,
                               static_cast<int32_t>(win::currentThreadId()));
        }
        timedOut.push_back(request);
        --outstanding;
    }
    if (outstanding <= 0) win::setEvent(finished);
}

void VornSetProcess::RequestFinished(CVornSetProcessRequest* request) {
    std::lock_guard guard(shared_->lock);
    // Only a pending request is counted. A completion that comes after the watchdog gave up, or a
    // second one for the same request, changes neither the list nor the count.
    if (shared_->pending.erase(request)) {
        shared_->finishedList.push_back(request);
        --shared_->outstanding;
    }
    if (shared_->outstanding <= 0) win::setEvent(shared_->finished);
}

bool VornSetProcess::active() const {
    return win::waitForSingleObject(shared_->active, 0) == win::WAIT_OBJECT_0;
}

bool VornSetProcess::idle() const {
    std::lock_guard guard(shared_->lock);
    // owned_ is tested as well because a request whose start failed is in none of the other
    // tables.
    return shared_->pending.empty() && shared_->finishedList.empty() && shared_->timedOut.empty() &&
           shared_->deadlines.empty() && owned_.empty();
}

void VornSetProcess::Clear() {
    // These locals outlive the locked block, so the request objects are destroyed after the lock
    // is released and after the timed-out ones, which point into owned, were cancelled.
    std::vector<std::unique_ptr<CVornSetProcessRequest>> owned;
    std::list<CVornSetProcessRequest*> timedOut;
    {
        std::lock_guard guard(shared_->lock);
        shared_->deadlines.clear();
        timedOut.swap(shared_->timedOut);
        shared_->pending.clear();
        shared_->finishedList.clear();
        owned.swap(owned_);
    }
    // Cancelled outside the lock: a cancel waits for an end call of its request under way, and
    // that call reports to RequestFinished, which takes the lock. The objects go after.
    for (CVornSetProcessRequest* request : timedOut) request->cancelInstruction();
}

void VornSetProcess::Process(IQzSetRequest* set) {
    kernel::guardRoutine("VornSetProcess::Process", [&] {
        if (!set) raiseVornSetError(E_INVALIDARG, "set parameter was NULL");
        com::Ptr<IQzCollection> items;
        set->get_Requests(items.put());
        if (!items) raiseVornSetError(SOR_E_INVALIDSET, "empty request set");
        int32_t count = 0;
        com::check(items->get_Count(&count));
        if (count == 0) return;

        win::resetEvent(shared_->finished);
        win::setEvent(shared_->active);
        {
            std::lock_guard guard(shared_->lock);
            // Set to the full count before the first start, so an early completion cannot end the
            // set: with three items, the first one to finish leaves 2.
            shared_->outstanding = count;
        }
        // Cleans up on every way out, including a thrown error. The active event is reset first,
        // so the watchdog goes back to its long wait, and then the tables are emptied.
        struct EndOfSet {
            VornSetProcess* self;
            ~EndOfSet() {
                win::resetEvent(self->shared_->active);
                self->Clear();
            }
        } end{this};

        bool failed = false;
        for (int32_t location = 0; location < count; ++location) {
            com::Ptr<IQzSetItem> item = SetItemAt(items.get(), location);
            if (!item) raiseVornSetError(SOR_E_INVALIDSET, "invalid set item in request set");
            writeResult(item.get(), SOR_S_UNPROCESSED, SetItemResultText(SOR_S_UNPROCESSED));
            // After a failure the loop goes on only to mark the remaining items as unprocessed.
            if (failed) continue;
            bool itemFailed = false;
            com::Ptr<IUnknown> object;
            com::check(item->get_request(object.put()));
            com::Ptr<IQzVornRequest> vorn = object ? object.as<IQzVornRequest>() : nullptr;
            if (!vorn) {
                writeResult(item.get(), SOR_E_INVALIDREQUEST, u"Vorn request expected in set");
                itemFailed = true;
            } else {
                int32_t timeout = 0;
                vorn->get_Timeout(&timeout);
                const uint32_t limit =
                    timeout > 0 ? static_cast<uint32_t>(timeout) : kDefaultTimeoutMs;
                CVornSetProcessRequest* request = nullptr;
                try {
                    auto made = std::make_unique<CVornSetProcessRequest>(device_, item.get(), this);
                    request = made.get();
                    {
                        // Registered before Start, because the completion arrives while Start is
                        // still waiting and RequestFinished ignores a request it does not find in
                        // pending.
                        std::lock_guard guard(shared_->lock);
                        owned_.push_back(std::move(made));
                        shared_->pending.insert(request);
                    }
                    request->Start();
                    std::lock_guard guard(shared_->lock);
                    shared_->deadlines.emplace(shared_->elapsed + limit, request);
                } catch (const com::ComError& e) {
                    writeResult(item.get(), e.hr(), u"Request processing failed");
                    itemFailed = true;
                    std::lock_guard guard(shared_->lock);
                    // The pointer is still null when creating the object was what threw; then
                    // nothing was registered.
                    if (request) shared_->pending.erase(request);
                }
            }
            if (itemFailed) {
                failed = true;
                std::lock_guard guard(shared_->lock);
                // Items that will not be started must not be waited for, so the count falls back
                // to what is pending. If item 3 of 5 fails after two have finished, it drops from
                // 3 to 0 and the event is set here.
                shared_->outstanding = static_cast<int32_t>(shared_->pending.size());
                if (shared_->outstanding == 0) win::setEvent(shared_->finished);
            }
        }
        win::waitForSingleObject(shared_->finished, win::INFINITE);
        std::list<CVornSetProcessRequest*> finished;
        bool timedOut = false;
        {
            std::lock_guard guard(shared_->lock);
            // Copied under the lock, so that the calls into the items below run without it.
            finished = shared_->finishedList;
            timedOut = !shared_->timedOut.empty();
        }
        // Goes through the whole list even after a failure, so each finished request gets its own
        // result before the set's error is raised.
        for (CVornSetProcessRequest* request : finished)
            if (!request->SetItemResult()) failed = true;
        if (failed || timedOut) raiseVornSetError(SOR_E_SETFAILED, "Set processing failed");
    });
}

}  // namespace brastle
