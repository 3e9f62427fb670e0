// Connecting and disconnecting a network context (remote_calls.h), and the administration's
// seam (remote_client.h).
#include <string>

#include "admin/api_state.h"
#include "admin/context.h"
#include "admin/system_layer.h"
#include "base/clock.h"
#include "config/software_config.h"
#include "dabbrel/dabbrel.h"
#include "hollen/dev_info.h"
#include "remote/remote_calls.h"
#include "remote/remote_client.h"
#include "remote/remote_exchange.h"
#include "remote/remote_trace_link.h"

namespace kavolib::remote {
namespace {

ConnectRecord recordOf(const KavoContext& context) {
    ConnectRecord r;
    const char* unit = unitNameOf(context.unitIndex);
    r.unitName = unit ? unit : "";
    const char* device = deviceNameOf(context.deviceIndex);
    r.deviceName = device ? device : "";
    if (const TDevSect* d = deviceOf(context)) {
        r.hasDevice = true;
        r.ifhTrace = d->ifhTrace;
        r.comTrace = d->comTrace;
        r.noTraceItems = d->noTraceItems;
        r.ubattHandling = d->ubattHandling;
        r.ignitionHandling = d->ignitionHandling;
        r.interfaceDeadlockTimeout = d->interfaceDeadlockTimeout;
        r.kl30Kl15Gaffel = d->kl30Kl15Gaffel;
        r.expertMode = d->expertMode;
    }
    return r;
}

// The time-out of every forwarded call: the device's deadlock time-out (seconds; 0xFFFF
// waits for ever) or 70 s, plus the firmware set's receive time-out or 5 s.
uint32_t timeoutFor(const ConnectRecord& record, const TKavoFwSet* firmware) {
    uint32_t ms = kDefaultTimeoutMs;
    if (record.hasDevice) {
        const uint16_t seconds = uint16_t(record.interfaceDeadlockTimeout);
        if (seconds == 0xFFFF) return kForever;
        ms = uint32_t(seconds) * 1000u;
    }
    return ms + (firmware ? uint32_t(firmware->receiveTimeout) : kDefaultReceiveMs);
}

// RemoteConnectContext: *slot the slot or -1; internal error.
IfhError connectContext(int32_t* slotOut, const std::string& host, const ConnectRecord& record,
                        const TKavoFwSet* firmware) {
    *slotOut = -1;
    setRemoteTimeout(timeoutFor(record, firmware));
    int32_t slot = -1;
    if (int16_t error = openSlot(&slot, host, record)) return IfhError(error - 9);
    RemoteSlot* s = usableSlot(slot);
    if (!s) return ifh::kInitialization;  // the host's slot is already connected
    s->cache.answered = false;
    if (int16_t answer = superInit(slot)) {
        closeSlotApi(slot);
        return IfhError(answer - 9);
    }
    *slotOut = slot;
    if (!record.hasDevice) return ifh::kNone;
    const bool expert = record.expertMode != 0;
    if (!expert && !record.comTrace) return ifh::kNone;
    if (!expert) s->comTraceLevel = int16_t(record.comTrace);
    s->traceThreadExit = 0;
    s->traceThreadRunning = 1;
    if (!startRemoteTraceThread(slot, expert)) s->traceThreadRunning = 0;
    return ifh::kNone;
}

}  // namespace

IfhError connectStep(KavoContext& context) {
    if (context.remoteHandle != -1 || !context.network || isSimulated(context))
        return ifh::kNone;
    const TDevInfo* info = context.deviceInfo;
    if (!info || !info->u.net.target || !info->u.net.target[0]) return ifh::kConfiguration;
    int32_t slot = -1;
    const IfhError error =
        connectContext(&slot, info->u.net.target, recordOf(context), context.firmwareSet);
    context.remoteHandle = slot;
    return error;
}

// Ends the slot's trace thread, if one runs, and waits for it.
void stopTraceThread(RemoteSlot& s) {
    s.traceThreadExit = 1;
    if (s.traceThreadRunning || s.traceThread.valid()) {
        ApiUnlocked unlocked;  // the trace thread needs the lock to end
        while (s.traceThreadRunning) base::sleepMs(1);
        if (s.traceThread.valid()) s.traceThread.join();
        s.traceThread = win::Thread();
    }
    s.traceThreadExit = 0;
}

void disconnectContext(int32_t slot) {
    RemoteSlot* s = usableSlot(slot);
    if (!s) return;
    stopTraceThread(*s);
    if (s->link && s->link->connected()) {
        RemoteExchange x(slot);
        x.put16(0, op::kSuperEnd);
        x.run(2, remoteTimeout(), 2);
    }
    closeSlotApi(slot);
}

// ---- Administration seam ----

void resetSlots() {
    // A context still bound may have a trace thread on its slot: it must not outlive the slot.
    for (int32_t slot = 0; slot < kSlotCount; ++slot)
        if (RemoteSlot* s = usableSlot(slot)) stopTraceThread(*s);
    resetAllSlots();
    // No context holds a slot any more: a handle kept would reach whatever context takes that
    // slot next (its end would close the other's session). A network context connects afresh
    // with its next open.
    for (KavoContext& context : apiState().contexts) context.remoteHandle = -1;
}
void closeSlot(int32_t remoteHandle) { disconnectContext(remoteHandle); }

}  // namespace kavolib::remote
