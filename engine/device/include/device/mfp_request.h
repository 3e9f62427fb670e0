// The Mfp read, write and command requests: IQzRequest plus the addressing of their kind, and
// the enumerations of that addressing. Device control's own classes implement them
// (device/brastle_classes.h); clients fill them and hand them to a device.
//
// Contract
// - Every property is stored as given, without a range check; the device maps values it does
//   not know when it builds the library request.
// - A name and an address exclude each other: putting ReadName / WriteName sets Address to 0,
//   putting Address sets the name to -1 (no name). The last one set wins.
// - ReadLength is an output: the number of bytes a single read actually read. The number to
//   read is ReqDataLength.
// - MfpInstProtocol BRASTLE_DEFAULT_INSTRUCTION_PROTOCOL stands for the device's configured
//   protocol, which the device puts in before processing.
// - ReqType and ReqProtocol are fixed at creation (read, write or command; REQUEST_MFP).
#pragma once

#include <cstdint>

#include "com/automation.h"
#include "com/dispatch.h"
#include "com/guid.h"
#include "com/interface_parent.h"
#include "device/request.h"

enum tagMfpReadTypeEnum : int32_t {
    MFP_GET_DATA_BY_NTN = 1,
    MFP_GET_DATA_BY_NTN_OFFSET = 2,
    MFP_GET_ADDR_AT_NTN = 3,
    MFP_GET_DATA_BY_ADDR = 4,
    MFP_GET_DATA_BY_OPT = 5,
};

enum tagMfpWriteTypeEnum : int32_t {
    MFP_WRITE_DATA_BY_NTN = 1,
    MFP_WRITE_BY_NTN_OFFSET = 2,
    MFP_WRITE_ADDR_AT_NTN = 3,
    MFP_WRITE_DATA_BY_ADDR = 4,
    MFP_WRITE_DATA_BY_OPT = 5,
};

enum tagMfpWriteMethodEnum : int32_t {
    MFP_WRITE_DEVELOP_MEM = 1,
    MFP_WRITE_SECURE_DATA = 2,
    MFP_WRITE_SCRATCH_MEM = 3,
    MFP_WRITE_SCRATCH_CRC_SWAP = 4,
    MFP_WRITE_AUTOMATIC = 5,
};

enum tagMfpInstProtocolEnum : int32_t {
    BRASTLE_MFPJ1708_16 = 1,
    BRASTLE_MFPJ1708_16_NOCRC = 2,
    BRASTLE_MFPJ1708_32 = 3,
    BRASTLE_MFPJ1939 = 4,
    BRASTLE_DEFAULT_INSTRUCTION_PROTOCOL = 5,
};

// 24 is not used.
enum tagMfpCommandEnum : int32_t {
    MFP_ERASE_INACT_FAULTS = 1,
    MFP_ERASE_DEF_CAL = 2,
    MFP_ERASE_ACT_FAULTS = 3,
    MFP_STOP_BROADCAST = 4,
    MFP_START_BROADCAST = 5,
    MFP_STOP_EXECUTION = 6,
    MFP_RUN_DEF_CODE_AND_DATA = 7,
    MFP_RUN_DEV_CODE_AND_DATA = 8,
    MFP_RUN_DEV_CODE = 9,
    MFP_RUN_DEV_DATA = 10,
    MFP_RUN_BOOT_LOADER = 11,
    MFP_PING = 12,
    MFP_REQUEST_ACK = 13,
    MFP_CPY_DEF_COD_AND_DATA_FROM_DEV = 14,
    MFP_CPY_DEV_COD_AND_DATA_FROM_DEF = 15,
    MFP_CPY_DEF_COD_FROM_DEV = 16,
    MFP_CPY_DEV_COD_FROM_DEF = 17,
    MFP_CPY_DEF_DATA_FROM_DEV = 18,
    MFP_CPY_DEV_DATA_FROM_DEF = 19,
    MFP_WRITE_SCRATCH_PAD = 20,
    MFP_PREPARE_CAL_DOWNLOAD = 21,
    MFP_JUMP_TO_ABSOLUTE_ADDRESS = 22,
    MFP_ERASE_BLOCK_OF_MEMORY = 23,
    MFP_START_PRIVATE_BROADCAST = 25,
    MFP_START_FAST_PUBLIC_BROADCAST = 26,
    MFP_START_FAST_PRIVATE_BROADCAST = 27,
    MFP_SHUTDOWN_ENGINE = 28,
    MFP_ALLOW_ENGINE_RESTART = 29,
    MFP_SAVE_EE_SETPOINTS = 30,
    MFP_COPY_REFRESH_RAM_TO_EE = 31,
    MFP_CHANGE_TO_19200 = 32,
};

// Dual; the own members from DISPID 100, get before put, after IQzRequest's 1 to 9.
struct IQzMfpReadRequest : IQzRequest {
    virtual HRESULT get_ReadLength(int32_t* val) = 0;
    virtual HRESULT put_ReadLength(int32_t val) = 0;
    virtual HRESULT get_ReadName(int32_t* val) = 0;
    virtual HRESULT put_ReadName(int32_t val) = 0;
    virtual HRESULT get_ReadType(tagMfpReadTypeEnum* val) = 0;
    virtual HRESULT put_ReadType(tagMfpReadTypeEnum val) = 0;
    virtual HRESULT get_ReadOffset(int32_t* val) = 0;
    virtual HRESULT put_ReadOffset(int32_t val) = 0;
    virtual HRESULT get_MfpInstProtocol(tagMfpInstProtocolEnum* val) = 0;
    virtual HRESULT put_MfpInstProtocol(tagMfpInstProtocolEnum val) = 0;
    virtual HRESULT get_Address(int32_t* val) = 0;
    virtual HRESULT put_Address(int32_t val) = 0;

