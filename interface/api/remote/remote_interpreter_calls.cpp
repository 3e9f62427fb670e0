// The interpreter calls of a network context and the polling exports answered from the
// slot's status cache (remote_calls.h). The server runs each program to its end before it
// answers, so the answer carries the final status and result; the polling exports then
// need no traffic.
#include <algorithm>
#include <cstring>
#include <thread>

#include "base/clock.h"
#include "remote/remote_calls.h"
#include "remote/remote_exchange.h"

namespace kavolib::remote {
namespace {

namespace a = interp_answer;

// Before every interpreter call: busy, no result, until an answer says otherwise.
void resetCache(StatusCache& cache) {
    // The power values, answered and lastAnswerTick are kept, so getPowerState can still use the
    // previous answer while it is fresh.
    cache.statusResult = 0;
    cache.statusWord = 1;
    cache.resultCode = 0;
    cache.resultLength = 0;
    cache.powerCode = 0;
}

// Takes an interpreter answer into the cache; the starting call's result.
int16_t takeAnswer(RemoteExchange& x) {
    StatusCache& cache = x.slot().cache;
    // A result is taken over when both status fields are 0. In other cases the fields stay for
    // getStatus, and the result remains empty from resetCache.
    cache.statusResult = x.i16(a::kStatusResult);
    cache.statusWord = x.i16(a::kStatusWord);
    if (cache.statusResult == 0 && cache.statusWord == 0) {
        // The result must lie inside the answer and fit the result buffer.
        const uint16_t length = x.u16(a::kResultLength);
        // With the 20-byte head, a result of 100 bytes needs at least 120 received. Even length 0
        // fails if the answer is shorter than the head, which the lower minimum of calls with
        // arguments lets through.
        if (length > kResultBufferSize || !x.has(a::kSize, length)) {
            resetCache(cache);
            return toApi(3);
        }
        cache.resultCode = x.i16(a::kResultCode);
        cache.resultLength = length;
        cache.powerCode = x.i16(a::kPowerCode);
        // Four consecutive words, in the order in which getPowerState hands them out.
        for (uint32_t i = 0; i < 4; ++i) cache.power[i] = x.i16(a::kPower + 2 * i);
        if (length) std::memcpy(x.slot().result->data(), x.bytes(a::kSize), length);
        cache.lastAnswerTick = base::tickCount();
        cache.answered = true;
    }
    // The start result is separate from the program's status: the starting call returns it, while
    // polling reads the cache.
    return x.i16(a::kStartResult);
}

// Runs a prepared interpreter request of `length` bytes; answers shorter than the table's
// minimum fail only for calls without arguments (minimum 20).
int16_t runInterpreter(RemoteExchange& x, uint32_t length, uint16_t minimum) {
    // Cleared before sending, because run() may release the API lock: a thread polling meanwhile
    // sees busy, and a failed transaction cannot leave the previous result looking current.
    resetCache(x.slot().cache);
    if (int16_t error = x.run(length, remoteTimeout(), minimum)) return error;
    return takeAnswer(x);
}

// The minimum answer of a call with arguments is not checked beyond the result word.
constexpr uint16_t kArgumentCallMinimum = 2;

}  // namespace

int16_t interpreterCall(int32_t slot, uint16_t opcode) {
    RemoteExchange x(slot);
    if (x.error()) return x.error();
    x.put16(0, opcode);
    return runInterpreter(x, 2, a::kSize);
}

// A negative n counts as 0, and data may then be null. Bad arguments return before runInterpreter,
// so they leave the cached result as it was.
int16_t interpreterDataCall(int32_t slot, uint16_t opcode, int32_t n, const void* data) {
    RemoteExchange x(slot);
    if (x.error()) return x.error();
    const uint32_t count = n < 0 ? 0 : uint32_t(n);
    if (count && !data) return toApi(ifh::kIllegalParameters);
    x.put16(0, opcode);
    x.put16(2, uint16_t(count));
    // The count field has 16 bits. The tighter limit comes from putBytes: 1140 data bytes after
    // the 4-byte head fill the 1144 of a frame, and 1141 make run() refuse the request.
    if (count > 0xFFFF) return toApi(32);
    x.putBytes(4, data, count);
    return runInterpreter(x, count + 4, kArgumentCallMinimum);
}

// Same scheme as interpreterDataCall with a 6-byte head, so at most 1138 parameter bytes fit. The
// mode is cut to its low 16 bits.
int16_t setEcuComm(int32_t slot, int32_t mode, int32_t length, const uint8_t* parameters) {
    RemoteExchange x(slot);
    if (x.error()) return x.error();
    const uint32_t count = length < 0 ? 0 : uint32_t(length);
    if (count && !parameters) return toApi(ifh::kIllegalParameters);
    if (count > 0xFFFF) return toApi(32);
    x.put16(0, op::kSetEcuComm);
    x.put16(2, uint16_t(mode));
    x.put16(4, uint16_t(count));
    x.putBytes(6, parameters, count);
    return runInterpreter(x, count + 6, kArgumentCallMinimum);
}

int16_t openEx(int32_t slot, const char* path) {
    // Without a path the plain open is sent, which also demands the full answer head.
    if (!path || !path[0]) return interpreterCall(slot, op::kOpen);
    RemoteExchange x(slot);
    if (x.error()) return x.error();
    const std::size_t n = std::strlen(path) + 1;
    // Checked before the length is narrowed to 16 bits; the 4 bytes in front of the path are
    // covered by putBytes.
    if (n > kMaxRequestPayload) return toApi(32);
    x.put16(0, op::kOpenEx);
    x.put16(2, uint16_t(n));
    x.putBytes(4, path, uint32_t(n));
    return runInterpreter(x, uint32_t(n) + 4, kArgumentCallMinimum);
}

int16_t waitForInterfaceTel(int32_t slot, int32_t timeout) {
    RemoteExchange x(slot);
    if (x.error()) return x.error();
    x.put16(0, op::kWaitForInterfaceTel);
    x.put16(2, 0);
    // The time-out is an argument for the server. The client's own wait for the answer is still
    // remoteTimeout().
    x.put32(4, uint32_t(timeout));
    return runInterpreter(x, 8, kArgumentCallMinimum);
}

// Runs as an interpreter call, so it replaces the cached status and result of the one before.
int16_t getExtendedVersion(int32_t slot, int32_t value) {
    RemoteExchange x(slot);
    if (x.error()) return x.error();
    x.put16(0, op::kGetExtendedVersion);
    x.put16(2, uint16_t(value));
    return runInterpreter(x, 4, kArgumentCallMinimum);
}

int16_t byteArgumentsCall(int32_t slot, uint16_t opcode, int32_t first, int32_t second) {
    RemoteExchange x(slot);
    if (x.error()) return x.error();
    x.put16(0, opcode);
    // The low 8 bits of each argument are sent: 256 goes out as 0.
    x.put8(2, uint8_t(first));
    x.put8(3, uint8_t(second));
    return runInterpreter(x, 4, kArgumentCallMinimum);
}

int16_t setDigitalOutputs(int32_t slot, int32_t first, int32_t second, int32_t third) {
    RemoteExchange x(slot);
    if (x.error()) return x.error();
    x.put16(0, op::kSetDigitalOutputs);
    x.put8(2, uint8_t(first));
    x.put8(3, uint8_t(second));
    x.put8(4, uint8_t(third));
    x.put8(5, 0);
    return runInterpreter(x, 6, kArgumentCallMinimum);
}

// ---- Cache ----

int16_t getStatus(int32_t slot, int16_t* status) {
    RemoteSlot* s = usableSlot(slot);
    if (!s) return toApi(ifh::kInitialization);
    // A lost link is reported even if the cache holds a final status.
    if (!s->link || !s->link->connected()) return toApi(3);
    *status = s->cache.statusWord;
    // Callers poll in a loop while the status is not 0; yielding lets other threads run.
    if (*status != 0) std::this_thread::yield();
    return s->cache.statusResult;
}

int16_t getStatusEnhanced(int32_t slot, int16_t* status, int16_t* high, int16_t* low) {
    const int16_t result = getStatus(slot, status);
    *high = *low = 0;
    return result;
}

// On entry *length is the room in data, on return the bytes copied. A result of 300 bytes with
// room for 100 is cut to 100 and still returns 0.
int16_t getResult(int32_t slot, uint16_t* length, void* data) {
    RemoteSlot* s = usableSlot(slot);
    if (!s) return toApi(ifh::kInitialization);
    const StatusCache& cache = s->cache;
    if (cache.resultCode != 0) {
        *length = 0;
        return cache.resultCode;
    }
    *length = std::min(*length, cache.resultLength);
    if (*length) std::memcpy(data, s->result->data(), *length);
    return 0;
}

// Hands out the slot's own buffer without copying; the next interpreter answer with a result
// overwrites it.
int16_t getResultBuffer(int32_t slot, uint16_t* length, void** buffer) {
    RemoteSlot* s = usableSlot(slot);
    if (!s) return toApi(ifh::kInitialization);
    const StatusCache& cache = s->cache;
    if (cache.resultCode != 0) {
        *length = 0;
        *buffer = nullptr;
        return cache.resultCode;
    }
    *length = std::min(*length, cache.resultLength);
    *buffer = s->result->data();
    return 0;
}

int16_t getPowerState(int32_t slot, int16_t* ubattCurrent, int16_t* ubattHistory,
                      int16_t* ignitionCurrent, int16_t* ignitionHistory) {
    RemoteSlot* s = usableSlot(slot);
    if (!s) return toApi(ifh::kInitialization);
    int16_t* out[4] = {ubattCurrent, ubattHistory, ignitionCurrent, ignitionHistory};
    const StatusCache& cache = s->cache;
    if (!cache.answered ||
        base::ticksSince(cache.lastAnswerTick, base::tickCount()) > kPowerStateFreshMs) {
        RemoteExchange x(slot);
        x.put16(0, op::kGetPowerState);
        x.put16(2, 0);
        // The slot pointer is null when the constructor failed on the slot, so the context word is
        // read just without an error; run() then returns that error.
        x.put32(4, uint32_t(x.error() ? 0 : x.slot().contextWord));
        if (int16_t error = x.run(8, remoteTimeout(), 10)) return error;
        // The minimum of 10 covers the first word and the four values at 2, 4, 6 and 8. They are
        // not put into the cache, so a stale cache asks the server again on the next call.
        for (uint32_t i = 0; i < 4; ++i) *out[i] = x.i16(2 + 2 * i);
    } else if (cache.powerCode == 0) {
        for (uint32_t i = 0; i < 4; ++i) *out[i] = cache.power[i];
    }
    return s->cache.powerCode;
}

}  // namespace kavolib::remote
