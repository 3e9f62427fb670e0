// CDownload: the module's status word before and after the blocks, securing the module and
// restarting it; see transfer/download.h.
#include <vector>

#include "calibration_types.h"
#include "com/activation.h"
#include "com/com_error.h"
#include "com/safearray.h"
#include "com/variant.h"
#include "kernel/error_report.h"
#include "kernel/msg_constants.h"
#include "mfp_request_creation.h"
#include "trace_record.h"
#include "transfer/configuration_setting.h"
#include "transfer/download.h"
#include "transfer/yorl_helper.h"
#include "transfer/yorl_ids.h"
#include "transfer/yorl_messages.h"
#include "util/crc_kermit.h"

namespace transfer {
namespace {

// Both status values below go to this entry, one before the blocks and one after them.
constexpr int32_t kStatusWordEntry = 11;
// Takes the CRC of the status word, written right after the word itself.
constexpr int32_t kStatusCheckEntry = 21;
constexpr int32_t kSecurityEntry = 4096;
// Written by putTervin_Status2RIP before the first block, for Tervin modules only.
constexpr uint32_t kStatusRecalibrating = 0x1D0A;
// Written once all blocks have been sent; a cancelled or failed download does not get that far.
constexpr uint32_t kStatusMemoryValid = 0x2B16;

com::Variant statusBytesVariant(const std::vector<uint8_t>& bytes) {
    com::Variant out;
    com::check(com::byteArrayVariant(bytes, out.out()));
    return out;
}

// The status starts as a failure, so a request counts as successful only if it reports so.
tagRequestStatusEnum statusOf(IQzRequest* request) {
    tagRequestStatusEnum status = REQUEST_FAIL;
    com::check(request->get_ReqStatus(&status));
    return status;
}

}  // namespace

// Marks the downloaded memory valid. A Pavrik module, or a protocol other than J1708, gets just
// the status word. The remaining modules also get the word's CRC and then a scratch pad command,
// in that order. TransferBlocks must have set destination_ and configuration_ before the call.
HRESULT CDownload::UpdateECMStatusToValidMem() {
    return kernel::guardRoutine("CDownload::UpdateECMStatusToValidMem", [&] {
        TraceRecord(logger_.get(), "CDownload::UpdateECMStatusToValidMem", "Download", __LINE__);
        int32_t timeout = 0, retries = 0;
        configuration_->GetCommandTimeOutRetryValues(DeviceCommands::WRITE_ECM_STAT, &timeout,
                                                     &retries);
        // Kept as bytes in the module's order because the CRC below has to run over exactly the
        // bytes that were sent; the same number in the other order has a different CRC.
        const std::vector<uint8_t> status = moduleBytes(kStatusMemoryValid, 2);
        auto request = createMfpRequest<IQzMfpWriteRequest>(
            "Halvard.MfpWriteRequest",
            "Can not create the MfpWriteRequest object for updating the ECM status to validate "
            "memory.");
        com::check(request->put_WriteMethod(mfpWriteMethod_));
        com::check(request->put_WriteName(kStatusWordEntry));
        com::check(request->put_WriteOffset(0));
        com::check(request->put_WriteType(MFP_WRITE_DATA_BY_NTN));
        com::check(request->put_Retries(int16_t(retries)));
        com::check(request->put_Timeout(timeout));
        com::check(request->put_ReqDataLength(2));
        com::check(request->put_ReqData(statusBytesVariant(status).get()));
        com::Ptr<IQzWnxDevice> device = GetDevice(destination_.get());
        HRESULT hr =
            com::check(device->Process(request.get()), device.get(), iidOf<IQzWnxDevice>());
        if (calibrationType_ == kTypePavrik && statusOf(request.get()) != REQUEST_SUCCESS)
            kernel::raiseError(E_FAIL, IID_IQzYorl, "Failed to issue MFP_WRITE_VALIDATEMEMORY.");
        // The result of the status write is the final one for these modules, as nothing else is
        // sent to them.
        if (protocolName_ != u"J1708" || calibrationType_ == kTypePavrik) return hr;

        // The module checks the status word against the CRC of its two bytes.
        const std::vector<uint8_t> check =
            moduleBytes(util::CrcKermit16(status.data(), status.size()), 2);
        // The request is used again for the CRC. Only the data and the entry change; offset, write
        // type, method, retries, timeout and the length of 2 still hold, since the CRC also takes
        // two bytes.
        com::check(request->put_ReqData(statusBytesVariant(check).get()));
        com::check(request->put_WriteName(kStatusCheckEntry));
        hr = com::check(device->Process(request.get()), device.get(), iidOf<IQzWnxDevice>());

        auto flush = createMfpRequest<IQzMfpCommandRequest>(
            "Halvard.MfpCommandRequest",
            "Can not create the commandRequest object for flush the scrach pad.");
        // Overwrites the timeout and retries of the status write, which the first request already
        // carries.
        configuration_->GetCommandTimeOutRetryValues(DeviceCommands::WRITE_SCRATCH_PAD, &timeout,
                                                     &retries);
        com::check(flush->put_Command(MFP_WRITE_SCRATCH_PAD));
        com::check(flush->put_Retries(int16_t(retries)));
        com::check(flush->put_Timeout(timeout));
        // Sent after both writes, so that the status word and its CRC are in place when the module
        // handles the command.
        com::check(device->Process(flush.get()), device.get(), iidOf<IQzWnxDevice>());
        if (statusOf(flush.get()) != REQUEST_SUCCESS)
            kernel::raiseError(E_FAIL, IID_IQzYorl,
                               "Failed to issue MFP_WRITE_SCRATCH_PAD command.");
        // This is the result of the CRC write. The scratch pad command has no say in it, as its
        // failure is raised above.
        return hr;
    });
}

// Reports the outcome as a request status, which the caller must examine; TransferBlocks turns
// anything but REQUEST_SUCCESS into a diagnostic message and an error. For a Pavrik module it
// raises before a message or request is sent, so securing must not be enabled for that type.
tagRequestStatusEnum CDownload::SecureModule() {
    if (calibrationType_ == kTypePavrik)
        kernel::raiseError(E_FAIL, IID_IQzYorl, "This Module is Not secure & cannot be secured.");
    SendProgressMsg(messageFactory_.get(), MSG_PROG_START_SECUR_MODULE, group_, MSG_ORIG_YORL,
                    u"Securing the module...", MSGPROG_MINOR, nullptr);
    const std::vector<uint8_t> secured = {0x00, 0x00};
    const tagRequestStatusEnum status = ExecuteMfpWriteRequest(
        GetDevice(destination_.get()).get(), kSecurityEntry, 0, MFP_WRITE_DATA_BY_NTN,
        mfpWriteMethod_, 2, 0, 0, statusBytesVariant(secured).get());
    SendProgressMsg(messageFactory_.get(), MSG_PROG_END_SECUR_MODULE, group_, MSG_ORIG_YORL,
                    u"Completed Securing Module process.", MSGPROG_MINOR, nullptr);
    return status;
}

// Writes the recalibrating value to the status word ahead of the blocks. Unlike the later valid
// status, it goes to scratch memory whatever mfpWriteMethod_ holds, and it uses zero retries and
// timeout in place of configured values. The byte order comes from destination_, which must be
// set.
HRESULT CDownload::putTervin_Status2RIP() {
    return kernel::guardRoutine("CDownload::putTervin_Status2RIP", [&] {
        TraceRecord(logger_.get(), "CDownload::putTervin_Status2RIP", "Download", __LINE__);
        auto request = createMfpRequest<IQzMfpWriteRequest>(
            "Halvard.MfpWriteRequest", "Can not create the MfpWriteRequest object.");
        com::check(request->put_WriteName(kStatusWordEntry));
        com::check(request->put_WriteOffset(0));
        com::check(request->put_WriteType(MFP_WRITE_DATA_BY_NTN));
        com::check(request->put_Retries(0));
        com::check(request->put_Timeout(0));
        com::check(request->put_ReqDataLength(2));
        com::check(request->put_WriteMethod(MFP_WRITE_SCRATCH_MEM));
        com::check(
            request->put_ReqData(statusBytesVariant(moduleBytes(kStatusRecalibrating, 2)).get()));
        com::Ptr<IQzWnxDevice> device = GetDevice(destination_.get());
        return com::check(device->Process(request.get()), device.get(), iidOf<IQzWnxDevice>());
    });
}

// Last step of a download, which tells the module to run its code and data. It comes after the
// valid status and the securing, both of which need the module still ready for those writes.
HRESULT CDownload::runDefaultCodeAndData(IQzWnxDevice* device,
                                         IQzMfpCommandRequest* commandRequest) {
    int32_t timeout = 0, retries = 0;
    configuration_->GetCommandTimeOutRetryValues(DeviceCommands::RUN_DEF_CODE_AND_DATA, &timeout,
                                                 &retries);
    // The same request object carried the erase command earlier, so each property is set anew and
    // nothing of that command is left in it.
    com::check(commandRequest->put_Command(MFP_RUN_DEF_CODE_AND_DATA));
    com::check(commandRequest->put_Retries(int16_t(retries)));
    com::check(commandRequest->put_ReqData(statusBytesVariant({}).get()));
    com::check(commandRequest->put_ReqDataLength(0));
    com::check(commandRequest->put_Timeout(timeout));
    const HRESULT hr = com::check(device->Process(commandRequest), device, iidOf<IQzWnxDevice>());
    // Process can return a success code for a request the module turned down, so the request's own
    // status is tested as well.
    if (statusOf(commandRequest) != REQUEST_SUCCESS)
        kernel::raiseError(E_FAIL, IID_IQzYorl,
                           "Failed to issue MFP_RUN_DEF_CODE_AND_DATA command");
    return hr;
}

}  // namespace transfer
