// The chain executor's run and its data-link request set (see chain_executor.h).
#include "commlib/chain_executor.h"

#include <algorithm>
#include <new>

#include "com/com_error.h"
#include "commlib/module_dla_check.h"
#include "commlib/operator.h"
#include "commlib/platform.h"
#include "commlib/port_tables.h"
#include "commlib/secured_sets.h"
#include "commlib/wnx_seam.h"

namespace {

// wnxGetSetError's walk modes and its answer after the last request.
constexpr int32_t kFirstRequest = 0;
constexpr int32_t kNextRequest = 1;
constexpr wnxStatus kEndOfSet = 7;

// Data-link codes after which the remote node wants a pause before the next attempt.
bool asksForPause(wnxStatus code) {
    // Other failing codes lead to a retry without a wait.
    return code == 25 || code == 27 || code == 28;
}

}  // namespace

tvlChainExecutor::tvlChainExecutor(tvlChainIterator& iterator, tvlModuleDLACheck& context)
    : iterator_(iterator),
      context_(context),
      module_(tvlModuleLinkSettingsOf(context)),
      visited_(512, 1) {}

// Covers an exception that leaves evaluatePosition before its own closeSet call.
tvlChainExecutor::~tvlChainExecutor() {
    closeSet();
}

// The object is created on first use and kept for later passes, while open runs for each pass that
// needs it.
TVLStatus tvlChainExecutor::openSecured() {
    if (secured_ == nullptr) {
        secured_.reset(new (std::nothrow) tvlSecuredSets(module_.module));
        if (secured_ == nullptr) return TVL_MEM_ERR;
    }
    return secured_->open();
}

// Nothing is returned: the outcome is left in setProcessed_ and dataLinkError_. A ComError
// therefore does not end the run here, and the next pass can still evaluate the chains.
void tvlChainExecutor::processSecured() {
    // Each processing starts unprocessed: the operators take their own items' outcomes.
    setProcessed_ = 0;
    try {
        if (secured_ != nullptr && secured_->process(dataLinkError_)) setProcessed_ = 1;
    } catch (const com::ComError&) {
        dataLinkError_ = TVL_DL_ERR;
    }
}

// Keeps the highest class asked for during a pass: 10, 48 and 20 leave 48, which evaluatePosition
// takes as the class of its next pass.
void tvlChainExecutor::raiseDeviceClasses(uint32_t classes) {
    wanted_ = std::max(wanted_, classes);
}

short tvlChainExecutor::testAndSetVisited(uint16_t id) {
    return visited_.test(id, 1);
}

// Marks last for one walk over the chains. Without clearing, an element seen in one pass would
// still count as visited in the next.
void tvlChainExecutor::clearVisited() {
    visited_.clearAll();
}

// A chain is listed once however often it is reported, so run prepares it a single time. The
// pointer must stay valid until that run ends.
void tvlChainExecutor::refreshAfterRun(tvlReadChain* chain) {
    if (std::find(refresh_.begin(), refresh_.end(), chain) == refresh_.end())
        refresh_.push_back(chain);
}

// Prepares all chains, evaluates position by position, then refreshes the listed chains even after
// a failure. A missing port is an error only while communication is on.
TVLStatus tvlChainExecutor::run(uint32_t maximumAge, short communicationOn) {
    dataLinkError_ = TVL_NO_ERROR;
    maximumAge_ = maximumAge;
    switch_ = communicationOn;
    noValue_ = false;
    TVLStatus status = TVL_NO_ERROR;
    if (context_.port == nullptr && switch_ != 0) {
        status = TVL_NO_PORT;
    } else {
        status = context_.check();
        // Which cached values are fresh enough: every chain of every step.
        clearVisited();
        for (short more = iterator_.restart(); more != 0 && status == TVL_NO_ERROR;
             more = iterator_.nextArray()) {
            // The status is not tested here: after a failure the rest of this step's chains are
            // still prepared, and the outer loop stops afterwards.
            for (tvlMARBELChain* c = iterator_.firstChain(); c != nullptr;
                 c = iterator_.nextChain()) {
                status = tvlCombineNoVal(status, c->prepare(*this, maximumAge_, 0));
                if (status == TVL_NO_VAL) status = TVL_NO_ERROR;
            }
        }
        for (short more = iterator_.restart(); more != 0 && status == TVL_NO_ERROR;
             more = iterator_.nextArray()) {
            if (iterator_.hasArray() && iterator_.mode() == 0)
                status = iterator_.prepareArrayRead(maximumAge_);
            for (short at = iterator_.firstPosition(); at != 0 && status == TVL_NO_ERROR;
                 at = iterator_.nextPosition()) {
                status = evaluatePosition();
            }
        }
        // The general TVL_COMP_ERR gives way to the more specific data-link error, if one was
        // recorded.
        if (status == TVL_COMP_ERR && dataLinkError_ != TVL_NO_ERROR) status = dataLinkError_;
        // A missing value does not stop the evaluation; it surfaces here, and only when nothing
        // worse happened.
        if (status == TVL_NO_ERROR && noValue_) status = TVL_NO_VAL;
    }
    // Values a write made stale are read again next time.
    for (tvlReadChain* chain : refresh_) chain->prepare(*this, 0, 1);
    refresh_.clear();
    return status;
}

