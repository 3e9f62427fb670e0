// SetProcess: runs a device's request sets. The protocol of a set's first request decides for
// the whole set: an Mfp set runs as one library set through the Mfp processor (MfpSetProcess),
// a Vorn set through the secured session's set processor, any other protocol is done without
// processing. An empty set is done at once, touching nothing.
//
// The device (one SetProcess each) creates the Mfp processor when it opens and releases it
// when it closes, hands over its Vorn lock and its set-processing options before each set, and
// forwards its message group to the poster. Sets run on the thread of the device's Process,
// under the device's lock; a Vorn set also holds the Vorn lock for its whole run.
//
// Failures are thrown as com::ComError: the two configuration errors below, 0x800402F0 for an
// item 0 that is no set item or holds no IQzRequest, and whatever the processor raises.
// SetProcess itself writes nothing into the set's items.
//
// The Vorn processor exists while the device's secured session is connected; a Vorn set without
// it fails with "Invalid configuration: vornSetProcessor_ is NULL".
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "caldata/sets_message_poster.h"
#include "caldata/sets_of_requests.h"
#include "datalink/wnx.h"
#include "device/configuration.h"

namespace brastle {

class MfpSetProcess;
class VornSetProcess;
class VornDevice;

// The poster of the set-processing diagnostic (identifier 1, originator 15, "ResultCode"),
// shared with the calibration data server's set processors.
using SetMessagePoster = caldata::SetsMessagePoster;

class SetProcess {
  public:
    SetProcess();
    ~SetProcess();
    SetProcess(const SetProcess&) = delete;
    SetProcess& operator=(const SetProcess&) = delete;

    // The device's 16-bit library handle and its configuration object (aggregated in the
    // device; not counted: the device outlives its processors).
    void CreateMfpSetProcessor(uint16_t device, IQzConfiguration* configuration);
    void ReleaseSetProcessors();
    // The connected session's device (not counted: the device outlives its processor).
    void CreateVornSetProcessor(VornDevice* device);
    void ReleaseVornSetProcessor();
    VornSetProcess* vornSetProcessor() const { return vornSetProcessor_.get(); }
    // The device's Vorn lock, held around a Vorn set.
    void SetProcessLock(std::recursive_mutex* lock);
    // Optimisation word and mode flags; user data and callback stay null.
    void SetOptions(const wnxProcessOptions& options);
    void SetGroup(int32_t group) { poster_.setGroup(group); }
    int32_t Group() const { return poster_.group(); }

    void ProcessSet(IQzSetRequest* set);

  private:
    SetMessagePoster poster_;
    std::unique_ptr<MfpSetProcess> mfpSetProcessor_;
    std::unique_ptr<VornSetProcess> vornSetProcessor_;
    wnxProcessOptions options_{};
    std::recursive_mutex* lock_ = nullptr;
};

}  // namespace brastle
