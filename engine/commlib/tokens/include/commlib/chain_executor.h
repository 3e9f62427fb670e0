// tvlChainExecutor: one run of reads or writes over the chains an iterator hands out.
//
// The run prepares every chain (which cached values are fresh enough for the maximum age),
// then evaluates the chains position by position in cycles: an announcing cycle (pass 0) in
// which device operators raise the device classes they need, a device cycle (pass = the
// highest class announced) in which they queue their requests into one data-link request set,
// which is processed in one go, then another announcing cycle in which they collect their
// results, until no expression waits. A module reached through the secured session queues
// set items of its calibration data server instead (tvlSecuredSets). A set whose requests partly
// fail is retried with the failing requests alone; each attempt that made progress restores the
// tries.
//
// The executor lives on the caller's stack for one run, under the locks of the iterator and
// the data-link context; nothing of it is shared with other threads.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "commlib/bit_set.h"
#include "commlib/chain_iterator.h"
#include "commlib/eval_context.h"
#include "commlib/module_link_settings.h"
#include "commlib/status.h"
#include "datalink/wnx.h"

class tvlModuleDLACheck;
class tvlSecuredSets;

class tvlChainExecutor : public tvlEvalContext {
  public:
    // Device classes: what an operator needs of a device cycle.
    static constexpr uint32_t kCommandClass = 48;
    static constexpr uint32_t kReadClass = 160;
    static constexpr uint32_t kWriteClass = 80;
    // The pause after a request the remote node asked to wait for.
    static constexpr uint32_t kRetryDelayMs = 300;

    tvlChainExecutor(tvlChainIterator& iterator, tvlModuleDLACheck& context);
    ~tvlChainExecutor() override;
    tvlChainExecutor(const tvlChainExecutor&) = delete;
    tvlChainExecutor& operator=(const tvlChainExecutor&) = delete;

    TVLStatus run(uint32_t maximumAge, short communicationOn);

    // tvlEvalContext
    uint32_t pass() const override { return pass_; }
    void raiseDeviceClasses(uint32_t classes) override;
    short testAndSetVisited(uint16_t id) override;
    void clearVisited() override;
    uint16_t linearIndex() const override { return iterator_.linearIndex(); }
    uint32_t maximumAge() const override { return maximumAge_; }
    void refreshAfterRun(tvlReadChain* chain) override;

    // What the device operators use.
    short communicationOn() const { return switch_; }
    tvlModuleDLACheck& context() const { return context_; }
    const tvlModuleLinkSettings& module() const { return module_; }
    WNX_SET setHandle() const { return set_; }
    short setProcessed() const { return setProcessed_; }
    // The set requests of a module reached through the secured session (module().secured),
    // open while a device cycle is prepared; null otherwise.
    tvlSecuredSets* securedSets() const { return secured_.get(); }
    // Whether the request was taken out of the set after it succeeded.
    bool succeededEarlier(WNX_TAG tag) const { return succeeded_.count(tag) != 0; }

  private:
    TVLStatus evaluatePosition();
    TVLStatus openSet();
    void closeSet();
    void processSet();
    // The secured module's batch: its set requests instead of a data-link set.
    TVLStatus openSecured();
    void processSecured();

    tvlChainIterator& iterator_;
    tvlModuleDLACheck& context_;
    tvlModuleLinkSettings module_;
    std::vector<tvlReadChain*> refresh_;
    tvlBitSet visited_;
    short switch_ = 0;
    uint32_t pass_ = 0;
    short setOpen_ = 0;
    uint32_t maximumAge_ = 0;
    uint32_t wanted_ = 0;
    TVLStatus dataLinkError_ = TVL_NO_ERROR;
    WNX_SET set_ = 0;
    short setProcessed_ = 0;
    bool noValue_ = false;
    std::unordered_set<WNX_TAG> succeeded_;
    std::unique_ptr<tvlSecuredSets> secured_;
};