  protected:
    ~IQzMfpReadRequest() = default;
};
KAVO_DECLARE_IID(IQzMfpReadRequest, "9BB0F6A2-C881-11D5-9FF6-FFFFFF000000");
KAVO_DECLARE_INTERFACE_PARENT(IQzMfpReadRequest, IQzRequest);
KAVO_DISPATCH_TABLE(IQzMfpReadRequest, KAVO_QZREQUEST_DISPATCH_MEMBERS(IQzMfpReadRequest),
                    com::get<&IQzMfpReadRequest::get_ReadLength>("ReadLength", 100),
                    com::put<&IQzMfpReadRequest::put_ReadLength>("ReadLength", 100),
                    com::get<&IQzMfpReadRequest::get_ReadName>("ReadName", 101),
                    com::put<&IQzMfpReadRequest::put_ReadName>("ReadName", 101),
                    com::get<&IQzMfpReadRequest::get_ReadType>("ReadType", 102),
                    com::put<&IQzMfpReadRequest::put_ReadType>("ReadType", 102),
                    com::get<&IQzMfpReadRequest::get_ReadOffset>("ReadOffset", 103),
                    com::put<&IQzMfpReadRequest::put_ReadOffset>("ReadOffset", 103),
                    com::get<&IQzMfpReadRequest::get_MfpInstProtocol>("MfpInstProtocol", 104),
                    com::put<&IQzMfpReadRequest::put_MfpInstProtocol>("MfpInstProtocol", 104),
                    com::get<&IQzMfpReadRequest::get_Address>("Address", 105),
                    com::put<&IQzMfpReadRequest::put_Address>("Address", 105));

struct IQzMfpWriteRequest : IQzRequest {
    virtual HRESULT get_WriteName(int32_t* val) = 0;
    virtual HRESULT put_WriteName(int32_t val) = 0;
    virtual HRESULT get_WriteType(tagMfpWriteTypeEnum* val) = 0;
    virtual HRESULT put_WriteType(tagMfpWriteTypeEnum val) = 0;
    virtual HRESULT get_WriteOffset(int32_t* val) = 0;
    virtual HRESULT put_WriteOffset(int32_t val) = 0;
    virtual HRESULT get_WriteMethod(tagMfpWriteMethodEnum* val) = 0;
    virtual HRESULT put_WriteMethod(tagMfpWriteMethodEnum val) = 0;
    virtual HRESULT get_MfpInstProtocol(tagMfpInstProtocolEnum* val) = 0;
    virtual HRESULT put_MfpInstProtocol(tagMfpInstProtocolEnum val) = 0;
    virtual HRESULT get_Address(int32_t* val) = 0;
    virtual HRESULT put_Address(int32_t val) = 0;

  protected:
    ~IQzMfpWriteRequest() = default;
};
KAVO_DECLARE_IID(IQzMfpWriteRequest, "BAD5835A-C7B8-11D5-9FF6-FFFFFF000000");
KAVO_DECLARE_INTERFACE_PARENT(IQzMfpWriteRequest, IQzRequest);
KAVO_DISPATCH_TABLE(IQzMfpWriteRequest, KAVO_QZREQUEST_DISPATCH_MEMBERS(IQzMfpWriteRequest),
                    com::get<&IQzMfpWriteRequest::get_WriteName>("WriteName", 100),
                    com::put<&IQzMfpWriteRequest::put_WriteName>("WriteName", 100),
                    com::get<&IQzMfpWriteRequest::get_WriteType>("WriteType", 101),
                    com::put<&IQzMfpWriteRequest::put_WriteType>("WriteType", 101),
                    com::get<&IQzMfpWriteRequest::get_WriteOffset>("WriteOffset", 102),
                    com::put<&IQzMfpWriteRequest::put_WriteOffset>("WriteOffset", 102),
                    com::get<&IQzMfpWriteRequest::get_WriteMethod>("WriteMethod", 103),
                    com::put<&IQzMfpWriteRequest::put_WriteMethod>("WriteMethod", 103),
                    com::get<&IQzMfpWriteRequest::get_MfpInstProtocol>("MfpInstProtocol", 104),
                    com::put<&IQzMfpWriteRequest::put_MfpInstProtocol>("MfpInstProtocol", 104),
                    com::get<&IQzMfpWriteRequest::get_Address>("Address", 105),
                    com::put<&IQzMfpWriteRequest::put_Address>("Address", 105));

struct IQzMfpCommandRequest : IQzRequest {
    virtual HRESULT get_Command(tagMfpCommandEnum* val) = 0;
    virtual HRESULT put_Command(tagMfpCommandEnum val) = 0;
    virtual HRESULT get_MfpInstProtocol(tagMfpInstProtocolEnum* val) = 0;
    virtual HRESULT put_MfpInstProtocol(tagMfpInstProtocolEnum val) = 0;

  protected:
    ~IQzMfpCommandRequest() = default;
};
KAVO_DECLARE_IID(IQzMfpCommandRequest, "9BB0F6A4-C881-11D5-9FF6-FFFFFF000000");
KAVO_DECLARE_INTERFACE_PARENT(IQzMfpCommandRequest, IQzRequest);
KAVO_DISPATCH_TABLE(IQzMfpCommandRequest, KAVO_QZREQUEST_DISPATCH_MEMBERS(IQzMfpCommandRequest),
                    com::get<&IQzMfpCommandRequest::get_Command>("Command", 100),
                    com::put<&IQzMfpCommandRequest::put_Command>("Command", 100),
                    com::get<&IQzMfpCommandRequest::get_MfpInstProtocol>("MfpInstProtocol", 101),
                    com::put<&IQzMfpCommandRequest::put_MfpInstProtocol>("MfpInstProtocol", 101));
