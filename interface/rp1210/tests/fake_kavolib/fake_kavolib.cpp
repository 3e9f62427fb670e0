// A stand-in of the interface API exports the RP1210A library binds: every call is recorded,
// any export can be made to fail, programs end after a set number of busy polls, and the
// communication trace hands out scripted items.
#include "fake_kavolib.h"

#include <cstdio>
#include <cstring>
#include <string>

// Keeps one shared State that the exports read and change and that a test scripts and inspects
// through FakeKavolibState. Most exports go through record, which logs the call and looks up a
// scripted failure under its name. Exports that start a program go through startProgram, which
// also arms the busy counter that KavoGetStatusEnhanced counts down. The lock is not recursive, so
// a caller that holds it must not call an export that takes it.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

fake_kavolib::State& state() {
    // A function-local static is built on first use and lives as long as this loaded library, so
    // two separately loaded copies would not share it.
    static fake_kavolib::State s;
    return s;
}

// Records the call; its scripted result (0 unless made to fail).
int16_t record(const char* name, const void* data = nullptr, int32_t length = 0,
               int32_t value = 0) {
    fake_kavolib::State& s = state();
    std::lock_guard guard(s.lock);
    fake_kavolib::Call call{name, {}, value};
    if (data && length > 0) {
        const auto* p = static_cast<const uint8_t*>(data);
        call.data.assign(p, p + length);
    }
    s.calls.push_back(std::move(call));
    // The failure is looked up after the call is logged, so a failing call still shows up in the
    // list.
    auto it = s.failures.find(name);
    return it == s.failures.end() ? 0 : it->second;
}

// A program started: the next polls answer busy.
int16_t startProgram(const char* name, const void* data = nullptr, int32_t length = 0) {
    const int16_t result = record(name, data, length, length);
    if (result == 0) {
        // record has released the lock by now; taking it before that call would deadlock. A call
        // made to fail starts no program and leaves the counter alone.
        std::lock_guard guard(state().lock);
        state().busyLeft = state().busyPolls;
    }
    return result;
}

}  // namespace

FAKE_EXPORT fake_kavolib::State* FakeKavolibState() {
    return &state();
}

