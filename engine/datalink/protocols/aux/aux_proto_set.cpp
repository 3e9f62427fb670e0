/*
 * Turns a library record into one auxiliary-device request and queues it. checkRequest judges the
 * type, length and command number; build decodes the same descriptor again, takes both addresses
 * from the link, makes the matching request object and appends it to list 0. build does not repeat
 * the length check, so it relies on the record having passed checkRequest.
 */
#include "protocols/aux/aux_proto_set.h"

#include <new>

#include "api/device.h"
#include "api/library_request.h"
#include "base/byte_order.h"
#include "datalink/wnx_link.h"
#include "datalink/wnx_status.h"
#include "protocols/aux/aux_requests.h"

namespace datalink {
namespace {

const uint8_t* descriptorBytes(const INSTR_STRUCT* request) {
    return reinterpret_cast<const uint8_t*>(&request->descriptor);
}

struct Transfer {
    uint32_t length;
    uint16_t address;
};

Transfer readTransfer(const INSTR_STRUCT* request) {
    // Bytes 10 00 34 12 give length 16 and address 0x1234.
    const uint8_t* d = descriptorBytes(request);
    return {base::readLe16(d), base::readLe16(d + 2)};
}

Transfer writeTransfer(const INSTR_STRUCT* request) {
    // The length is one byte here, so the address starts at the odd offset 1: 05 34 12 gives
    // length 5 and address 0x1234.
    const uint8_t* d = descriptorBytes(request);
    return {d[0], base::readLe16(d + 1)};
}

}  // namespace

AuxProtoSet::AuxProtoSet(uint32_t options) : ListedProtoSet(options, kAuxProcess) {}

wnxStatus AuxProtoSet::checkRequest(INSTR_STRUCT* request) {
    if (!request) return wnx::kInvalidCommand;
    switch (request->type) {
        case kRequestRead:
            return readTransfer(request).length > kAuxLongestTransfer ? wnx::kInvalidLength
                                                                      : wnx::kSuccess;
        case kRequestWrite:
            return writeTransfer(request).length > kAuxLongestTransfer ? wnx::kInvalidLength
                                                                       : wnx::kSuccess;
        case kRequestCommand:
            return isAuxCommand(request->descriptor.command.number) ? wnx::kSuccess
                                                                    : wnx::kInvalidCommand;
        default:
            return wnx::kInvalidCommand;
    }
}

wnxStatus AuxProtoSet::build(INSTR_STRUCT* request, Device* device) {
    wnxDeviceInfoRecord info{};
    if (wnxStatus r = latGetInfo(device->linkHandle, &info)) return r;
    const AuxAddresses addresses{info.localAddress, info.remoteAddress};
    GenericDevice* generic = devGetGenericDevice(device);
    const uint32_t timeout = request->address.timeoutMs;
    const uint16_t tries = request->address.tries;

    AuxBaseRequest* made = nullptr;
    switch (request->type) {
        case kRequestRead: {
            const Transfer read = readTransfer(request);
            // The cast loses nothing, as the length comes from a 16-bit field.
            made = new (std::nothrow) AuxReadRequest(
                generic, addresses, static_cast<uint8_t*>(request->buffer), request->length,
                read.address, uint16_t(read.length), timeout, tries);
            break;
        }
        case kRequestWrite: {
            const Transfer write = writeTransfer(request);
            // The request keeps the data pointer without copying, so the caller's bytes must last
            // until the message is built. The cast to 8 bits fits because the length was read from
            // one byte.
            made = new (std::nothrow) AuxWriteRequest(generic, addresses, write.address,
                                                      static_cast<const uint8_t*>(request->data),
                                                      uint8_t(write.length), timeout, tries);
            break;
        }
        case kRequestCommand: {
            const int32_t number = request->descriptor.command.number;
            if (!isAuxCommand(number)) return wnx::kInvalidCommand;
            made = new (std::nothrow) AuxCommandRequest(
                generic, addresses, number, request->descriptor.command.data, timeout, tries);
            break;
        }
        default:
            return wnx::kInvalidCommand;
    }
    // A failed allocation and an invalid request, such as a write with a length but no data, end
    // the same way.
    if (!made || !made->isValid()) {
        delete made;
        return wnx::kNoMemory;
    }
    // Reset before the request is attached and queued, so that nothing it reports later is wiped
    // out.
    reqResetStatus(request);
    reqSetExpectedCount(request, 0);
    // The request is appended only if it could be attached. Once both succeed the list holds it,
    // and it is no longer deleted here.
    if (!made->attachInstr(request) || lists_[0].append(made) != 0) {
        delete made;
        return wnx::kNoMemory;
    }
    return wnx::kSuccess;
}

}  // namespace datalink
