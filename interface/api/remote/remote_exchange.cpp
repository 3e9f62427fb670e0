// One forwarded call on a slot (remote_exchange.h).
#include "remote/remote_exchange.h"

#include <cstring>

#include "admin/api_state.h"
#include "base/byte_order.h"

namespace kavolib::remote {
namespace {

// Carries one call from a slot's buffers to the server and back. The constructor picks the slot,
// its link and a buffer pair; the put methods then fill the request, run() sends it and waits, and
// the readers take fields from the answer. A failed put is remembered rather than reported, so
// callers can write every field and check just the result of run(). superInit is itself such a
// call, and the constructor uses it after a reconnect.
constexpr IfhError kNoResponse = 3;
constexpr IfhError kDataOverflow = 32;

}  // namespace

RemoteExchange::RemoteExchange(int32_t slot, bool pairB) {
    slot_ = usableSlot(slot);
    if (!slot_) {
        error_ = toApi(ifh::kInitialization);
        return;
    }
    // The server lost the session with the link: a new link starts a new one.
    if (!slot_->link || !slot_->link->connected())
        if (connectLink(*slot_) && superInit(slot) != 0 && slot_->link) closeLink(slot_->link);
    // The shared pointer keeps this link alive through run(), even if the slot gets another one
    // while the API lock is released.
    link_ = slot_->link;
    pair_ = pairOf(*slot_, pairB);
}

void RemoteExchange::putBytes(uint32_t offset, const void* data, uint32_t length) {
    if (uint64_t(offset) + length > kMaxRequestPayload) {
        oversized_ = true;
        return;
    }
    // The payload starts behind kHeaderSize bytes left free for the frame header, which transact
    // writes.
    if (length) std::memcpy(pair_.request->data() + kHeaderSize + offset, data, length);
}

void RemoteExchange::put8(uint32_t offset, uint8_t value) { putBytes(offset, &value, 1); }

void RemoteExchange::put16(uint32_t offset, uint16_t value) {
    uint8_t bytes[2];
    base::writeLe16(bytes, value);
    putBytes(offset, bytes, 2);
}

void RemoteExchange::put32(uint32_t offset, uint32_t value) {
    uint8_t bytes[4];
    base::writeLe32(bytes, value);
    putBytes(offset, bytes, 4);
}

int16_t RemoteExchange::run(uint32_t length, uint32_t timeoutMs, uint16_t minimum) {
    // Zero until an answer is in, so has() refuses bytes left in the buffer by an earlier call.
    received_ = 0;
    if (error_) return error_;
    if (oversized_ || length > kMaxRequestPayload) return toApi(kDataOverflow);
    if (!link_) return toApi(kNoResponse);
    int32_t got = -1;
    // The wait can last the whole time-out, so a held API lock is given up for it; other threads
    // could not enter the API otherwise.
    if (apiLock().heldByThisThread()) {
        ApiUnlocked unlocked;
        got = link_->transact(pair_.request->data(), uint16_t(length), pair_.answer, timeoutMs);
    } else {
        got = link_->transact(pair_.request->data(), uint16_t(length), pair_.answer, timeoutMs);
    }
    if (got < 0) return toApi(kNoResponse);
    received_ = uint16_t(got);
    if (received_ < minimum) return toApi(kNoResponse);
    return 0;
}

uint16_t RemoteExchange::u16(uint32_t offset) const {
    return has(offset, 2) ? base::readLe16(pair_.answer->data() + offset) : 0;
}

int32_t RemoteExchange::i32(uint32_t offset) const {
    return has(offset, 4) ? int32_t(base::readLe32(pair_.answer->data() + offset)) : 0;
}

// Unchecked, unlike u16 and i32: call has() for the full length first.
const uint8_t* RemoteExchange::bytes(uint32_t offset) const {
    return pair_.answer->data() + offset;
}

int16_t superInit(int32_t slot) {
    RemoteExchange x(slot);
    if (x.error()) return x.error();
    const ConnectRecord& r = x.slot().record;
    // An empty name is sent as length 0, without its NUL. Unit "ABC" and device "XY" give 4 and 3:
    // the names go to 36 and 40, and the request is 43 bytes long.
    const uint32_t unitLength = r.unitName.empty() ? 0 : uint32_t(r.unitName.size() + 1);
    const uint32_t deviceLength = r.deviceName.empty() ? 0 : uint32_t(r.deviceName.size() + 1);
    x.put16(0, op::kSuperInit);
    x.put16(2, uint16_t(r.ifhTrace));
    x.put16(4, uint16_t(x.slot().systemTraceLevel));
    x.put16(6, uint16_t(r.comTrace & 0x10));
    x.put16(8, uint16_t(r.noTraceItems));
    x.put16(10, 0);
    x.put32(12, 9000);
    x.put32(16, uint32_t(r.ubattHandling));
    x.put32(20, uint32_t(r.ignitionHandling));
    x.put32(24, uint32_t(r.interfaceDeadlockTimeout));
    x.put32(28, uint32_t(r.kl30Kl15Gaffel));
    x.put16(32, uint16_t(unitLength));
    x.put16(34, uint16_t(deviceLength));
    x.putBytes(36, r.unitName.c_str(), unitLength);
    x.putBytes(36 + unitLength, r.deviceName.c_str(), deviceLength);
    if (int16_t error = x.run(36 + unitLength + deviceLength, remoteTimeout(), 2)) return error;
    return x.i16(0);
}

}  // namespace kavolib::remote