FAKE_EXPORT int16_t KavoAdmInit() {
    const int16_t r = record("KavoAdmInit");
    if (r == 0) state().initialised = true;
    return r;
}
FAKE_EXPORT int16_t KavoAdmEnd() {
    state().initialised = state().activated = false;
    return record("KavoAdmEnd");
}
FAKE_EXPORT int16_t KavoAdmActivate() {
    const int16_t r = record("KavoAdmActivate");
    if (r == 0) state().activated = true;
    return r;
}
FAKE_EXPORT int16_t KavoAdmDeactivate() {
    state().activated = false;
    return record("KavoAdmDeactivate");
}
FAKE_EXPORT int16_t KavoCheckAdmStatus(int32_t* activated, int32_t* configured) {
    // Before KavoAdmInit has succeeded the answer is 28, and both outputs stay unwritten.
    if (!state().initialised) return 28;
    *activated = state().activated ? 1 : 0;
    *configured = 1;
    return 0;
}
FAKE_EXPORT int16_t KavoInit(int32_t* handle, const char* unit, const char* application) {
    // The unit name is logged as the call's data, without its terminating zero.
    const int16_t r = record("KavoInit", unit, int32_t(std::strlen(unit)));
    (void)application;
    if (r == 0) {
        *handle = 3;
        // Counted on success only, so a test sees 0 once each bound context has been ended, and -1
        // after one KavoEnd too many.
        ++state().contexts;
    }
    return r;
}
FAKE_EXPORT int16_t KavoEnd(int32_t h) {
    --state().contexts;
    return record("KavoEnd", nullptr, 0, h);
}
FAKE_EXPORT int16_t KavoGetConfigLong(int32_t, const char*, int32_t* value) {
    *value = state().kl30kl15;
    return record("KavoGetConfigLong");
}
FAKE_EXPORT int16_t KavoSetConfigLong(int32_t, const char*, int32_t value) {
    return record("KavoSetConfigLong", nullptr, 0, value);
}
FAKE_EXPORT int16_t KavoOpen(int32_t) {
    return startProgram("KavoOpen");
}
FAKE_EXPORT int16_t KavoClose(int32_t) {
    return startProgram("KavoClose");
}
FAKE_EXPORT int16_t KavoReset(int32_t) {
    return startProgram("KavoReset");
}
FAKE_EXPORT int16_t KavoGetStatusEnhanced(int32_t, int16_t* status, int16_t* high, int16_t* low) {
    fake_kavolib::State& s = state();
    std::lock_guard guard(s.lock);
    *high = 0;
    *low = 0;
    // With busyPolls at 1, the first poll after a start answers 1 and the next one 0, or 2 if
    // programError is set.
    if (s.busyLeft > 0) {
        --s.busyLeft;
        *status = 1;
    } else {
        *status = s.programError ? 2 : 0;
    }
    return 0;
}
FAKE_EXPORT int16_t KavoGetError(int32_t) {
    return state().programError;
}
FAKE_EXPORT int16_t KavoGetTextForErrorNumber(int32_t error, char* buffer, int32_t length) {
    // Numbers above 9 are shown less 10: 59 gives "IFH_0049", while 9 and below give "IFH_0000".
    std::snprintf(buffer, size_t(length), "IFH_%04d", error > 9 ? error - 10 : 0);
    return 0;
}
FAKE_EXPORT int16_t KavoGetTextForEnhancedState(int32_t, int32_t, char* buffer, int32_t length) {
    std::snprintf(buffer, size_t(length), "state");
    return 0;
}
FAKE_EXPORT int16_t KavoSetEcuComm(int32_t, int32_t, int32_t length, uint8_t* parameters) {
    return startProgram("KavoSetEcuComm", parameters, length);
}
FAKE_EXPORT int16_t KavoSetTelParameter(int32_t, int32_t length, void* data) {
    return startProgram("KavoSetTelParameter", data, length);
}
FAKE_EXPORT int16_t KavoSendEcuTel(int32_t, int32_t length, void* telegram) {
    return startProgram("KavoSendEcuTel", telegram, length);
}
FAKE_EXPORT int16_t KavoComTrcActivate(int32_t, int32_t* ctStatus) {
    *ctStatus = 0;
    return record("KavoComTrcActivate");
}
FAKE_EXPORT int16_t KavoComTrcDeactivate(int32_t, int32_t* ctStatus) {
    *ctStatus = 2;
    return record("KavoComTrcDeactivate");
}
FAKE_EXPORT int16_t KavoComTrcSynchronize(int32_t, int32_t* ctStatus) {
    *ctStatus = 0;
    return record("KavoComTrcSynchronize");
}
// Not recorded: the reader polls it all the time.
FAKE_EXPORT int16_t KavoComTrcGetItem(int32_t, int32_t* ctStatus, uint8_t** item,
                                      uint16_t* length) {
    fake_kavolib::State& s = state();
    std::lock_guard guard(s.lock);
    *item = nullptr;
    // An empty script is not a failure: the result is 0 with status 4 and a null item.
    if (s.trace.empty()) {
        *ctStatus = 4;
        *length = 6;
        return 0;
    }
    fake_kavolib::TraceAnswer a = std::move(s.trace.front());
    s.trace.pop_front();
    *ctStatus = a.ctStatus;
    *length = uint16_t(a.item.size());
    if (!a.item.empty()) {
        // The caller gets a bare pointer, so the bytes must outlive this call. Keeping the last
        // eight items leaves a pointer usable until eight more items have been handed out.
        s.handedOut.push_back(std::move(a.item));
        if (s.handedOut.size() > 8) s.handedOut.pop_front();
        *item = s.handedOut.back().data();
    }
    return a.result;
}
