// CCommunicator: memory reads and writes in pieces, and the gas-engine controller's requests.
#include <algorithm>

#include "communicator.h"
#include "communicator_progress.h"
#include "data_link_descriptors.h"
#include "device/wnx_api.h"
#include "download/calibration_settings.h"

namespace download {
namespace {

// The controller block of each controller kind, from the request's address and length.
bool controllerBlockFor(uint16_t kind, uint32_t address, uint16_t length, ControllerBlock* block) {
    // Read and write send the request's length, cut to 8 bits, as the code and the whole address
    // in c. The other kinds have fixed codes and keep just the low 16 bits of the address in a, so
    // 0x12345 becomes 0x2345. An unknown kind leaves the block as it was, so the caller must test
    // the result first.
    switch (kind) {
        case kControllerRead:
        case kControllerWrite:
            *block = {uint8_t(length), 0, 0, address};
            return true;
        case kControllerSelectPage:
            *block = {10, uint16_t(address), 0, 0};
            return true;
        case kControllerWriteLabel:
            *block = {2, uint16_t(address), 1, 3};
            return true;
        case kControllerWriteCode:
            *block = {2, uint16_t(address), 0, 1};
            return true;
        default:
            return false;
    }
}

}  // namespace

// The descriptor is a copy, so moving its address along leaves the caller's untouched. A length of
// 600 with a chunk of 256 is read as 256, 256 and 88 bytes; a chunk size of 0 or less reads it in
// one piece. The first piece that fails all its attempts ends the loop. A length of 0 makes no
// call and returns 0.
wnxStatus CCommunicator::ChunkedRead(WNX_READ_PARAMS descriptor, uint8_t* buffer, uint16_t length) {
    const int32_t chunk = settings_->GetReadChunkSize();
    const uint32_t piece = chunk > 0 ? uint32_t(chunk) : std::max<uint32_t>(length, 1);
    wnxStatus status = 0;
    for (uint32_t done = 0; done < length && status == 0;) {
        const uint32_t size = std::min<uint32_t>(piece, length - done);
        descriptor.length = size;
        // Starting from a failure lets the attempt loop run, and makes a retries_ of 0 report an
        // error instead of passing the unread piece as done.
        status = 1;
        for (int32_t attempt = 0; attempt < retries_ && status != 0; ++attempt) {
            uint32_t got = size;
            status = brastle::currentWnxApi().read(&deviceAddress_, &descriptor, buffer + done,
                                                   &got, 0, nullptr);
        }
        done += size;
        descriptor.address += size;
    }
    return status;
}

// Cuts the data as ChunkedRead does and publishes its position for the polling readers. For a
// piece of 0x100 at 0x1000, chunkStart is 0x1000 before the write; after it lastChunkStart is
// 0x1000 and lastChunkEnd 0x1100, the first offset beyond the piece. A write by name starts its
// offsets at 0.
wnxStatus CCommunicator::ChunkedWrite(WNX_WRITE_PARAMS descriptor, const uint8_t* buffer,
                                      uint16_t length) {
    const int32_t chunk = settings_->GetFamilyOption1();
    const uint32_t piece = chunk > 0 ? uint32_t(chunk) : std::max<uint32_t>(length, 1);
    CommunicatorProgress& progress = communicatorProgress();
    wnxStatus status = 0;
    for (uint32_t done = 0; done < length && status == 0;) {
        const uint32_t size = std::min<uint32_t>(piece, length - done);
        descriptor.length = size;
        progress.chunkStart = descriptor.address;
        status = SingleWrite(deviceAddress_, descriptor, buffer + done);
        progress.lastChunkStart = descriptor.address;
        progress.lastChunkEnd = descriptor.address + size;
        done += size;
        descriptor.address += size;
    }
    return status;
}

// Repeats the same write until it returns 0 or retries_ attempts are used up; the last attempt's
// status is the result, or 1 if there was none.
wnxStatus CCommunicator::SingleWrite(const WNX_DATA_LINK& link, const WNX_WRITE_PARAMS& descriptor,
                                     const void* data) {
    wnxStatus status = 1;
    for (int32_t attempt = 0; attempt < retries_ && status != 0; ++attempt)
        status = brastle::currentWnxApi().write(&link, &descriptor, data, 0, nullptr);
    return status;
}

// A status of 0 with known false means that nothing was sent, so the caller has to look at known
// first. The controller descriptors have length 2 whatever the request's length says, so the
// buffer must hold 2 bytes.
wnxStatus CCommunicator::ControllerRequest(uint16_t kind, uint32_t address, uint8_t* buffer,
                                           uint16_t length, bool* known) {
    ControllerBlock block;
    *known = controllerBlockFor(kind, address, length, &block);
    if (!*known) return 0;
    if (kind == kControllerRead) {
        // The length argument is the controller's code: the read is the descriptor's 2 bytes.
        return ChunkedRead(controllerDescriptor<WNX_READ_PARAMS>(block), buffer, 2);
    }
    return SingleWrite(deviceAddress_, controllerDescriptor<WNX_WRITE_PARAMS>(block), buffer);
}

// Returns the full length or 0, so a partly done request also gives 0; lastStatus_ then holds the
// library's status. If the device cannot be opened, the method leaves before it writes
// lastStatus_.
uint16_t CCommunicator::MemoryRequest(uint16_t kind, uint32_t address, uint8_t* buffer,
                                      uint16_t length) {
    if (!deviceOpen_ && InitializeWnx(false) != 0) return 0;
    const uint32_t method = uint32_t(settings_->GetWriteMode());
    wnxStatus status;
    switch (kind) {
        // Requests by name carry the address argument in the name field with offset 0; requests by
        // address carry it in the offset and fill the name with 0xFFFFFFFF.
        case kReadByNameTableAddress:
            status = ChunkedRead(readDescriptor(length, 2, address, 0), buffer, length);
            break;
        case kReadByAddress:
            status = ChunkedRead(readDescriptor(length, 0, 0xFFFFFFFF, address), buffer, length);
            break;
        case kReadByName:
            status = ChunkedRead(readDescriptor(length, 1, address, 0), buffer, length);
            break;
        case kWriteByAddress:
            status = ChunkedWrite(writeDescriptor(length, 0, 0xFFFFFFFF, address, method), buffer,
                                  length);
            break;
        case kWriteByName:
            status = ChunkedWrite(writeDescriptor(length, 1, address, 0, method), buffer, length);
            break;
        default: {
            bool known = false;
            status = ControllerRequest(kind, address, buffer, length, &known);
            // An unknown kind sends nothing and counts as done.
            if (!known) return length;
        }
    }
    lastStatus_ = status;
    return status == 0 ? length : 0;
}

// Both settings go into the shared deviceAddress_ and are not put back here. The link's tries is
// separate from retries_, which still decides how often a piece is repeated.
uint16_t CCommunicator::MemoryRequestTimed(uint16_t kind, uint32_t address, uint8_t* buffer,
                                           uint16_t length, uint32_t timeoutMs) {
    deviceAddress_.timeoutMs = timeoutMs;
    deviceAddress_.tries = 1;
    return MemoryRequest(kind, address, buffer, length);
}

// The offset moves the data pointer but not the descriptor's address, so the caller must advance
// both for each part. Unlike MemoryRequest, this neither opens the device nor records lastStatus_.
wnxStatus CCommunicator::WgcWrite(const WNX_WRITE_PARAMS& descriptor, const uint8_t* buffer,
                                  uint32_t offset) {
    deviceAddress_.timeoutMs = 30000;
    deviceAddress_.tries = 0;
    return SingleWrite(deviceAddress_, descriptor, buffer + offset);
}

uint32_t CCommunicator::WgcRequest(const WgcRequestRecord& request) {
    if (!deviceOpen_ && InitializeWnx(false) != 0) return 0;
    wnxStatus status = 0;
    switch (request.kind) {
        case kControllerRead:
        case kControllerWrite:
        case kControllerWriteLabel:
        case kControllerWriteCode: {
            bool known = false;
            status = ControllerRequest(request.kind, request.address, request.buffer,
                                       request.length, &known);
            break;
        }
        // Other kinds, kControllerSelectPage among them, send nothing, record status 0 and return
        // the request's length.
        default:
            break;
    }
    lastStatus_ = status;
    return status == 0 ? request.length : 0;
}

}  // namespace download
