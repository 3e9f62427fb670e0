/*
 * Follows one transfer by advising a sink on the message manager's connection point. The manager
 * calls the sink through IDispatch: one call has it add a filter for the watched group, and others
 * hand it progress messages, which it folds into a running UploadProgress and passes to the
 * callback. One mutex guards the open flag, the end flag and that running state, so delivery,
 * waiting and closing exclude each other. Destruction closes the sink first and then unadvises.
 */
#include "upload_progress.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

#include "com/activation.h"
#include "com/bstr.h"
#include "com/connection_point.h"
#include "com/object.h"
#include "kernel/msg.h"
#include "kernel/msg_constants.h"
#include "kernel/msg_filters.h"
#include "kernel/msg_manager.h"
#include "transfer/yorl_messages.h"

namespace workshop {

class UploadProgressWatch::Sink : public com::Object<Sink, _IQzMsgReceiverEvent> {
  public:
    Sink(int32_t group, std::function<void(const UploadProgress&)> onProgress)
        : group_(group), onProgress_(std::move(onProgress)) {}

    HRESULT Invoke(DISPID id, REFIID, LCID, uint16_t, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                   uint32_t*) override {
        if (!params || params->cArgs != 1 || params->rgvarg[0].vt != VT_DISPATCH)
            return DISP_E_BADPARAMCOUNT;
        // The interface queried from the argument is a temporary that lives until the called
        // method returns, so neither method may keep the raw pointer.
        IDispatch* argument = params->rgvarg[0].pdispVal;
        if (id == kernel::DISPID_AssignFilters)
            return assignFilters(com::Ptr<IDispatch>(argument).as<IQzFilters>().get());
        if (id == kernel::DISPID_ReceiveMessage)
            return receive(com::Ptr<IDispatch>(argument).as<IQzProgressMsg>().get());
        return DISP_E_MEMBERNOTFOUND;
    }

    void waitForEnd(std::chrono::milliseconds patience) {
        std::unique_lock lock(lock_);
        // The predicate covers a closing message that came before the wait, and spurious wake-ups.
        // A time-out is not reported to the caller.
        ended_.wait_for(lock, patience, [&] { return end_; });
    }
    // No call of onProgress runs, nor begins, once this has returned.
    void close() {
        // Waits for a running onProgress, since receive holds the same lock around it.
        std::lock_guard lock(lock_);
        open_ = false;
    }

  protected:
    ~Sink() = default;

  private:
    // The engine's progress messages of the watched group.
    HRESULT assignFilters(IQzFilters* filters) {
        if (!filters) return E_POINTER;
        auto factory = com::create<IQzFilterFactory>("Halvard.MsgManager");
        com::Ptr<IQzFilter> filter;
        // receive looks only at the identifier, so this filter alone keeps other groups' messages
        // out.
        if (!factory || FAILED(factory->CreateMsgFilter(-1, MSG_ORIG_YORL, MTYPE_PROGRESS, group_,
                                                        filter.put())))
            return E_FAIL;
        return filters->Add(filter.get());
    }

    HRESULT receive(IQzProgressMsg* message) {
        if (!message) return E_NOINTERFACE;
        int32_t identifier = 0, processed = 0, total = 0;
        com::Bstr text;
        message->get_Identifier(&identifier);
        message->get_ElementsProcessed(&processed);
        message->get_TotalNumberOfElements(&total);
        message->get_ProgrammerText(text.out());
        // Held through the callback: onProgress must not call waitForEnd or destroy the watch, as
        // either would lock this mutex again on the same thread.
        std::lock_guard lock(lock_);
        if (identifier == transfer::MSG_PROG_END_CALUL) {
            end_ = true;
            ended_.notify_all();
            return S_OK;
        }
        if (identifier == transfer::MSG_PROG_TRANSFERDATAUPD) {
            // Bytes read of all the blocks'.
            progress_.bytesRead = uint64_t(std::max(processed, 0));
            // Clamped before widening: a count of -1 would otherwise become 18446744073709551615.
            progress_.totalBytes = uint64_t(std::max(total, 0));
        } else if (identifier != transfer::MSG_PROG_TRANSFERDATA) {
            return S_OK;  // a step before or after the reading
        }
        // A block's opening message counts blocks, not bytes: the bytes stay as they were.
        progress_.text = text.ansi();
        if (open_ && onProgress_) onProgress_(progress_);
        return S_OK;
    }

    const int32_t group_;
    const std::function<void(const UploadProgress&)> onProgress_;
    std::mutex lock_;
    std::condition_variable ended_;
    bool open_ = true;
    // Never reset, so a watch can wait for one transfer only.
    bool end_ = false;
    // Kept between messages: after 4096 of 65536 bytes, a block's opening message changes the text
    // and still reports 4096 of 65536.
    UploadProgress progress_;
};

UploadProgressWatch::UploadProgressWatch(int32_t group,
                                         std::function<void(const UploadProgress&)> onProgress)
    : sink_(com::make<Sink>(group, std::move(onProgress))) {
    auto manager = com::create<IConnectionPointContainer>("Halvard.MsgManager");
    // Each step runs only if the one before succeeded. A throw here skips the destructor, so
    // Unadvise is never called without a cookie.
    if (!manager ||
        FAILED(manager->FindConnectionPoint(iidOf<_IQzMsgReceiverEvent>(), point_.put())) ||
        FAILED(point_->Advise(sink_->controllingUnknown(), &cookie_)))
        throw std::runtime_error("cannot watch the transfer's progress on \"Halvard.MsgManager\"");
}

UploadProgressWatch::~UploadProgressWatch() {
    // The manager's delivery may be inside the receiver still after Unadvise: the sink is
    // closed first.
    sink_->close();
    point_->Unadvise(cookie_);
}

void UploadProgressWatch::waitForEnd(std::chrono::milliseconds patience) {
    sink_->waitForEnd(patience);
}

}  // namespace workshop
