/*
 * Validates J1587 library requests and turns each into a request object kept on one of the set's
 * six lists. checkRequest and build decode the caller's descriptor through the same field readers.
 * build does not repeat the PID and length checks, so checkRequest has to come first. It takes
 * both MIDs from the device's link, chooses class and list together, and either hands the object
 * to the list or deletes it. afterBuild joins reads and writes that can share a message.
 */
#include "protocols/j1587/j1587_proto_set.h"

#include <algorithm>
#include <new>

#include "api/device.h"
#include "api/library_request.h"
#include "base/byte_order.h"
#include "datalink/wnx_link.h"
#include "datalink/wnx_status.h"
#include "protocols/j1587/j1587_parameters.h"
#include "protocols/j1587/j1587_requests.h"

namespace datalink {

namespace {

constexpr int32_t kCommandEveryCode = 0;
constexpr int32_t kCommandCode = 40;
// Stands for every code. A caller's data cannot produce it, because a first data byte of 255 is
// the page escape and gives 256 or more.
constexpr uint16_t kCodeEveryCode = 255;
constexpr uint32_t kSpecialText = 1;
constexpr uint32_t kSpecialClearCount = 2;
// The most a count byte tells.
constexpr uint32_t kMaxCountedData = 255;

// The caller's descriptor as the bytes this family reads.
const uint8_t* j1587DescriptorBytes(const INSTR_STRUCT* request) {
    return reinterpret_cast<const uint8_t*>(&request->descriptor);
}

struct ReadFields {
    uint32_t size;
    uint16_t pid;
    uint32_t type;
};
// The fields are packed: the 32-bit type sits at offset 6, where a plain struct would pad it to 8,
// so each is read by its byte offset.
ReadFields readFields(const INSTR_STRUCT* request) {
    const uint8_t* d = j1587DescriptorBytes(request);
    return {base::readLe32(d), base::readLe16(d + 4), base::readLe32(d + 6)};
}

struct WriteFields {
    uint32_t length;
    uint16_t pid;
};
WriteFields writeFields(const INSTR_STRUCT* request) {
    const uint8_t* d = j1587DescriptorBytes(request);
    return {base::readLe32(d), base::readLe16(d + 4)};
}

struct MonitorFields {
    uint32_t size;
    uint16_t pid;
    uint8_t midMask;
    uint16_t pidMask;
};
MonitorFields monitorFields(const INSTR_STRUCT* request) {
    const uint8_t* d = j1587DescriptorBytes(request);
    return {base::readLe32(d), base::readLe16(d + 4), d[6], base::readLe16(d + 7)};
}

// Buffer sizes above what an entry counts are as good as the largest.
uint16_t capacityOf(uint32_t size) {
    // Clamped before the cast: 70000 becomes 65535, where the cast alone would leave 4464.
    return uint16_t(std::min<uint32_t>(size, 0xFFFF));
}

}  // namespace

J1587ProtoSet::J1587ProtoSet(uint32_t options) : ListedProtoSet(options, kJ1587Process) {}

wnxStatus J1587ProtoSet::checkRequest(INSTR_STRUCT* request) {
    if (!request) return wnx::kInvalidCommand;
    switch (request->type) {
        case kRequestRead: {
            const ReadFields read = readFields(request);
            if (read.pid > kJ1587LastPid) return wnx::kInvalidParameterId;
            // These answers have no fixed length to compare with, so only a size of zero is
            // refused.
            if (read.type == kSpecialText || read.type == kSpecialClearCount)
                return read.size ? wnx::kSuccess : wnx::kInvalidLength;
            if (read.type != 0) return wnx::kInvalidCommand;
            // PID 300 has low byte 44 and needs one byte, PID 130 needs two. A variable-length PID
            // gives 0 here and passes with any size, even zero.
            return read.size >= pidDataLength(read.pid) ? wnx::kSuccess : wnx::kInvalidLength;
        }
        case kRequestWrite: {
            const WriteFields write = writeFields(request);
            if (write.pid > kJ1587LastPid) return wnx::kInvalidParameterId;
            // A fixed PID takes exactly its one or two bytes. For a variable one the result is 0,
            // the condition fails and the limits below apply.
            if (const uint16_t fixed = pidDataLength(write.pid))
                return write.length == fixed ? wnx::kSuccess : wnx::kInvalidLength;
            // A count byte tells at most 255; the whole message (MID, page byte, PID, count byte,
            // data) must fit the request's buffer.
            if (pidHasCount(write.pid) && write.length > kMaxCountedData)
                return wnx::kInvalidLength;
            if (write.length > uint32_t(kJ1587BufferSize - 4)) return wnx::kInvalidLength;
            return wnx::kSuccess;
        }
        case kRequestCommand: {
            const int32_t number = request->descriptor.command.number;
            return number == kCommandEveryCode || number == kCommandCode ? wnx::kSuccess
                                                                         : wnx::kInvalidCommand;
        }
        case kRequestMonitor:
            return monitorFields(request).size ? wnx::kSuccess : wnx::kInvalidLength;
        default:
            return wnx::kInvalidCommand;
    }
}

void J1587ProtoSet::afterBuild() {
    // Only these two lists are combined; a global read, for one, collects into its first entry
    // alone and could not serve several.
    lists_[kReads].combine(options_);
    lists_[kWrites].combine(options_);
}

wnxStatus J1587ProtoSet::build(INSTR_STRUCT* request, Device* device) {
    uint8_t own = 0, ecu = 0;
    if (wnxStatus r = latGetAddress(device->linkHandle, &own, &ecu, nullptr, nullptr)) return r;
    GenericDevice* generic = devGetGenericDevice(device);
    const WNX_DATA_LINK address = request->address;
    const uint32_t timeout = address.timeoutMs;
    const uint16_t tries = address.tries;
    auto* buffer = static_cast<uint8_t*>(request->buffer);

    J1587BaseRequest* made = nullptr;
    ListKind list = kReads;
    switch (request->type) {
        case kRequestRead: {
            const ReadFields read = readFields(request);
            const uint16_t capacity = capacityOf(read.size);
            // Tested before the global MID, so a special read stays one even when the ECU's MID is
            // 255.
            if (read.type == kSpecialText || read.type == kSpecialClearCount) {
                list = kSpecialReads;
                made = new (std::nothrow)
                    J1587SpecialReadRequest(request, generic, read.type, own, ecu, read.pid, buffer,
                                            capacity, timeout, tries);
            } else if (ecu == kJ1587GlobalMid) {
                list = kGlobalReads;
                made = new (std::nothrow) J1587GlobalReadRequest(request, generic, own, read.pid,
                                                                 buffer, capacity, timeout, tries);
            } else {
                made = new (std::nothrow) J1587ReadRequest(request, generic, own, ecu, read.pid,
                                                           buffer, capacity, timeout, tries);
            }
            break;
        }
        case kRequestWrite: {
            const WriteFields write = writeFields(request);
            list = kWrites;
            // The ECU's MID plays no part: a write goes out under the library's own MID and names
            // no destination.
            made = new (std::nothrow) J1587BroadcastRequest(
                request, generic, own, write.pid, static_cast<const uint8_t*>(request->data),
                capacityOf(write.length), timeout, tries);
            break;
        }
        case kRequestCommand: {
            const int32_t number = request->descriptor.command.number;
            const uint8_t* data = request->descriptor.command.data;
            uint16_t code = kCodeEveryCode;
            // Data bytes 255, 7 give code 263; a first byte of 12 gives code 12 and the second is
            // ignored.
            if (number == kCommandCode)
                code = data[0] == kJ1587PageEscape ? uint16_t(kJ1587PageTwo + data[1]) : data[0];
            else if (number != kCommandEveryCode)
                return wnx::kInvalidCommand;
            list = kCommands;
            made = new (std::nothrow)
                J1587CommandRequest(request, generic, own, ecu, code, timeout, tries);
            break;
        }
        case kRequestMonitor: {
            const MonitorFields monitor = monitorFields(request);
            list = kMonitors;
            // The ECU's MID is only a pattern here: the mask picks the bits a sender must share
            // with it, and a mask of 0 admits every node.
            made = new (std::nothrow) J1587MonitorRequest(request, generic, ecu, monitor.midMask,
                                                          monitor.pid, monitor.pidMask, buffer,
                                                          capacityOf(monitor.size), timeout, tries);
            break;
        }
        default:
            return wnx::kInvalidCommand;
    }
    if (!made || !made->isValid()) {
        delete made;
        return wnx::kNoMemory;
    }
    reqResetStatus(request);
    reqSetExpectedCount(request, 1);
    // A request the list did not take is still owned here, so it is deleted.
    if (lists_[list].insertOrdered(made) != 0) {
        delete made;
        return wnx::kNoMemory;
    }
    return wnx::kSuccess;
}

}  // namespace datalink
