// CReceiverData: what the message manager keeps for one advised receiver (its filters, a queue
// of messages and a delivery thread of its own), and MsgHolderStruct, one queued message.
//
// Contract
// - processMessage runs on the posting thread. The first message that reaches the record calls
//   the receiver's `AssignFilters` with a new `filters` collection (under the record's lock)
//   and starts the delivery thread. A message any filter accepts (or any message, when the
//   collection is empty) is queued; a message whose `Synchronous` is exactly 1 is waited for
//   until the receiver's `ReceiveMessage` has returned or the record was destroyed.
// - A negative result of `AssignFilters` is thrown (com::ComError with the chain) and the next
//   message asks again; a receiver that throws inside `AssignFilters` does not get the message,
//   silently, and is asked again too.
// - The delivery thread calls `ReceiveMessage` for one message at a time in queue order,
//   without a lock; what the receiver returns or throws is ignored.
// - A delivery thread that cannot be started: that message is not delivered (processMessage
//   still succeeds) and the next message tries to start it again, so no sender ever waits for
//   a thread that does not exist.
// - destroy (Unadvise) stops the record: nothing more is queued, a call in progress runs to its
//   end, the messages still queued are not delivered and their senders are released.
//
// States: New -> Starting (thread started) -> Running (thread began) -> Stopping (destroy) ->
// Stopped (thread ended). A record destroyed while New stays Stopping.
//
// Lock order: the manager's lock may be held while a record's lock is taken, never the other
// way round. The record's lock is re-entrant (AssignFilters runs under it and may call back).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "com/ptr.h"
#include "kernel/msg.h"
#include "kernel/msg_filters.h"

namespace postlet {

// One posted message as the posting thread and the queue share it.
struct MsgHolderStruct {
    explicit MsgHolderStruct(IQzMsg* message);

    // Whether `Synchronous` of the message was exactly 1 when the holder was made.
    bool isSynchronous() const { return synchronous_; }
    // The sender's wait; returns once signal() ran. Without a completion event it returns at
    // once.
    void wait();
    void signal();

    com::Ptr<IQzMsg> message;

  private:
    static bool IsSynchronous(IQzMsg* message);

    bool synchronous_;
    std::mutex lock_;
    std::condition_variable done_;
    bool signalled_ = false;
};

class CReceiverData : public std::enable_shared_from_this<CReceiverData> {
  public:
    enum class State : int32_t { New = 0, Starting = 1, Running = 2, Stopping = 3, Stopped = 4 };

    // `receiver`: the sink's _IQzMsgReceiverEvent; `cookie`: the id the connection point gave.
    CReceiverData(IDispatch* receiver, uint32_t cookie);
    ~CReceiverData();
    CReceiverData(const CReceiverData&) = delete;
    CReceiverData& operator=(const CReceiverData&) = delete;

    uint32_t cookie() const { return cookie_; }
    // The receiver pointer given at construction, for identity only (never called through).
    const void* identity() const { return identity_; }
    // The receiver, with a reference; null after destroy.
    com::Ptr<IDispatch> receiver();
    void setReceiver(IDispatch* receiver);

    void processMessage(IQzMsg* message);
    void destroy();

  private:
    using Guard = std::unique_lock<std::recursive_mutex>;

    bool init();
    bool getFilters();
    bool createThread();
    bool messageApplies(IQzMsg* message);
    void run();
    void dispatchMessage(const MsgHolderStruct& holder);
    static void sendSyncEvent(MsgHolderStruct& holder);

    const uint32_t cookie_;
    const void* const identity_;

    std::recursive_mutex lock_;
    std::condition_variable_any queueEvent_;
    com::Ptr<IDispatch> receiver_;
    com::Ptr<IQzFilters> filters_;
    bool filtersAssigned_ = false;
    State state_ = State::New;
    bool threadStarted_ = false;
    std::deque<std::shared_ptr<MsgHolderStruct>> queue_;
};

}  // namespace postlet
