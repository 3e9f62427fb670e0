// The base of the protocol processes: one per device link and instruction protocol (shared by
// the devices on the same link and addresses), queueing the protocol requests of the sets,
// sending them through the link's mailboxes and offering received messages to the requests
// that wait. A request holds one node of its process from construction to destruction.
//
// Everything runs inside the service pass or a set call under channel 2; a process's signal
// event (level 2) asks for a service pass on the service thread.
#pragma once

#include <cstdint>

#include "kernel/list.h"

namespace datalink {

class GenericRequest;

class GenericProcess {
  public:
    GenericProcess();
    // Deletes the signal event.
    virtual ~GenericProcess();
    GenericProcess(const GenericProcess&) = delete;
    GenericProcess& operator=(const GenericProcess&) = delete;

    // Takes a request out of its queue after it finished or before it is queued again; with
    // keepRunning 0 the process may stop its link activity.
    virtual void withdraw(GenericRequest* request, int16_t keepRunning) = 0;
    // None when no node could be had.
    virtual ListNode* registerRequest(GenericRequest* request) = 0;
    virtual int16_t getStatus() { return valid_; }
    virtual void unregisterRequest(GenericRequest* request) = 0;
    virtual void enqueue(GenericRequest* request) = 0;
    virtual void enqueueFirst(GenericRequest* request) = 0;
    // Asks for a service pass on the service thread.
    virtual void signal();
    virtual void abortAll(int32_t status) = 0;
    // Non-zero while the link is busy: waiting requests stretch their timeouts.
    virtual int16_t isBusy() = 0;
    // The most requests that may wait for their answers at once.
    virtual void setMaxPendingReplies(uint8_t limit) = 0;
    virtual void service() = 0;

  protected:
    int16_t valid_ = 0;
    int16_t sending_ = 0;
    uint16_t event_ = 0;

  private:
    static void onEvent(void* process, uint16_t event);
};

}  // namespace datalink
