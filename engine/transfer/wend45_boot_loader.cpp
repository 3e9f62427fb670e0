// CWend45Calibration: the module's run location, the Mfp switch of an earlier-level application
// to the boot loader, and the upload; see transfer/wend45_calibration.h.
#include "com/activation.h"
#include "com/com_error.h"
#include "com/safearray.h"
#include "com/variant.h"
#include "kernel/error_report.h"
#include "kernel/msg_constants.h"
#include "mfp_request_creation.h"
#include "trace_record.h"
#include "transfer/block_layouts.h"
#include "transfer/configuration_setting.h"
#include "transfer/header_record_generation.h"
#include "transfer/upload.h"
#include "transfer/vocabulary.h"
#include "transfer/wend45_calibration.h"
#include "transfer/yorl_helper.h"
#include "transfer/yorl_ids.h"
#include "transfer/yorl_messages.h"
#include "util/byte_order.h"

namespace transfer {
namespace {

// The module's run-location byte: its upper four bits 0xB while the boot loader runs.
constexpr int32_t kRunLocationEntry = 16;
constexpr uint32_t kBootLoaderNibble = 0xB;
// The status word of a module whose recalibration is in progress, most significant byte first.
constexpr int32_t kStatusWordEntry = 11;
constexpr uint8_t kRecalibrationInProgress[] = {0x1D, 0x0A};

}  // namespace

// Tells through the pointer where the module runs; null is allowed. An exception gives unknown and
// E_FAIL, but an unanswered read returns S_OK and leaves the caller's value, so callers set theirs
// to kRunLocationUnknown first.
HRESULT CWend45Calibration::GetRunLocation(int32_t* runLocation) {
    logProgress(u"YORL getting RunLocation.", __LINE__);
    SendProgressMsg(messageFactory_.get(), MSG_PROG_QUERY_RUNLOCATION, group_, MSG_ORIG_YORL,
                    u"Check module run location...", MSGPROG_MINOR, nullptr);
    com::Variant value;
    try {
        ExecuteMfpReadRequest(moduleDevice(), kRunLocationEntry, 0, MFP_GET_DATA_BY_NTN, 1,
                              tagMfpInstProtocolEnum(instructionProtocol_), 1, 0, 0,
                              util::kOrderLsb, value.out());
    } catch (...) {
        // The exception ends here, so the error object it may have left is dropped with it.
        SetErrorInfo(0, nullptr);
        if (runLocation) *runLocation = kRunLocationUnknown;
        return E_FAIL;
    }
    // A read the module did not answer leaves the caller's value.
    if (value.vt() == VT_I4 && runLocation)
        *runLocation = (uint32_t(value.get().lVal) >> 4 & 0xF) == kBootLoaderNibble
                           ? kRunLocationBootLoader
                           : kRunLocationApplication;
    return S_OK;
}

// Moves a module running an Mfp application to its boot loader: prepare it for the download, mark
// the recalibration as in progress, wait, then give the run command. In other modes it returns
// S_OK without touching the module.
HRESULT CWend45Calibration::RombootByMfp() {
    if (calibrationMode_ != kModeMfpApplication) return S_OK;
    IQzWnxDevice* device = moduleDevice();
    auto command = createMfpRequest<IQzMfpCommandRequest>(
        "Halvard.MfpCommandRequest", "Can not create the commandRequest object.");
    // Without a configuration both stay 0 and are sent that way.
    int32_t timeout = 0, retries = 0;
    if (configuration_)
        configuration_->GetCommandTimeOutRetryValues(DeviceCommands::RunBootLoader, &timeout,
                                                     &retries);
    com::check(command->put_MfpInstProtocol(tagMfpInstProtocolEnum(instructionProtocol_)));
    com::check(command->put_Timeout(timeout));
    com::check(command->put_Retries(int16_t(retries)));
    com::check(command->put_Command(MFP_PREPARE_CAL_DOWNLOAD));
    com::check(command->put_ReqDataLength(0));
    com::check(device->Process(command.get()), device, iidOf<IQzWnxDevice>());
    // Starts as failed, so only a status the request reports as success lets the sequence go on.
    // Process succeeding says that the request was handled, not that the module accepted it.
    tagRequestStatusEnum status = REQUEST_FAIL;
    com::check(command->get_ReqStatus(&status));
    if (status != REQUEST_SUCCESS)
        kernel::raiseError(E_FAIL, IID_IQzYorl,
                           "Failed to execute the run from boot loader command.");

    // Switches the destination to the wend2Level configuration before the status write.
    // transferBlocks selects the same one again for its own work.
    com::check(destination_->put_Configuration(com::Bstr(vocabulary::wend2Level).get()),
               destination_.get(), iidOf<IQzAmbrel>());
    com::Variant recalibrating;
    com::check(com::byteArrayVariant(kRecalibrationInProgress, recalibrating.out()));
    // Whether the module took the status shows when it runs the boot loader.
    ExecuteMfpWriteRequest(device, kStatusWordEntry, 0, MFP_WRITE_DATA_BY_NTN, MFP_WRITE_AUTOMATIC,
                           int32_t(std::size(kRecalibrationInProgress)), 0, 0, recalibrating.get());
    // Pause between the status write and the run command, with its length taken from the
    // configuration.
    sleepMs(configuration_ ? configuration_->GetUpdateStatusTimeout() : 0);

    // The same request object is used again: protocol, timeout, retries and the empty data length
    // set above still hold, and only the command changes.
    com::check(command->put_Command(MFP_RUN_BOOT_LOADER));
    // The request status is not read this time. With detection on, toBootLoader looks for the
    // module again afterwards.
    return com::check(device->Process(command.get()), device, iidOf<IQzWnxDevice>());
}

HRESULT CWend45Calibration::ExecuteUpload(std::string_view calFilePath) {
    return kernel::guardRoutine("CWend45Calibration::ExecuteUpload", [&] {
        TraceRecord(logger_.get(), "HRESULT CCalibration::ExecuteUpload(BSTR calFilePath)",
                    "Wend45Calibration", __LINE__);
        // Must be set before GetRunLocation: when no device is held yet, moduleDevice uses this
        // value to take the device from the source, which is the module in an upload.
        processKind_.store(kProcessKindUpload);
        // Stays unknown if the read fails or goes unanswered. Only a reported boot loader stops
        // the upload, so an unknown location lets it proceed.
        int32_t runLocation = kRunLocationUnknown;
        GetRunLocation(&runLocation);
        if (runLocation == kRunLocationBootLoader) {
            SendDiagnosticMsg(
                messageFactory_.get(), MSG_DIAG_ECM_ROM_BOOT, group_, MSG_ORIG_YORL,
                MSGREQ_INFORMATION,
                u"Calibration upload cannot proceed because ECM is running from boot loader.",
                u"ExecuteUpload()", MSGSEV_ERROR, nullptr, u"Wend45Calibration", __LINE__);
            kernel::raiseError(E_FAIL, IID_IQzYorl, "Calibration upload can not proceed.");
        }
        // Lives on the stack for the whole upload, since uploadInto works on it until it returns.
        CWend45BlockDataStructure layout;
        return uploadInto(calFilePath, layout,
                          std::make_unique<CWend45HeaderRecordGenerationProcess>(), 0);
    });
}

}  // namespace transfer
