// The transfer helpers: free functions every part of the transfer service uses to get the
// calibration image, the header records or the device out of a calibration data server, to
// read the device's open configuration, to post progress, diagnostic and request messages
// through the message manager, and to run single Mfp read, write and command requests on a
// device. They hold no state and may run on any thread that may use the objects passed in.
//
// Failures are raised (com::ComError) against the service's interface; the caller's frame
// appends its hop:
// - the data-server readers: a null server E_POINTER "Invalid pointer", a failing or null data
//   access E_FAIL "Failed to get the Harnix" / "Invalid Harnix", a data source that does not
//   offer the interface E_FAIL "Failed to get CalBinImage" (the same text for all three);
// - GetInstructionProtocol: an unknown InstructionProtocol text E_FAIL "Invalid instruction
//   protocol in device open configuration.", with "Failed to get the device configuration"
//   appended as for every COM error on its way;
// - the three request helpers never swallow a COM error (a failed creation, a failing property
//   or Process): they append their record ("Unable to read the Mfp data.", "Unable to execute
//   the command.", "Unable to write the Mfp data.") and raise it again; only an exception that
//   is no COM error becomes a result (E_FAIL for the read, REQUEST_FAIL for the others);
// - the message senders pass on any failure of the message manager.
//
// SendDiagnosticMsg and SendRequestMsg block until the receivers have answered: the result is
// the message's Response, MSGRT_UNSPECIFIED (-1) when nobody answered, 1 when it cannot be read.
#pragma once

#include <cstdint>
#include <string_view>

#include "caldata/ambrel.h"
#include "com/ptr.h"
#include "device/mfp_request.h"
#include "device/request.h"
#include "device/wnx_device.h"
#include "image/bin_image.h"
#include "image/header_records.h"
#include "kernel/msg.h"
#include "kernel/msg_manager.h"
#include "kernel/msg_params.h"
#include "xml/dom.h"

namespace transfer {

// The data source of the server's data access, as the wanted interface.
com::Ptr<IQzHeaderRecords> GetHeaderRecords(IQzAmbrel* server);
com::Ptr<IQzBinImage> GetBinImage(IQzAmbrel* server);
com::Ptr<IQzWnxDevice> GetDevice(IQzAmbrel* server);

// The root element of the open configuration of the server's device.
com::Ptr<IXMLDOMElement> GetDeviceConfigurationNode(IQzAmbrel* server);

// The instruction protocol the device was opened with: its configuration's
// protocol/InstructionProtocol when one other than the default is named, else BRASTLE_MFPJ1939
// when a J1939 element stands under protocol, else BRASTLE_MFPJ1708_32.
tagMfpInstProtocolEnum GetInstructionProtocol(IQzWnxDevice* device);

// The write method for header-record writes to the server's module ("Sollam", "Pavrik",
// "Wend45" or "Wend20" as the family): WRITE_AUTOMATIC without a device and on J1939; on
// J1708 32-bit WRITE_SCRATCH_CRC_SWAP for an MSB module, WRITE_SCRATCH_MEM for an LSB one and
// WRITE_DEVELOP_MEM for any other order; on J1708 16-bit WRITE_SECURE_DATA for "Sollam" only;
// WRITE_SECURE_DATA without CRC; WRITE_DEVELOP_MEM for anything else.
tagQzWriteMethod GetWriteMethod(IQzAmbrel* server, std::u16string_view family);

void SendProgressMsg(IQzMsgFactory* factory, int32_t identifier, int32_t group, int32_t originator,
                     std::u16string_view text, MsgProgressTypeEnum progressType,
                     IQzProgressMsg* progressTemplate);
// Posts MSG_PROG_TRANSFERDATA (78, incremental, originator Yorl) for a block of a transfer with
// `blockProgress` as its template: ElementsProcessed `processed`, TotalNumberOfElements `total`
// and the parameters BlockNumber, NumberOfBlocks, Address1 = start and Address2 = start +
// length, each a 32-bit integer.
void SendBlockProgressMsg(IQzMsgFactory* factory, IQzProgressMsg* blockProgress, int32_t group,
                          int32_t processed, int32_t total, int32_t blockNumber, int32_t blockCount,
                          uint32_t start, uint32_t length, std::u16string_view text);
int32_t SendDiagnosticMsg(IQzMsgFactory* factory, int32_t identifier, int32_t group,
                          int32_t originator, MsgRequestTypeEnum requestType,
                          std::u16string_view text, std::u16string_view signature,
                          MsgSeverityTypeEnum severity, IQzMsgParams* parameters,
                          std::u16string_view fileName, int32_t line);
void SendRequestMsg(IQzMsgFactory* factory, int32_t identifier, int32_t group, int32_t originator,
                    std::u16string_view text, MsgRequestTypeEnum requestType,
                    MsgReturnTypeEnum* response);

// Reads `length` bytes at `location` (an address for MFP_GET_DATA_BY_ADDR, a name-table number
// for MFP_GET_DATA_BY_NTN and MFP_GET_ADDR_AT_NTN) with the instruction protocol given. On
// success the bytes (module order) converted from `byteOrder` as a `valueSize`-byte value go to
// `value` as VT_I4; a read the device answers without success returns S_OK and leaves `value`
// as it was.
HRESULT ExecuteMfpReadRequest(IQzWnxDevice* device, int32_t location, int32_t offset,
                              tagMfpReadTypeEnum readType, int32_t length,
                              tagMfpInstProtocolEnum protocol, uint32_t valueSize, int32_t timeout,
                              int16_t retries, uint32_t byteOrder, VARIANT* value);
// Sends the command (a stop broadcast carries the bytes FE FE, every other command none); the
// request's status.
tagRequestStatusEnum ExecuteMfpCommandRequest(IQzWnxDevice* device, tagMfpCommandEnum command,
                                              tagMfpInstProtocolEnum protocol, int32_t timeout,
                                              int16_t retries);
// Writes the first `length` bytes of `data` (zeros past its end); the request's status.
tagRequestStatusEnum ExecuteMfpWriteRequest(IQzWnxDevice* device, int32_t name, int32_t offset,
                                            tagMfpWriteTypeEnum writeType,
                                            tagMfpWriteMethodEnum writeMethod, int32_t length,
                                            int32_t timeout, int16_t retries, const VARIANT& data);

// `base` plus the 16-bit value the server reads at the name-table entry (in the server's byte
// order). A failed read continues the server's chain with "YORL Failed to get data using NTN
// of pointer <number>".
int32_t ReadAddressFromNameTable(IQzAmbrel* server, int32_t nameTableNumber, int32_t base,
                                 int32_t size);

}  // namespace transfer
