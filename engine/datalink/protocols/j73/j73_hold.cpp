/*
 * Keeps records of what stop commands silenced and sends the hold message in a timer-driven cycle
 * while records remain. noteCommand updates the records and starts or stops the cycle, onTimeout
 * queues the message, and onTransmitted withdraws it and sets the timer for the next round. A
 * failed send reaches cancel, which either sets a short retry or ends the cycle and drops the
 * records. holdActive_ says the cycle is wanted; running_ says a message has been queued since the
 * last full cancel.
 */
#include "protocols/j73/j73_hold.h"

#include <cstring>
#include <new>

#include "base/clock.h"
#include "datalink/wnx_status.h"
#include "kernel/timer.h"
#include "protocols/generic_process.h"

namespace datalink {

// ---- J73Suspension ----

J73Suspension::J73Suspension(const uint8_t* commandData, uint8_t address) : address_(address) {
    std::memcpy(data_, commandData, sizeof data_);
}

J73Suspension::~J73Suspension() {
    // The chain behind goes too, one record at a time (no recursion over a long chain).
    while (J73Suspension* next = next_) {
        next_ = next->next_;
        // Unlinked before the delete, so that the record's own destructor finds no chain behind
        // it.
        next->next_ = nullptr;
        delete next;
    }
}

void J73Suspension::setSelection(const uint8_t* commandData, int value) {
    const uint32_t bits = j73Selection(commandData) & kDm13SelectionBits;
    // Example: a record holding 0x005 keeps 0x004 after a clear with 0x001, and holds 0x007 after
    // a set with 0x002.
    const uint32_t selection = value ? (this->selection() | bits) : (this->selection() & ~bits);
    setJ73Selection(data_, selection);
}

// ---- J73HoldRequest ----

J73HoldRequest::J73HoldRequest(GenericDevice* device, int32_t processIndex)
    : Dm13Request(device, 0, 0, kDm13Length, processIndex) {
    flags_ = kRequestUnsent | kRequestConfirmPending;
    if (!buildMessage()) valid_ = 0;
}

J73HoldRequest::~J73HoldRequest() {
    holdActive_ = 0;
    // Success is not a status that cancel retries, so a running hold ends at once. Cancel returns
    // early when nothing was queued, hence the separate forget.
    cancel(wnx::kSuccess);
    forget();
}

void J73HoldRequest::forget() {
    delete suspensions_;
    suspensions_ = nullptr;
}

void J73HoldRequest::appendMessage(uint8_t*& at) {
    writeDm13Hold(at);
    at += kDm13Length;
}

void J73HoldRequest::arm() {
    GenericRequest::arm();
    flags_ &= uint16_t(~kRequestAnswerPending);  // no answer is awaited
}

void J73HoldRequest::onTimeout(int32_t) {
    if (!holdActive_) return;
    resetTries();
    queue(0);
    if (GenericProcess* p = process()) p->signal();
    running_ = 1;
}

void J73HoldRequest::onTransmitted(int32_t status) {
    if (status != 0) return;
    flags_ &= uint16_t(~kRequestConfirmPending);
    const uint32_t now = base::tickCount();
    // Example across the wrap: from 0xFFFFF000 to 0x00000400 gives 0x1400, 5120 ms, and the cycle
    // goes on.
    if (uint32_t(now - lastSent_) > kHoldLapseMs) {
        cancel(wnx::kTransportUndelivered);
        return;
    }
    lastSent_ = now;
    failures_ = 0;
    tmrStart(timer_, kHoldPeriodMs, kTimerOneShot);
    if (GenericProcess* p = process()) p->withdraw(this, 0);
}

void J73HoldRequest::cancel(int32_t status) {
    if (!running_) return;
    GenericProcess* p = process();
    if (status == wnx::kTransmitFailed || status == wnx::kBusy) {
        // The first and second failures in a row set a retry through onTimeout, which leaves the
        // count alone; the third falls through and ends the hold. A confirmed message sets the
        // count back to 0.
        if (++failures_ < kHoldFailureLimit) {
            if (p) p->withdraw(this, 0);
            tmrStart(timer_, kHoldRetryMs, kTimerOneShotGrace);
            return;
        }
    }
    if (p) p->withdraw(this, 0);
    tmrStart(timer_, 0, kTimerStopped);
    running_ = 0;
    holdActive_ = 0;
    failures_ = 0;
    forget();
}

wnxStatus J73HoldRequest::noteCommand(const uint8_t* commandData, int32_t command,
                                      uint8_t address) {
    if (!commandData) return wnx::kSuccess;
    if (command == kJ73StopBroadcast) {
        if (wnxStatus r = addSuspension(commandData, address)) return r;
        // A further stop during a hold only changes the records; restarting the timer here would
        // put off the next hold message.
        if (!holdActive_) startHold();
    } else if (command == kJ73StartBroadcast) {
        if (j73AllNodes(commandData)) {
            for (J73Suspension* s = suspensions_; s; s = s->next()) s->setSelection(commandData, 0);
        } else {
            for (J73Suspension* s = suspensions_; s; s = s->next()) {
                if (s->address() == address && s->allNodes() == 0) {
                    s->setSelection(commandData, 0);
                    break;
                }
            }
        }
        dropEmpty();
        if (!suspensions_) stopHold();
    }
    return wnx::kSuccess;
}

wnxStatus J73HoldRequest::addSuspension(const uint8_t* commandData, uint8_t address) {
    const bool allNodes = j73AllNodes(commandData) != 0;
    for (J73Suspension* s = suspensions_; s; s = s->next()) {
        const bool match = allNodes ? s->allNodes() != 0 : s->address() == address;
        if (match) {
            s->setSelection(commandData, 1);
            return wnx::kSuccess;
        }
    }
    auto* made = new (std::nothrow) J73Suspension(commandData, address);
    if (!made) return wnx::kNoMemory;
    made->setNext(suspensions_);
    suspensions_ = made;
    return wnx::kSuccess;
}

void J73HoldRequest::dropEmpty() {
    J73Suspension* previous = nullptr;
    for (J73Suspension* s = suspensions_; s;) {
        J73Suspension* next = s->next();
        if (s->isEmpty()) {
            if (previous)
                previous->setNext(next);
            else
                suspensions_ = next;
            // The record's destructor deletes whatever is still linked behind it, so the survivors
            // must be cut off first.
            s->setNext(nullptr);
            delete s;
        } else {
            previous = s;
        }
        s = next;
    }
}

void J73HoldRequest::startHold() {
    tmrStart(timer_, kHoldPeriodMs, kTimerOneShot);
    holdActive_ = 1;
    lastSent_ = base::tickCount();
}

// A message already queued is not withdrawn. Its confirmation may set the timer again, but
// onTimeout then finds holdActive_ at 0 and queues nothing more.
void J73HoldRequest::stopHold() {
    if (!holdActive_) return;
    tmrStart(timer_, 0, kTimerStopped);
    holdActive_ = 0;
}

}  // namespace datalink
