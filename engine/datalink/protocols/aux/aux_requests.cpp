/*
 * Builds the messages for an auxiliary device and recognises its answers. appendMessage writes the
 * common head and lets the subclass add its body through the same advancing pointer. offerMessage
 * finishes the request and returns 1 for a matching answer; for anything else it returns 0 and the
 * request goes on waiting. Writes and commands need only the acknowledgement, while a read also
 * copies the returned data out.
 */
#include "protocols/aux/aux_requests.h"

#include <cstring>

#include "base/byte_order.h"

namespace datalink {
namespace {

constexpr uint8_t kReadCode = 0x30;
constexpr uint8_t kWriteCode = 0x31;

// A command's message body: its fixed bytes, then that many of the caller's data bytes.
struct CommandBody {
    uint8_t fixed[2];
    // How many of the two fixed bytes are sent; in rows with 1 the second is filler.
    uint8_t fixedLength;
    uint8_t dataBytes;
};

// Indexed by number minus 28, so the row order matters. Command 35 takes row 7 and sends 79 00,
// then two of the caller's bytes. dataBytes may not exceed 16, the size of the request's data_.
constexpr CommandBody kCommandBodies[kAuxLastCommand - kAuxFirstCommand + 1] = {
    {{0x3B, 0x00}, 2, 0},   // 28
    {{0x3B, 0x03}, 2, 0},   // 29
    {{0x3B, 0x04}, 2, 0},   // 30
    {{0x3B, 0x05}, 2, 0},   // 31
    {{0x3B, 0x06}, 2, 0},   // 32
    {{0x3B, 0x02}, 2, 0},   // 33
    {{0x3C, 0x01}, 2, 0},   // 34
    {{0x79, 0x00}, 2, 2},   // 35
    {{0x40, 0x00}, 1, 16},  // 36
    {{0x50, 0x00}, 1, 16},  // 37
    {{0x3D, 0x00}, 1, 1},   // 38
    {{0x42, 0x00}, 1, 1},   // 39
};

}  // namespace

AuxBaseRequest::AuxBaseRequest(GenericDevice* device, AuxAddresses addresses, uint32_t timeout,
                               uint16_t retries)
    : GenericRequest(device, timeout, retries, kAuxBufferSize, kAuxProcess),
      addresses_(addresses) {}

void AuxBaseRequest::appendMessage(uint8_t*& at) {
    *at++ = kAuxProprietaryPid;
    *at++ = addresses_.target;
    // The own address is not written here, as messageHead supplies it.
    appendBody(at);
}

bool AuxBaseRequest::isFromTarget(const uint8_t* data, uint16_t length) const {
    // The two addresses trade places in an answer: with own 0x10 and target 0x20 it starts 20 FE
    // 10. The length test comes first so that data[2] exists.
    return length > 2 && data[0] == addresses_.target && data[1] == kAuxProprietaryPid &&
           data[2] == addresses_.own;
}

// Writes and commands: the acknowledgement alone.
int16_t AuxBaseRequest::offerMessage(const uint8_t* data, uint16_t length) {
    if (length <= 3 || !isFromTarget(data, length) || data[3] != kAuxAcknowledge) return 0;
    finish(0);
    return 1;
}

AuxReadRequest::AuxReadRequest(GenericDevice* device, AuxAddresses addresses, uint8_t* buffer,
                               uint32_t* returnedLength, uint16_t address, uint16_t length,
                               uint32_t timeout, uint16_t retries)
    : AuxBaseRequest(device, addresses, timeout, retries),
      buffer_(buffer),
      returnedLength_(returnedLength),
      address_(address),
      length_(length) {}

void AuxReadRequest::appendBody(uint8_t*& at) {
    *at++ = kReadCode;
    // A read of 16 bytes at 0x1234 becomes 30 12 34 00 10.
    base::writeBe16(at, address_);
    base::writeBe16(at + 2, length_);
    at += 4;
}

// Exactly the bytes asked for: a shorter or longer answer is not this read's.
int16_t AuxReadRequest::offerMessage(const uint8_t* data, uint16_t length) {
    // The length is tested before data[3] is read. A read of 16 bytes takes only a message of 20:
    // three head bytes, the acknowledgement and the data.
    if (!isFromTarget(data, length) || length <= 3 || data[3] != kAuxAcknowledge ||
        uint32_t(length) != uint32_t(length_) + 4)
        return 0;
    if (buffer_ && length_) std::memcpy(buffer_, data + 4, length_);
    // The length is in place before the completion can reach the caller.
    if (returnedLength_) *returnedLength_ = length_;
    finish(0);
    return 1;
}

AuxWriteRequest::AuxWriteRequest(GenericDevice* device, AuxAddresses addresses, uint16_t address,
                                 const uint8_t* data, uint8_t length, uint32_t timeout,
                                 uint16_t retries)
    : AuxBaseRequest(device, addresses, timeout, retries),
      address_(address),
      data_(data),
      length_(length) {
    // A write of no bytes needs no data pointer.
    if (length_ && !data_) valid_ = 0;
}

void AuxWriteRequest::appendBody(uint8_t*& at) {
    *at++ = kWriteCode;
    base::writeBe16(at, address_);
    at += 2;
    *at++ = length_;
    if (length_) std::memcpy(at, data_, length_);
    at += length_;
}

AuxCommandRequest::AuxCommandRequest(GenericDevice* device, AuxAddresses addresses, int32_t command,
                                     const uint8_t* data16, uint32_t timeout, uint16_t retries)
    : AuxBaseRequest(device, addresses, timeout, retries), command_(command) {
    if (!isAuxCommand(command_) || !data16) {
        valid_ = 0;
        return;
    }
    // All 16 bytes are copied even if the command sends fewer, so the caller must supply 16, but
    // may drop them afterwards.
    std::memcpy(data_, data16, sizeof data_);
}

void AuxCommandRequest::appendBody(uint8_t*& at) {
    // An invalid request keeps its out-of-range number; this test keeps it from indexing outside
    // the table.
    if (!isAuxCommand(command_)) return;
    const CommandBody& body = kCommandBodies[command_ - kAuxFirstCommand];
    for (uint8_t i = 0; i < body.fixedLength; ++i) *at++ = body.fixed[i];
    std::memcpy(at, data_, body.dataBytes);
    at += body.dataBytes;
}

}  // namespace datalink
