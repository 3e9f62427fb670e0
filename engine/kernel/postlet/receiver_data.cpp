// The receiver record: filters asked on the posting thread, messages queued for the record's
// own delivery thread, which calls the receiver through IDispatch.
#include "receiver_data.h"

#include <system_error>
#include <thread>
#include <utility>

#include "com/activation.h"
#include "com/variant.h"
#include "kernel/error_report.h"
#include "kernel/msg_manager.h"
#include "make_objects.h"

namespace postlet {
namespace {

// Calls `dispid` on the receiver with one VT_DISPATCH argument, as a method, asking for a
// result; the receiver's own failures stay with the caller to judge from the result.
HRESULT invokeWithObject(IDispatch* receiver, DISPID dispid, IDispatch* argument,
                         com::Variant& result) {
    com::Variant arg(argument);
    DISPPARAMS params{};
    params.rgvarg = arg.ptr();
    params.cArgs = 1;
    return receiver->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                            result.ptr(), nullptr, nullptr);
}

}  // namespace

// ---- message holder -------------------------------------------------------------------------

MsgHolderStruct::MsgHolderStruct(IQzMsg* msg) : message(msg), synchronous_(IsSynchronous(msg)) {}

bool MsgHolderStruct::IsSynchronous(IQzMsg* msg) {
    return kernel::guardRoutine("CReceiverData::MsgHolderStruct::IsSynchronous", [&] {
        int32_t synchronous = 0;
        HRESULT hr = msg->get_Synchronous(&synchronous);
        if (FAILED(hr))
            kernel::raiseChainedError(kernel::kChainAppend, hr, iidOf<IQzMsgManager>(),
                                      "Failed checking to see if the message was synchronous.");
        return synchronous == 1;
    });
}

void MsgHolderStruct::wait() {
    if (!synchronous_) return;
    std::unique_lock guard(lock_);
    done_.wait(guard, [&] { return signalled_; });
}

void MsgHolderStruct::signal() {
    if (!synchronous_) return;
    std::lock_guard guard(lock_);
    signalled_ = true;
    done_.notify_all();
}

// ---- receiver record ------------------------------------------------------------------------

CReceiverData::CReceiverData(IDispatch* receiver, uint32_t cookie)
    : cookie_(cookie), identity_(receiver), receiver_(receiver) {}

CReceiverData::~CReceiverData() = default;

com::Ptr<IDispatch> CReceiverData::receiver() {
    Guard guard(lock_);
    return receiver_;
}

void CReceiverData::setReceiver(IDispatch* receiver) {
    com::Ptr<IDispatch> old;
    {
        Guard guard(lock_);
        old = std::exchange(receiver_, com::Ptr<IDispatch>(receiver));
    }
    // `old` goes outside the lock: a receiver's last release may run arbitrary code.
}

void CReceiverData::destroy() {
    Guard guard(lock_);
    if (state_ != State::Stopped) state_ = State::Stopping;
    queueEvent_.notify_all();
}

void CReceiverData::processMessage(IQzMsg* message) {
    kernel::guardRoutine("CReceiverData::processMessage", [&] {
        if (!init() || !messageApplies(message)) return;
        auto holder = std::make_shared<MsgHolderStruct>(message);
        bool queued = false;
        {
            Guard guard(lock_);
            if (state_ == State::Starting || state_ == State::Running) {
                // The delivery thread waits only on an empty queue: it needs waking only then.
                if (queue_.empty()) queueEvent_.notify_one();
                queue_.push_back(holder);
                queued = true;
            }
        }
        if (queued) holder->wait();
    });
}

bool CReceiverData::init() {
    return kernel::guardRoutine("CReceiverData::init", [&] {
        if (!receiver()) return false;
        {
            Guard guard(lock_);
            if (!filtersAssigned_ && !getFilters()) return false;
        }
        return createThread();
    });
}

