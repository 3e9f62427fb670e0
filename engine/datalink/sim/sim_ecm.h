// SimEcm: the simulated ECM behind one simulated link. It reads the script when it is made,
// matches every frame a link stack sends against its devices' inputs, runs the actions those
// inputs trigger in due-time order on a service timer, sends their frames back to the link, and
// paces the send confirmations the link stacks wait for: one at a time, 100 ms or more apart,
// in send order, by a level-4 event that signals itself again while any is pending.
//
// Locks: the engine's own lock serialises the matching (on the sender's thread) with the
// actions (on the service thread); it is released around every call into the link (deliveries
// and confirmations). The pending confirmations and their count change together under the
// kernel lock, which is never held across a call out.
//
// All text goes to standard output, flushed after every engine step.
#pragma once

#include <cstdint>
#include <cstdio>
#include <list>
#include <string>
#include <vector>

#include "adapters/hal.h"
#include "kernel/os_lock.h"

namespace datalink {

class SimAction;
class SimDevice;
class SimLink;
class SimSequence;

class SimEcm {
  public:
    // Reads the script `scriptName`. When it cannot be opened the name is emptied (the client
    // open then fails); ok() is false when the engine's lock, timer or event could not be made.
    SimEcm(SimLink* link, std::string& scriptName);
    ~SimEcm();
    SimEcm(const SimEcm&) = delete;
    SimEcm& operator=(const SimEcm&) = delete;

    bool ok() const { return ok_; }
    SimLink* link() const { return link_; }

    // A link stack sends: the confirmation is queued and the frame matched. The handle names
    // the pending confirmation.
    HalToken transmit(void* userData, HalSendComplete callback, const uint8_t* frameAddress,
                      const uint8_t* data, uint16_t length, int32_t linkProtocol);
    void cancel(HalToken handle);

    // For the actions, which run under the engine's lock.
    void send(const uint8_t* frameAddress, const uint8_t* data, uint16_t length,
              int32_t linkProtocol);
    void insertAction(SimAction* action);

  private:
    struct Pending {
        void* userData;
        HalSendComplete callback;
        int32_t linkProtocol;
    };

    void readScript(std::FILE* file);
    void readStatement(const std::string& line);
    void attachAction(SimAction* action);
    void matchJ1939(const uint8_t* frameAddress, const uint8_t* data, uint16_t length);
    void matchJ1708(const uint8_t* frameAddress, const uint8_t* data, uint16_t length);
    void matchUsb(const uint8_t* frameAddress, const uint8_t* data, uint16_t length);
    void armTimerLocked(SimAction* head, uint32_t now);
    // Confirmation steps; the caller holds the engine's lock.
    void confirmLocked();

    static void onConfirmationEvent(void* userData, uint16_t event);
    static void onTimer(void* userData);

    std::list<Pending*> pending_;
    uint16_t confirmationEvent_ = 0;
    struct Timer* timer_ = nullptr;
    SimLink* link_;
    std::list<SimDevice*> devices_;  // newest first
    std::vector<SimSequence*> openBlocks_;
    std::list<SimAction*> schedule_;
    uint16_t timeOffset_ = 0;
    int32_t timerMode_ = 3;
    class SimInput* currentInput_ = nullptr;
    uint16_t pendingCount_ = 0;
    uint16_t slow_ = 0;
    uint16_t suspended_ = 0;
    uint16_t trace_ = 0;
    uint16_t freshTransmit_ = 0;
    uint32_t nextConfirmation_ = 0;
    LockObject* lock_ = nullptr;
    bool ok_ = false;
};

}  // namespace datalink
