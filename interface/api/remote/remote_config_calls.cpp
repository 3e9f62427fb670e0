// The configuration-value exports of a network context (remote_calls.h). The trace keys of
// the slot ("IfhTrace", "ComTrace", "TraceSize", "TracePath") are applied on the client
// first; "ComTrace" and "TraceSize" stay there, everything else goes to the server.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/clock.h"
#include "base/text.h"
#include "binding/siblings.h"
#include "config/configuration.h"
#include "remote/remote_calls.h"
#include "remote/remote_exchange.h"

namespace kavolib::remote {
namespace {

bool is(const char* key, const char* name) { return base::ansiEqualNoCase(key, name); }

// The length of a text with its NUL, as requests count it.
uint32_t countedLength(const char* text) { return uint32_t(std::strlen(text) + 1); }

// The year in full, as the local interface trace's header has it.
void writeTraceHeader(int32_t file) {
    const base::CalendarTime t = base::localTime();
    char line[96];
    std::snprintf(line, sizeof line,
                  " >>>> Interface Communication Trace from %02d.%02d.%02d %02d:%02d:%02d <<<<\r\n",
                  t.day, t.month, t.year, t.hour, t.minute, t.second);
    bound::logIt(file, 0, line);
}

// A request whose only argument is the key: its count at 8, the key at 12. The length.
uint32_t putKeyRequest(RemoteExchange& x, uint16_t opcode, const char* key) {
    const uint32_t n = countedLength(key);
    putClassicHead(x, opcode);
    x.put16(8, uint16_t(n));
    x.put16(10, 0);
    x.putBytes(12, key, n);
    return n + 12;
}

int16_t forwardLong(int32_t slot, const char* key, int32_t value) {
    RemoteExchange x(slot);
    if (x.error()) return x.error();
    const uint32_t n = countedLength(key);
    putClassicHead(x, op::kSetConfigLong);
    x.put32(8, uint32_t(value));
    x.put16(12, uint16_t(n));
    x.put16(14, 0);
    x.putBytes(16, key, n);
    if (int16_t error = x.run(n + 16, remoteTimeout(), 2)) return error;
    return x.i16(0);
}

}  // namespace

int16_t setConfigLong(int32_t slot, const char* key, int32_t value) {
    RemoteSlot* s = usableSlot(slot);
    if (!s) return toApi(ifh::kInitialization);
    if (!key) return toApi(ifh::kIllegalParameters);
    if (is(key, "IfhTrace")) {
        if (value != 0 && s->trace->interfaceTraceFile == -1) {
            s->interfaceTraceLevel = int16_t(value);
            openInterfaceTraceFile(*s);
            writeTraceHeader(s->trace->interfaceTraceFile);
        } else if (value == 0) {
            closeInterfaceTraceFile(*s);
        }
        return forwardLong(slot, key, value);
    }
    if (is(key, "ComTrace")) {
        s->comTraceLevel = int16_t(value);
        return (value & 0x10) ? forwardLong(slot, key, 0x10) : int16_t(0);
    }
    if (is(key, "TraceSize")) {
        s->traceSize = value;
        bound::setTraceFileSize(s->trace->interfaceTraceFile, uint32_t(value) * 512u);
        return 0;
    }
    return forwardLong(slot, key, value);
}

int16_t getConfigLong(int32_t slot, const char* key, int32_t* value) {
    RemoteSlot* s = usableSlot(slot);
    if (!s) return toApi(ifh::kInitialization);
    if (!key || !value) return toApi(ifh::kIllegalParameters);
    if (is(key, "ComTrace")) {
        *value = int32_t(uint16_t(s->comTraceLevel));
        return 0;
    }
    RemoteExchange x(slot);
    if (x.error()) return x.error();
    const uint32_t length = putKeyRequest(x, op::kGetConfigLong, key);
    if (int16_t error = x.run(length, remoteTimeout(), 8)) return error;
    *value = x.i32(4);
    return x.i16(0);
}

int16_t setConfigString(int32_t slot, const char* key, const char* value) {
    RemoteSlot* s = usableSlot(slot);
    if (!s) return toApi(ifh::kInitialization);
    if (!key || !value) return toApi(ifh::kIllegalParameters);
    if (is(key, "TracePath") && value[0] && s->trace->interfaceTraceFile == -1)
        doSetConfigString(key, value);
    RemoteExchange x(slot);
    if (x.error()) return x.error();
    const uint32_t n = countedLength(key);
    const uint32_t m = countedLength(value);
    if (n + m > kMaxRequestPayload) return toApi(32);
    putClassicHead(x, op::kSetConfigString);
    x.put16(8, uint16_t(n));
    x.put16(10, uint16_t(m));
    x.putBytes(12, key, n);
    x.putBytes(12 + n, value, m);
    if (int16_t error = x.run(n + m + 12, remoteTimeout(), 2)) return error;
    return x.i16(0);
}

int16_t getConfigString(int32_t slot, const char* key, char* buffer, int32_t length) {
    if (!usableSlot(slot)) return toApi(ifh::kInitialization);
    if (!key || !buffer || length <= 0) return toApi(ifh::kIllegalParameters);
    RemoteExchange x(slot);
    if (x.error()) return x.error();
    const uint32_t size = putKeyRequest(x, op::kGetConfigString, key);
    if (int16_t error = x.run(size, remoteTimeout(), 4)) return error;
    // The smaller of the server's count and the room, the last byte copied made a NUL.
    const uint16_t count = x.u16(2);
    if (!x.has(4, count)) return toApi(3);
    const uint32_t copied = std::min<uint32_t>(count, uint32_t(length));
    if (copied) {
        std::memcpy(buffer, x.bytes(4), copied);
        buffer[copied - 1] = 0;
    } else {
        buffer[0] = 0;
    }
    return x.i16(0);
}

}  // namespace kavolib::remote
