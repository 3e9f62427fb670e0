/*
 * Plays the far end of a data link: transmit compares each outgoing frame with the scripted
 * devices and triggers the first input that matches. Actions wait in a list that insertAction
 * keeps in due order, and onTimer runs those that are due; their frames leave through send. Each
 * transmit also queues a record, which confirmLocked later answers through its callback, driven by
 * the confirmation event or by send. confirmLocked and send must be entered with the engine's lock
 * held and may release it for a while, so state read before calling them can be stale afterwards.
 */
#include "sim/sim_ecm.h"

#include <cstdio>
#include <cstring>

#include "base/clock.h"
#include "datalink/wnx.h"
#include "kernel/event.h"
#include "kernel/timer.h"
#include "sim/sim_action.h"
#include "sim/sim_adapter.h"
#include "sim/sim_device.h"

namespace datalink {
namespace {

constexpr uint32_t kConfirmationSpacingMs = 100;

const char* protocolName(int32_t linkProtocol) {
    static const char* const kNames[] = {"WNX_J1939_11",   "WNX_J1939_12",   "WNX_J1708",
                                         "WNX_J1850_CHRYS", "WNX_J1850_GM",  "WNX_J1850_FORD",
                                         "WNX_ISO11898",   "WNX_CAN_11BIT_ID", "WNX_USB_11"};
    // A value outside 0 to 8 gives an empty name, so the trace can print it without a check of its
    // own.
    return linkProtocol >= 0 && linkProtocol <= 8 ? kNames[linkProtocol] : "";
}

void printData(const uint8_t* data, uint16_t length) {
    for (uint16_t i = 0; i < length; ++i) std::printf("%02hx ", uint16_t(data[i]));
    std::printf("\n");
}

// The signed difference keeps the comparison right when the 32-bit tick count wraps, as long as
// the two times are less than 2^31 ms apart. With due 0xFFFFFFFB and now 5 the difference is 10,
// so it is due; with due 15 and now 5 it is -10, so it is not.
bool dueBy(uint32_t now, uint32_t due) {
    return int32_t(now - due) >= 0;
}

}  // namespace

SimEcm::SimEcm(SimLink* link, std::string& scriptName) : link_(link) {
    // Starting at the present time makes the first confirmation due at once, unless slow mode puts
    // it off.
    nextConfirmation_ = base::tickCount();
    if (osCreateLock(&lock_) != kLockTaken) {
        // Null tells the destructor that there is no lock to destroy.
        lock_ = nullptr;
        return;
    }
    timer_ = tmrCreate(onTimer, this, 0, kTimerStopped);
    confirmationEvent_ = evtCreate(onConfirmationEvent, this, kLevelSimulator);
    if (!timer_ || confirmationEvent_ == 0) return;
    // Set before the script is opened, so a script that cannot be read leaves ok() true and shows
    // only in the emptied name.
    ok_ = true;
    if (std::FILE* file = std::fopen(scriptName.c_str(), "r")) {
        readScript(file);
        std::fclose(file);
    } else {
        std::printf("ECM: Failed to open file %s.\nNo inputs have been processed!!!!\n",
                    scriptName.c_str());
        scriptName.clear();
    }
    for (SimSequence* block : openBlocks_) delete block;  // never attached: they never run
    openBlocks_.clear();
    std::fflush(stdout);
}

SimEcm::~SimEcm() {
    // The event and the timer go first, because their callbacks use the lock and the lists taken
    // down below. The null tests cover a constructor that returned early.
    if (confirmationEvent_) evtDelete(confirmationEvent_);
    if (timer_) tmrDestroy(timer_);
    // The list holds plain pointers, so clearing it deletes no action.
    schedule_.clear();
    for (SimDevice* device : devices_) delete device;
    // Records still waiting are dropped without their callbacks being called.
    for (Pending* p : pending_) delete p;
    if (lock_) osDestroyLock(lock_);
}

// ---- Frames from the link stacks ----

HalToken SimEcm::transmit(void* userData, HalSendComplete callback, const uint8_t* frameAddress,
                          const uint8_t* data, uint16_t length, int32_t linkProtocol) {
    // When memory runs out the result is 0, and the frame is neither matched nor confirmed.
    auto* record = new (std::nothrow) Pending{userData, callback, linkProtocol};
    if (!record) return 0;
    {
        ChannelLock kernel(kChannelKernel);
        pending_.push_back(record);
        ++pendingCount_;
    }
    {
        ChannelLock held(kChannelObject, lock_);
        // Makes the next confirmLocked treat this as a new send, which in slow mode puts the
        // confirmation off.
        freshTransmit_ = 1;
        evtSignal(confirmationEvent_);
        // The link's own protocol picks the matcher; the linkProtocol argument is kept only for
        // the trace line of the confirmation.
        switch (link_->linkProtocol()) {
        case WNX_J1939_11: matchJ1939(frameAddress, data, length); break;
        case WNX_J1708: matchJ1708(frameAddress, data, length); break;
        case WNX_USB_11: matchUsb(frameAddress, data, length); break;
        default: break;
        }
    }
    std::fflush(stdout);
    return reinterpret_cast<HalToken>(record);
}

void SimEcm::cancel(HalToken handle) {
    // The handle is looked up by address before anything is deleted. A record that confirmLocked
    // has already taken is no longer in the list, so it is not deleted a second time.
    auto* record = reinterpret_cast<Pending*>(handle);
    bool found = false;
    {
        ChannelLock kernel(kChannelKernel);
        for (auto it = pending_.begin(); it != pending_.end(); ++it)
            if (*it == record) {
                pending_.erase(it);
                --pendingCount_;
                found = true;
                break;
            }
    }
    if (found) delete record;
}

// Matches in two passes: first the devices whose own and peer addresses equal the frame's
// destination and source, then, if none accepts it, the global inputs of every J1939 device.
// Devices are held newest first, so of two that would accept a frame the one declared later in the
// script wins.
void SimEcm::matchJ1939(const uint8_t* fa, const uint8_t* data, uint16_t length) {
    const uint8_t sa = fa[0], ps = fa[1], pf = fa[2];
    SimInput* matched = nullptr;
    for (SimDevice* device : devices_) {
        if (device->linkProtocol() != WNX_J1939_11) continue;
        auto* node = static_cast<SimJ1939Device*>(device);
        if (node->ownAddress() == ps && node->peerAddress() == sa &&
            (matched = node->matchActive(fa, data, length)))
            break;
    }
    if (!matched)
        for (SimDevice* device : devices_) {
            if (device->linkProtocol() != WNX_J1939_11) continue;
            if ((matched = static_cast<SimJ1939Device*>(device)->matchGlobal(fa, data, length)))
                break;
        }
    if (matched) matched->trigger();
    if (trace_) {
        // Byte 3 carries the data page in bit 0 and the priority in bits 2 to 4: 0x18 prints as DP
        // 0 and PRI 6.
        std::printf("ECM: Received %smessage at %lu:\n\tDP:%01x PRI:%01x PDUF:%02x SA:%02x "
                    "PS:%02x\n\tDATA LENGTH = %d, DATA: ",
                    matched ? "" : "unmatched ", (unsigned long)base::tickCount(), fa[3] & 1,
                    (fa[3] >> 2) & 7, pf, sa, ps, int(length));
        printData(data, length);
    }
}

// Makes a single pass with no address test here; the whole frame address goes to matchActive,
// which decides.
void SimEcm::matchJ1708(const uint8_t* fa, const uint8_t* data, uint16_t length) {
    SimInput* matched = nullptr;
    for (SimDevice* device : devices_)
        if (device->linkProtocol() == WNX_J1708 &&
            (matched = device->matchActive(fa, data, length)))
            break;
    if (matched) matched->trigger();
    if (trace_) {
        std::printf("ECM: Received %smessage at %lu:\n\tPRI:%01x MID:%02x \n\tDATA LENGTH = %d, "
                    "DATA: ",
                    matched ? "" : "unmatched ", (unsigned long)base::tickCount(), fa[0], fa[1],
                    int(length));
        printData(data, length);
    }
}

void SimEcm::matchUsb(const uint8_t* fa, const uint8_t* data, uint16_t length) {
    SimInput* matched = nullptr;
    for (SimDevice* device : devices_)
        if (device->linkProtocol() == WNX_USB_11 &&
            (matched = device->matchActive(fa, data, length)))
            break;
    if (matched) matched->trigger();
    if (trace_) {
        std::printf("ECM: Received message \n\t");
        printData(data, length);
    }
}

// ---- Confirmations ----

void SimEcm::confirmLocked() {
    const uint32_t now = base::tickCount();
    uint16_t count;
    {
        ChannelLock kernel(kChannelKernel);
        count = pendingCount_;
    }
    // In slow mode a new send restarts the wait: a frame sent at tick 500 is confirmed no sooner
    // than 600, and another send before then moves the time on again. The flag is cleared below,
    // so the pass that the signal brings takes the other branch.
    if (freshTransmit_ && slow_ && !suspended_) {
        if (count != 0) {
            nextConfirmation_ = now + kConfirmationSpacingMs;
            evtSignal(confirmationEvent_);
        }
    } else if (count != 0 && !suspended_) {
        Pending* taken = nullptr;
        {
            ChannelLock kernel(kChannelKernel);
            // The list is tested again because cancel takes only the kernel lock and may have
            // emptied it since the count was read.
            if (dueBy(now, nextConfirmation_) && !pending_.empty()) {
                taken = pending_.front();
                // Once off the list the record can no longer be found by cancel, so this function
                // alone deletes it.
                pending_.pop_front();
                --pendingCount_;
                nextConfirmation_ = now + kConfirmationSpacingMs;
            }
        }
        if (taken) {
            if (trace_)
                std::printf("ECM: Providing %s transmitCallback at %lu\n",
                            protocolName(taken->linkProtocol), (unsigned long)now);
            // Into the link without the engine's lock: the stack may send again from here.
            osUnlock(kChannelObject, lock_);
            taken->callback(taken->userData, 0);
            osLock(kChannelObject, lock_);
            delete taken;
        }
        // Signalled even when nothing was due yet, so the front record is looked at again until
        // its time comes. The chain ends at a pass that reads a count of 0; when suspended it is
        // not signalled at all and the records stay queued.
        evtSignal(confirmationEvent_);
    }
    freshTransmit_ = 0;
    std::fflush(stdout);
}

void SimEcm::onConfirmationEvent(void* userData, uint16_t) {
    auto* engine = static_cast<SimEcm*>(userData);
    ChannelLock held(kChannelObject, engine->lock_);
    if (held.taken()) engine->confirmLocked();
}

// ---- Frames of the simulated ECM ----

void SimEcm::send(const uint8_t* frameAddress, const uint8_t* data, uint16_t length,
                  int32_t linkProtocol) {
    // The oldest pending confirmation goes first, so that a link stack sees its own send
    // complete before the answer arrives.
    nextConfirmation_ = base::tickCount();
    confirmLocked();
    if (trace_) {
        const unsigned long now = base::tickCount();
        if (linkProtocol == WNX_J1939_11)
            std::printf("ECM: Sending message at %lu:\n\tPDUF:%02x SA:%02x PS:%02x\n\tDATA: ",
                        now, frameAddress[2], frameAddress[0], frameAddress[1]);
        else if (linkProtocol == WNX_J1708)
            std::printf("ECM: Sending message at %lu:\n\tMID:%02x \n\tDATA: ", now,
                        frameAddress[1]);
        else
            std::printf("ECM: Sending message at %lu:\n\t", now);
        printData(data, length);
    }
    // Delivered from copies, without the engine's lock.
    uint8_t address[kFrameAddressSize];
    // Copies kFrameAddressSize bytes whatever the protocol, so the caller's address must be at
    // least that long.
    std::memcpy(address, frameAddress, sizeof address);
    std::vector<uint8_t> bytes(data, data + length);
    osUnlock(kChannelObject, lock_);
    link_->deliver(address, bytes.data(), length);
    osLock(kChannelObject, lock_);
    std::fflush(stdout);
}

// ---- The schedule ----

void SimEcm::armTimerLocked(SimAction* head, uint32_t now) {
    // An overdue action gets 0, since the unsigned subtraction would wrap: due 1500 at tick 1200
    // gives 300, but at 1600 it would give 4294967196.
    const uint32_t delay = dueBy(now, head->due()) ? 0 : head->due() - now;
    tmrStart(timer_, delay, head->timerMode());
}

// Searches from the back and stops at the first entry that is not later, so actions with equal due
// times run in the order they were added. Into due times 100, 200, 200 a new 200 goes last and a
// new 150 goes second. The timer is set again only when the new action becomes the front.
void SimEcm::insertAction(SimAction* action) {
    auto it = schedule_.end();
    while (it != schedule_.begin()) {
        auto before = std::prev(it);
        if (!(int32_t(action->due() - (*before)->due()) < 0)) break;
        it = before;
    }
    schedule_.insert(it, action);
    if (schedule_.front() == action) armTimerLocked(action, base::tickCount());
}

void SimEcm::onTimer(void* userData) {
    auto* engine = static_cast<SimEcm*>(userData);
    ChannelLock held(kChannelObject, engine->lock_);
    if (!held.taken()) return;
    // Read once for the whole run, so an action that falls due while others execute is left for
    // the next timer call.
    const uint32_t now = base::tickCount();
    auto& schedule = engine->schedule_;
    while (!schedule.empty() && dueBy(now, schedule.front()->due())) {
        SimAction* head = schedule.front();
        // The entry stays listed while it runs. An action that sends releases the lock on the way,
        // so another thread may change the schedule and this entry need not be the front
        // afterwards.
        head->execute();
        head->releaseBuffer();
        // The entry that ran: the first of this action's (others may have come meanwhile).
        for (auto it = schedule.begin(); it != schedule.end(); ++it)
            if (*it == head) {
                schedule.erase(it);
                break;
            }
    }
    if (schedule.empty())
        tmrStart(engine->timer_, 0, kTimerStopped);
    else
        engine->armTimerLocked(schedule.front(), now);
    std::fflush(stdout);
}

}  // namespace datalink
