// One forwarded call on a slot: the request payload written straight into the slot's
// request buffer, one transaction, and bounds-checked reads of the answer.
//
// Every write and read says its offset and width; a write past the 1144 payload bytes a
// frame can carry marks the request as oversized, and run() then refuses it (internal 32)
// without sending. Reads outside the received answer give 0 and has() tells whether a
// field is there, so no length sent by the server is trusted before it is checked.
#pragma once

#include <cstdint>
#include <memory>

#include "remote/remote_slots.h"

namespace kavolib::remote {

class RemoteExchange {
public:
    // Checks the slot (28) and connects a lost link again (its error comes from run()).
    RemoteExchange(int32_t slot, bool pairB = false);

    // 0, or the API number that ends the call before anything is sent.
    int16_t error() const { return error_; }
    RemoteSlot& slot() { return *slot_; }

    void put8(uint32_t offset, uint8_t value);
    void put16(uint32_t offset, uint16_t value);
    void put32(uint32_t offset, uint32_t value);
    void putBytes(uint32_t offset, const void* data, uint32_t length);

    // Sends `length` payload bytes and waits up to `timeoutMs`; 0, 12 (failure or an answer
    // shorter than `minimum`) or 41 (request too long).
    int16_t run(uint32_t length, uint32_t timeoutMs, uint16_t minimum);

    uint16_t received() const { return received_; }
    bool has(uint32_t offset, uint32_t length) const {
        return uint64_t(offset) + length <= received_;
    }
    uint16_t u16(uint32_t offset) const;
    int16_t i16(uint32_t offset) const { return int16_t(u16(offset)); }
    int32_t i32(uint32_t offset) const;
    const uint8_t* bytes(uint32_t offset) const;

private:
    int16_t error_ = 0;
    RemoteSlot* slot_ = nullptr;
    std::shared_ptr<RemoteLink> link_;
    BufferPair pair_;
    bool oversized_ = false;
    uint16_t received_ = 0;
};

// KAVOSUPERINIT for the slot with what the context connected with: the server's answer,
// or 12 when the transaction failed.
int16_t superInit(int32_t slot);

}  // namespace kavolib::remote

namespace kavolib::remote {

// The head of a classic request: opcode, two reserved bytes, the slot's context word;
// the arguments follow from offset 8.
inline constexpr uint32_t kClassicArguments = 8;
inline void putClassicHead(RemoteExchange& x, uint16_t opcode) {
    x.put16(0, opcode);
    x.put16(2, 0);
    x.put32(4, uint32_t(x.slot().contextWord));
}

}  // namespace kavolib::remote
