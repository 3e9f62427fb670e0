// CDataDispatcher: moves received frames off the data-link library's callback threads. The
// receive callback calls SignalToDispatch, which copies every waiting message out of the
// receive mailbox into a queue; the dispatcher's own thread delivers them one at a time, in
// arrival order, to the data-link listener (the network layer), so the whole upper stack runs
// on one thread the library does not own.
//
// Messages of 8 bytes or less, and messages the library reports with a failing status, are
// dropped. A listener that throws loses only that message. Messages still queued when the
// dispatcher stops are dropped; each is delivered at most once.
//
// putListener waits for a delivery in progress to end before it returns: once it has set
// another listener (or none), nothing reaches the old one, which may then be destroyed. Called
// from inside a delivery (a listener that detaches itself) it only stores the listener: the
// delivery under way is its own caller.
#pragma once
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>
#include "datalink/wnx_link.h"
#include "layer_interfaces.h"
#include "thread.h"
#include "win/handle.h"

namespace brastle {

class CDataDispatcher : public Thread {
  public:
    // The largest message taken out of the mailbox.
    static constexpr uint16_t kMessageCapacity = 1792;

    CDataDispatcher();
    ~CDataDispatcher() override;

    // Stores the listener and the mailbox and starts the thread; false when it did not start.
    bool start(DataLinkListener* listener, wnxRmbHandle mailbox);
    // Replaces the listener once no delivery is in progress (at once on the delivering thread).
    void putListener(DataLinkListener* listener);
    // Whether the caller is the dispatcher's own thread, the one that delivers.
    bool onDeliveryThread() const;
    // Drains the receive mailbox into the queue (a library callback thread).
    void SignalToDispatch();
    // Tells the thread to end and waits for it however long a delivery under way takes (at
    // once from the thread itself), so that it never runs on past its owner's end. The owner
    // detaches the listener first when it may hold locks a delivery needs.
    void StopAndJoin();

  protected:
    void Run() override;
    void Signal(bool flag) override;

  private:
    struct Record {
        std::vector<uint8_t> bytes;
        uint32_t timestamp = 0;
    };
    bool terminating() const;

    win::Handle terminateEvent_ = 0;
    win::Handle dataEvent_ = 0;
    wnxRmbHandle mailbox_ = 0;
    // Held for each delivery, so putListener can wait for one in progress.
    std::mutex deliveryLock_;
    DataLinkListener* listener_ = nullptr;
    std::mutex queueLock_;
    std::deque<Record> queue_;
};

}  // namespace brastle
