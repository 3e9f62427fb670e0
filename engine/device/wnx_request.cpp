// CWnxRequest; see wnx_request.h.
#include "wnx_request.h"

namespace brastle {

// Codes 2 and 3 trade places between the two numberings, so the COM value can't be passed through
// unchanged. A value outside 1..5, including a zero left by a property that gave none, ends as 4,
// by address.
uint32_t libraryAccessType(int32_t comType) {
    switch (comType) {
        case 1: return 1;  // by name
        case 2: return 3;  // by name with offset
        case 3: return 2;  // address stored at a name
        case 4: return 4;  // by address
        case 5: return 0;  // by option
        default: return 4;
    }
}

// The range is tested while the value is still signed, so -1 gives 5 and doesn't become a huge
// unsigned method number.
uint32_t libraryWriteMethod(int32_t comMethod) {
    return comMethod >= 1 && comMethod <= 5 ? uint32_t(comMethod) : 5;
}

int32_t libraryInstructionProtocol(int32_t comProtocol) {
    switch (comProtocol) {
        case BRASTLE_MFPJ1708_16: return 0;
        case BRASTLE_MFPJ1708_16_NOCRC: return 1;
        case BRASTLE_MFPJ1708_32: return 2;
        default: return 3;
    }
}

// The ranges are tested in turn and each returns at once, so a number in a gap between them falls
// through to the ping: 24 matches no range and gives 11.
int32_t libraryCommand(int32_t comCommand) {
    if (comCommand >= MFP_ERASE_INACT_FAULTS && comCommand <= MFP_ERASE_BLOCK_OF_MEMORY)
        return comCommand - 1;
    if (comCommand >= MFP_START_PRIVATE_BROADCAST && comCommand <= MFP_START_FAST_PRIVATE_BROADCAST)
        return comCommand - 1;
    // This block moves up, not down by one: 28 + 13 = 41 and 31 + 13 = 44.
    if (comCommand >= MFP_SHUTDOWN_ENGINE && comCommand <= MFP_COPY_REFRESH_RAM_TO_EE)
        return comCommand + 13;
    if (comCommand == MFP_CHANGE_TO_19200) return 27;
    return MFP_PING - 1;
}

namespace {

// Asks the request for the interface I; a null result tells the constructor to stop before it sets
// `type`.
template <class I>
com::Ptr<I> kindOf(IQzRequest* request) {
    com::Ptr<I> out;
    if (FAILED(request->QueryInterface(iidOf<I>(), out.putVoid()))) return nullptr;
    return out;
}

// The descriptor's address: the offset of a named item, or address + offset without a name.
uint32_t addressOf(int32_t name, int32_t address, int32_t offset) {
    // Both parts are made unsigned before the addition, so a sum past 32 bits wraps without signed
    // overflow. With name -1, address 0x1000 and offset 0x20 give 0x1020; with name 5 the result
    // is 0x20 and the address is ignored.
    return name == -1 ? uint32_t(address) + uint32_t(offset) : uint32_t(offset);
}

}  // namespace

// Fills the fields from the general to the specific and sets `type` last, so each early return
// leaves it at BRASTLE_UNKNOWN. A null source leaves everything at its defaults.
CWnxRequest::CWnxRequest(IQzRequest* source, uint16_t device) : request(source) {
    if (!request) return;
    int16_t retries = 0;
    int32_t timeout = 0;
    request->get_Retries(&retries);
    request->get_Timeout(&timeout);
    link.tries = uint16_t(retries);
    link.timeoutMs = uint32_t(timeout);
    link.device = device;
    request->get_ReqProtocol(&protocol);
    if (protocol != REQUEST_MFP) return;

    tagRequestTypeEnum asked = BRASTLE_UNKNOWN;
    request->get_ReqType(&asked);
    // Set before the interface is asked for, so a request that then proves to lack it has this
    // status as well.
    request->put_ReqStatus(REQUEST_NEED_PROCESS);
    tagMfpInstProtocolEnum instruction{};
    int32_t length = 0, name = 0, address = 0, offset = 0;
    switch (asked) {
        case BRASTLE_READ: {
            const auto read = kindOf<IQzMfpReadRequest>(request.get());
            if (!read) return;
            tagMfpReadTypeEnum readType{};
            read->get_ReqDataLength(&length);
            read->get_ReadName(&name);
            read->get_Address(&address);
            read->get_ReadOffset(&offset);
            read->get_ReadType(&readType);
            read->get_MfpInstProtocol(&instruction);
            params.read.length = uint32_t(length);
            params.read.name = uint32_t(name);
            params.read.address = addressOf(name, address, offset);
            params.read.readType = libraryAccessType(readType);
            break;
        }
        case BRASTLE_WRITE: {
            const auto write = kindOf<IQzMfpWriteRequest>(request.get());
            if (!write) return;
            tagMfpWriteTypeEnum writeType{};
            tagMfpWriteMethodEnum method{};
            write->get_ReqDataLength(&length);
            write->get_WriteName(&name);
            write->get_Address(&address);
            write->get_WriteOffset(&offset);
            write->get_WriteType(&writeType);
            write->get_WriteMethod(&method);
            write->get_MfpInstProtocol(&instruction);
            params.write.length = uint32_t(length);
            params.write.name = uint32_t(name);
            params.write.address = addressOf(name, address, offset);
            params.write.writeType = libraryAccessType(writeType);
            params.write.writeMethod = libraryWriteMethod(method);
            break;
        }
        case BRASTLE_COMMAND: {
            const auto command = kindOf<IQzMfpCommandRequest>(request.get());
            if (!command) return;
            tagMfpCommandEnum number{};
            command->get_ReqDataLength(&commandDataLength);
            command->get_Command(&number);
            command->get_MfpInstProtocol(&instruction);
            // The command shares its storage with both descriptors, so `type` decides which member
            // of `params` may be read.
            params.command = libraryCommand(number);
            break;
        }
        default:
            // Other request types keep their own value but get no descriptor, and the link's
            // instruction protocol stays zero.
            type = asked;
            return;
    }
    type = asked;
    link.instructionProtocol = libraryInstructionProtocol(instruction);
}

}  // namespace brastle
