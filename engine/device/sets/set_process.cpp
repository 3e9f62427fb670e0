// SetProcess; see set_process.h.
#include "sets/set_process.h"

#include "kernel/error_report.h"
#include "sets/mfp_set_process.h"
#include "sets/set_results.h"
#include "sets/vorn_set_process.h"

namespace brastle {

// Picks the processor for a request set and runs the set through it. ProcessSet reads the protocol
// of item 0 and hands the whole set to mfpSetProcessor_ or vornSetProcessor_, so the matching
// Create method has to run first. Options and the lock pointer are kept as members and take effect
// when the next set starts.
SetProcess::SetProcess() = default;
// Defined here, where both processor classes are complete types: the header only declares them,
// and unique_ptr needs the full type to delete.
SetProcess::~SetProcess() = default;

void SetProcess::CreateMfpSetProcessor(uint16_t device, IQzConfiguration* configuration) {
    mfpSetProcessor_ = std::make_unique<MfpSetProcess>(device, *this, configuration);
}

void SetProcess::ReleaseSetProcessors() {
    mfpSetProcessor_.reset();
    vornSetProcessor_.reset();
}

void SetProcess::CreateVornSetProcessor(VornDevice* device) {
    // The null logger makes VornSetProcess create one of its own.
    vornSetProcessor_ = std::make_unique<VornSetProcess>(device, nullptr);
}

void SetProcess::ReleaseVornSetProcessor() {
    vornSetProcessor_.reset();
}

void SetProcess::SetProcessLock(std::recursive_mutex* lock) {
    lock_ = lock;
}

void SetProcess::SetOptions(const wnxProcessOptions& options) {
    options_ = options;
    options_.userData = nullptr;
    options_.callback = nullptr;
}

void SetProcess::ProcessSet(IQzSetRequest* set) {
    kernel::guardRoutine("SetProcess::ProcessSet", [&] {
        com::Ptr<IQzCollection> items;
        com::check(set->get_Requests(items.put()));
        int32_t count = 0;
        // A null collection leaves count at 0 and so ends like an empty set, without an error.
        if (items) com::check(items->get_Count(&count));
        if (count == 0) return;

        com::Ptr<IQzSetItem> first = SetItemAt(items.get(), 0);
        if (!first) {
            kernel::raiseError(SOR_E_INVALIDSET, iidOf<IQzWnxSet>(),
                               "invalid set item in request set");
        }
        com::Ptr<IUnknown> object;
        com::check(first->get_request(object.put()));
        com::Ptr<IQzRequest> request = object.as<IQzRequest>();
        if (!request) {
            kernel::raiseError(SOR_E_INVALIDSET, iidOf<IQzWnxSet>(),
                               "Expecting IQzRequest-based request in set item");
        }
        tagReqProtocolEnum protocol{};
        com::check(request->get_ReqProtocol(&protocol));
        if (protocol == REQUEST_MFP) {
            if (!mfpSetProcessor_) {
                kernel::raiseError(E_FAIL, iidOf<IQzWnxSet>(),
                                   "Invalid configuration: mfpSetProcessor_ is NULL");
            }
            // Handed over before each run, so a SetOptions call made after the processor was
            // created still counts.
            mfpSetProcessor_->SetOptions(options_);
            mfpSetProcessor_->Process(set);
        } else if (protocol == REQUEST_VORN) {
            // Declared outside the if so that the hold lasts through Process. The null test comes
            // after locking, so the processor is checked and used under one hold.
            std::unique_lock<std::recursive_mutex> vorn;
            if (lock_) vorn = std::unique_lock(*lock_);
            if (!vornSetProcessor_) {
                kernel::raiseError(E_FAIL, iidOf<IQzWnxSet>(),
                                   "Invalid configuration: vornSetProcessor_ is NULL");
            }
            vornSetProcessor_->Process(set);
        }
    });
}

}  // namespace brastle
