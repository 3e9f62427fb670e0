// The interrupt service stand-in ("WNXSEVNT.DLL"): the service's interrupt value and run state,
// and a seam standing for its kernel device, which records the control codes it is sent and
// raises interrupts on the named event "WNXSINT" that registering names.
#include <mutex>
#include <vector>

#include "cancard/sevnt.h"
#include "win/handle.h"
#include "win/sync.h"

// Keeps the state of an interrupt service in one object behind a mutex: the service calls set its
// value and run flag, and the device calls count opens and record control codes. An interrupt can
// be raised only after a register code was accepted, which in turn needs an open device. The event
// itself is not held here but looked up by name at each raise.
#define SEVNT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Service {
    std::mutex mutex;
    uint32_t interruptValue = 0x05;
    bool running = false;
    uint32_t openDevices = 0;
    std::vector<uint32_t> controls;
    // A flag, not a count: one unregister undoes any number of register codes.
    bool registered = false;
};

Service& service() {
    static Service s;
    return s;
}

// Every open returns this same value; only openDevices tells how many are open.
constexpr uint32_t kDevice = 0x5EE7;

}  // namespace

SEVNT_EXPORT int32_t GetInterruptVal(uint32_t* value) {
    std::lock_guard lock(service().mutex);
    *value = service().interruptValue;
    return 0;
}

SEVNT_EXPORT int32_t SetInterruptVal(uint32_t value) {
    std::lock_guard lock(service().mutex);
    service().interruptValue = value;
    return 0;
}

SEVNT_EXPORT int32_t Start_Service(void) {
    std::lock_guard lock(service().mutex);
    service().running = true;
    return 0;
}

SEVNT_EXPORT int32_t Stop_Service(void) {
    std::lock_guard lock(service().mutex);
    service().running = false;
    return 0;
}

SEVNT_EXPORT uint32_t sevntOpenDevice(void) {
    std::lock_guard lock(service().mutex);
    ++service().openDevices;
    return kDevice;
}

// The input record is not looked at; the code alone decides. Any code sent to an open device is
// recorded, known or not.
SEVNT_EXPORT int32_t sevntControlDevice(uint32_t device, uint32_t code, const void*, uint32_t) {
    Service& s = service();
    std::lock_guard lock(s.mutex);
    if (device != kDevice || !s.openDevices) return 0;
    s.controls.push_back(code);
    if (code == kSevntRegister || code == kSevntRegisterEvent) s.registered = true;
    if (code == kSevntUnregister) s.registered = false;
    return 1;
}

SEVNT_EXPORT void sevntCloseDevice(uint32_t device) {
    std::lock_guard lock(service().mutex);
    // Stops at 0 on surplus closes, and leaves the registration as it is.
    if (device == kDevice && service().openDevices) --service().openDevices;
}

// ---- Control ----

SEVNT_EXPORT void sevntReset(void) {
    Service& s = service();
    std::lock_guard lock(s.mutex);
    s.interruptValue = 0x05;
    s.running = false;
    s.openDevices = 0;
    s.controls.clear();
    s.registered = false;
}

SEVNT_EXPORT uint32_t sevntInterruptValue(void) {
    std::lock_guard lock(service().mutex);
    return service().interruptValue;
}

SEVNT_EXPORT int32_t sevntRunning(void) {
    std::lock_guard lock(service().mutex);
    return service().running ? 1 : 0;
}

SEVNT_EXPORT int32_t sevntOpenDevices(void) {
    std::lock_guard lock(service().mutex);
    return int32_t(service().openDevices);
}

SEVNT_EXPORT int32_t sevntControls(uint32_t* codes, int32_t size) {
    Service& s = service();
    std::lock_guard lock(s.mutex);
    // Copies at most size codes but returns the full count: with 5 recorded and size 3, it writes
    // 3 and returns 5.
    for (size_t i = 0; i < s.controls.size() && i < size_t(size); ++i) codes[i] = s.controls[i];
    return int32_t(s.controls.size());
}

SEVNT_EXPORT int32_t sevntRaise(void) {
    {
        // The lock covers only the flag and is released before the event calls.
        std::lock_guard lock(service().mutex);
        if (!service().registered) return 0;
    }
    // Registered is not enough: without an existing event of this name the raise answers 0. The
    // handle is opened and closed on each raise, so none is left over.
    const win::Handle event = win::openEvent("WNXSINT");
    if (!event) return 0;
    win::setEvent(event);
    win::closeHandle(event);
    return 1;
}