// Repeats passes over the chains while they answer TVL_COMP_INC, beginning with class 0. If a pass
// raises wanted_ to 48, the next runs with e = 48, or ends in TVL_DISABLED when switch_ is 0.
TVLStatus tvlChainExecutor::evaluatePosition() {
    clearVisited();
    TVLStatus status = TVL_NO_ERROR;
    for (tvlMARBELChain* c = iterator_.firstChain(); c != nullptr && status == TVL_NO_ERROR;
         c = iterator_.nextChain()) {
        status = tvlCombineNoVal(TVL_NO_ERROR, c->prepare(*this, 0xFFFFFFFF, 1));
        if (status == TVL_NO_VAL) status = TVL_NO_ERROR;
    }
    if (status != TVL_NO_ERROR) return status;

    wanted_ = 0;
    do {
        const uint32_t e = wanted_;
        if (e > 47 && switch_ == 0) {
            status = TVL_DISABLED;
            break;
        }
        pass_ = e;
        wanted_ = 0;
        status = TVL_NO_ERROR;
        clearVisited();
        if (e >= kCommandClass) {
            // A module reached through the secured session is read through its data server.
            status = module_.secured ? openSecured() : openSet();
            if (status != TVL_NO_ERROR) break;
        }
        for (tvlMARBELChain* c = iterator_.firstChain();
             c != nullptr && (status == TVL_NO_ERROR || status == TVL_COMP_INC);
             c = iterator_.nextChain()) {
            TVLStatus m = c->evaluate(*this);
            if (m == TVL_NO_VAL) {
                noValue_ = true;
                m = TVL_NO_ERROR;
            }
            // TVL_COMP_INC lets the remaining chains run in the same pass, so one set can serve
            // them all; other errors end the walk.
            status = tvlCombineCompInc(status, m);
        }
        // In a do-while loop, continue jumps to the condition, so a low-class pass also repeats
        // only on TVL_COMP_INC.
        if (e < kCommandClass) continue;
        // After a real error the set is dropped without being processed.
        if (status != TVL_NO_ERROR && status != TVL_COMP_INC) break;
        if (module_.secured)
            processSecured();
        else
            processSet();
    } while (status == TVL_COMP_INC);
    // A processed set stays open between passes until openSet replaces it or this call deletes it.
    closeSet();
    return status;
}

// set_ has meaning only while setOpen_ is 1. The recorded tags belong to the previous set and are
// cleared with it.
TVLStatus tvlChainExecutor::openSet() {
    if (context_.port == nullptr) return TVL_INV_CTX;
    closeSet();
    succeeded_.clear();
    WNX_SET set = 0;
    const TVLStatus s = tvlMapWnxStatus(commlib::wnxSeam().createSet(&set));
    if (s == TVL_NO_ERROR) {
        set_ = set;
        setOpen_ = 1;
    }
    return s;
}

void tvlChainExecutor::closeSet() {
    if (setOpen_ != 0) commlib::wnxSeam().deleteSet(set_);
    setOpen_ = 0;
}

void tvlChainExecutor::processSet() {
    if (context_.port == nullptr || setOpen_ == 0) return;
    commlib::WnxSeam& wnx = commlib::wnxSeam();
    wnxProcessOptions options{};
    // The mask already has bit 3 set and bit 0 clear, so adding 8 below matters only when starting
    // from 0, while adding 1 matters in both cases.
    options.options = module_.setOptions == 0 ? 0xFFFFF4FEu : 0u;
    if (context_.dl.protocol == TVL_PROT_J1708) options.options |= 1u;
    options.options |= 8u;
    options.mode = 4;  // synchronous
    const uint32_t initial = context_.dl.tries != 0 ? context_.dl.tries : 3;
    uint32_t tries = initial;
    setProcessed_ = 0;
    bool pause = false;
    while (tries > 0 && setProcessed_ == 0) {
        // Waiting at the top of the loop means no delay follows the last attempt.
        if (pause) {
            tvlSleep(kRetryDelayMs);
            pause = false;
        }
        if (wnx.processSet(set_, &options) == 0) {
            setProcessed_ = 1;
        } else {
            WNX_TAG lastFailed = nullptr;
            WNX_TAG tag = nullptr;
            int32_t mode = kFirstRequest;
            for (;;) {
                const wnxStatus code = wnx.getSetError(set_, &tag, mode);
                if (code == kEndOfSet) break;
                if (code == 0) {
                    // Sent once is enough: the retry carries the others alone.
                    wnx.removeFromSet(set_, tag);
                    succeeded_.insert(tag);
                    // Progress renews the allowance: with initial 3, tries becomes 4 and the
                    // decrement below leaves 3 more attempts. Each renewal takes a request out of
                    // the set.
                    tries = initial + 1;
                    // The removed tag cannot serve as the walk's position. If A failed and B got
                    // through, the walk resumes after A; with no earlier failure it starts over.
                    tag = lastFailed;
                    mode = lastFailed != nullptr ? kNextRequest : kFirstRequest;
                    continue;
                }
                if (asksForPause(code)) pause = true;
                const TVLStatus mapped = tvlMapWnxStatus(code);
                // An unspecific code does not overwrite a specific one found earlier; among
                // specific codes the last one stays.
                if (mapped != TVL_COMP_ERR) dataLinkError_ = mapped;
                lastFailed = tag;
                mode = kNextRequest;
            }
        }
        --tries;
    }
}
