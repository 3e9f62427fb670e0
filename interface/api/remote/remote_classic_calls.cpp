// The classic calls of a network context (remote_calls.h): errors, break, version and
// hardware texts, the ECU parameters, the firmware load and the trace switches. Texts and
// blocks from the server are copied only as far as they lie inside the answer and fit the
// caller's room.
#include <algorithm>
#include <cstring>

#include "remote/remote_calls.h"
#include "remote/remote_exchange.h"
#include "remote/remote_trace_link.h"

namespace kavolib::remote {
namespace {

constexpr uint32_t kSoftwareVersionRoom = 256;
constexpr uint32_t kHwTextRoom = 1022;

// A call without arguments whose answer is its result word.
int16_t plainCall(int32_t slot, uint16_t opcode) {
    RemoteExchange x(slot);
    if (x.error()) return x.error();
    putClassicHead(x, opcode);
    if (int16_t error = x.run(kClassicArguments, remoteTimeout(), 2)) return error;
    return x.i16(0);
}

// Copies a counted text of the answer (count at `countAt`, bytes at `textAt`) into a room
// of `room` bytes with a NUL behind it; false when the count runs past the answer.
bool copyText(const RemoteExchange& x, uint32_t countAt, uint32_t textAt, char* out,
              uint32_t room) {
    const uint16_t n = x.u16(countAt);
    if (!x.has(textAt, n)) return false;
    const uint32_t copied = std::min<uint32_t>(n, room - 1);
    std::memcpy(out, x.bytes(textAt), copied);
    out[copied] = 0;
    return true;
}

int16_t traceSwitch(int32_t slot, uint16_t opcode, int32_t* traceStatus) {
    RemoteExchange x(slot, true);
    if (x.error()) return x.error();
    putClassicHead(x, opcode);
    if (int16_t error = x.run(kClassicArguments, remoteTimeout(), 8)) return error;
    *traceStatus = x.i32(4);
    return x.i16(0);
}

}  // namespace

int16_t getError(int32_t slot) { return plainCall(slot, op::kGetError); }
int16_t breakCall(int32_t slot) { return plainCall(slot, op::kBreak); }

int16_t getErrorEx(int32_t slot, int16_t* detail) {
    RemoteExchange x(slot);
    if (x.error()) return x.error();
    putClassicHead(x, op::kGetErrorEx);
    if (int16_t error = x.run(kClassicArguments, remoteTimeout(), 4)) return error;
    if (detail) *detail = x.i16(2);
    return x.i16(0);
}

int16_t getSoftwareVersionString(int32_t slot, char* text) {
    RemoteExchange x(slot);
    if (x.error()) return x.error();
    putClassicHead(x, op::kGetSoftwareVersionString);
    if (int16_t error = x.run(kClassicArguments, remoteTimeout(), 4)) return error;
    if (!copyText(x, 2, 4, text, kSoftwareVersionRoom)) return toApi(3);
    return x.i16(0);
}

int16_t getHWNumber(int32_t slot, char* text, int32_t* serial, int32_t* hardwareA,
                    int32_t* hardwareB) {
    RemoteExchange x(slot);
    if (x.error()) return x.error();
    putClassicHead(x, op::kGetHWNumber);
    if (int16_t error = x.run(kClassicArguments, remoteTimeout(), 20)) return error;
    if (!copyText(x, 16, 20, text, kHwTextRoom)) return toApi(3);
    *serial = x.i32(4);
    *hardwareA = x.i32(8);
    *hardwareB = x.i32(12);
    return x.i16(0);
}

int16_t getEcuComm(int32_t slot, int16_t* mode, uint16_t* length, void* buffer) {
    RemoteExchange x(slot);
    if (x.error()) return x.error();
    putClassicHead(x, op::kGetEcuComm);
    x.put16(kClassicArguments, *length);
    if (int16_t error = x.run(12, remoteTimeout(), 4)) return error;
    const uint16_t n = x.u16(4);
    if (!x.has(6, std::min(*length, n))) return toApi(3);
    *mode = x.i16(2);
    *length = std::min(*length, n);
    if (*length) std::memcpy(buffer, x.bytes(6), *length);
    return x.i16(0);
}

int16_t load(int32_t slot, int32_t mode) {
    RemoteExchange x(slot);
    if (x.error()) return x.error();
    putClassicHead(x, op::kLoad);
    x.put16(kClassicArguments, uint16_t(mode));
    if (int16_t error = x.run(12, kLoadTimeoutMs, 2)) return error;
    return x.i16(0);
}

int16_t comTrcActivate(int32_t slot, int32_t* traceStatus) {
    *traceStatus = 1;
    RemoteSlot* s = usableSlot(slot);
    if (!s) return toApi(ifh::kInitialization);
    if (!openRemoteTraceWindow(*s->trace)) return toApi(ifh::kComTrace);
    return traceSwitch(slot, op::kComTrcActivate, traceStatus);
}

int16_t comTrcDeactivate(int32_t slot, int32_t* traceStatus) {
    return traceSwitch(slot, op::kComTrcDeactivate, traceStatus);
}

int16_t comTrcGetItem(int32_t slot, int32_t* traceStatus, uint8_t** item, uint16_t* length) {
    RemoteSlot* s = usableSlot(slot);
    if (!s) return toApi(ifh::kInitialization);
    *traceStatus = remoteTraceItem(*s->trace, item, length);
    return (*traceStatus == 1 || *traceStatus == 2) ? toApi(ifh::kComTrace) : int16_t(0);
}

}  // namespace kavolib::remote