bool CReceiverData::getFilters() {
    return kernel::guardRoutine("CReceiverData::getFilters", [&] {
        Guard guard(lock_);
        if (filtersAssigned_) return true;
        com::Ptr<IQzFilters> made;
        try {
            made = newFilters();
        } catch (const com::ComError& error) {
            kernel::raiseError(error.hr(), iidOf<IDispatch>(),
                               "CReceiverData::getFilters() - Failed creating the filters.");
        }
        filters_ = made;
        com::Ptr<_IQzMsgReceiverEvent> events;
        if (!receiver_ || FAILED(receiver_.query(events)) || !events) {
            filters_ = nullptr;
            kernel::raiseError(E_NOINTERFACE, iidOf<IDispatch>(),
                               "CReceiverData::getFilters() - Could not get a dispatch "
                               "interface.");
        }
        com::Variant result;
        try {
            // The HRESULT of the call itself is not looked at: a receiver without
            // AssignFilters simply keeps an empty collection and gets every message.
            (void)invokeWithObject(events, kernel::DISPID_AssignFilters, made.get(), result);
        } catch (...) {
            return false;  // the collection stays, unassigned: the next message asks again
        }
        HRESULT outcome = S_OK;
        if (result.vt() != VT_EMPTY) {
            com::Variant asLong;
            if (SUCCEEDED(VariantChangeType(asLong.ptr(), result.ptr(), 0, VT_I4)))
                outcome = asLong.get().lVal;
            else
                outcome = result.get().lVal;
        }
        if (FAILED(outcome)) {
            filters_ = nullptr;
            kernel::raiseError(outcome, iidOf<IDispatch>(),
                               "CReceiverData::getFilters() - Failure invoking method on "
                               "receiver.");
        }
        filtersAssigned_ = true;
        return true;
    });
}

bool CReceiverData::createThread() {
    return kernel::guardRoutine("CReceiverData::createThread", [&] {
        Guard guard(lock_);
        if (threadStarted_) return true;
        if (state_ != State::New) return false;  // destroyed before its first message
        state_ = State::Starting;
        try {
            // The thread co-owns the record until its body returns.
            std::thread([self = shared_from_this()] { self->run(); }).detach();
        } catch (const std::system_error&) {
            // Not recorded as started: the next message tries again, so no sender waits for a
            // thread that does not exist.
            state_ = State::New;
            return false;
        }
        threadStarted_ = true;
        return true;
    });
}

bool CReceiverData::messageApplies(IQzMsg* message) {
    com::Ptr<IQzFilters> filters;
    {
        Guard guard(lock_);
        filters = filters_;
    }
    if (!filters) return false;
    int32_t count = 0;
    if (FAILED(filters->get_Count(&count))) return false;
    if (count == 0) return true;
    // The filters are alternatives: the first that accepts ends the walk; one that fails
    // counts as not accepting.
    for (int32_t index = 1; index <= count; ++index) {
        com::Ptr<IQzFilter> filter;
        if (FAILED(filters->get_Item(index, filter.put())) || !filter) continue;
        int32_t sendIt = 0;
        if (SUCCEEDED(filter->ShouldSend(message, &sendIt)) && sendIt == 1) return true;
    }
    return false;
}

void CReceiverData::run() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    Guard guard(lock_);
    if (state_ == State::Starting) state_ = State::Running;
    while (state_ == State::Running) {
        queueEvent_.wait(guard, [&] { return !queue_.empty() || state_ != State::Running; });
        if (state_ != State::Running) break;
        std::shared_ptr<MsgHolderStruct> holder = std::move(queue_.front());
        queue_.pop_front();
        guard.unlock();
        dispatchMessage(*holder);
        sendSyncEvent(*holder);
        holder.reset();
        guard.lock();
    }
    if (state_ == State::Stopping) {
        // Unadvised: the messages still waiting are not delivered; their senders go on.
        for (auto& holder : queue_) sendSyncEvent(*holder);
        queue_.clear();
    }
    threadStarted_ = false;
    state_ = State::Stopped;
    guard.unlock();
    CoUninitialize();
}

void CReceiverData::dispatchMessage(const MsgHolderStruct& holder) {
    // No caller is there to take a failure: whatever happens, the message counts as
    // delivered and the thread goes on.
    try {
        com::Ptr<IDispatch> events = receiver();
        if (!events) return;
        com::Variant result;
        (void)invokeWithObject(events, kernel::DISPID_ReceiveMessage,
                               static_cast<IDispatch*>(holder.message.get()), result);
    } catch (...) {
    }
}

void CReceiverData::sendSyncEvent(MsgHolderStruct& holder) {
    holder.signal();
}

}  // namespace postlet
