// CPavrikCalibration; see transfer/pavrik_calibration.h.
#include "transfer/pavrik_calibration.h"

#include <algorithm>

#include "base/clock.h"
#include "calibration_types.h"
#include "com/com_error.h"
#include "com/variant.h"
#include "kernel/error_report.h"
#include "kernel/msg_constants.h"
#include "mfp_module_steps.h"
#include "mfp_request_creation.h"
#include "trace_record.h"
#include "transfer/block_layouts.h"
#include "transfer/configuration_setting.h"
#include "transfer/download.h"
#include "transfer/header_record_generation.h"
#include "transfer/upload.h"
#include "transfer/yorl_helper.h"
#include "transfer/yorl_ids.h"
#include "transfer/yorl_messages.h"
#include "util/byte_order.h"

namespace transfer {
namespace {

// The calibration date: only a running application answers its read.
constexpr int32_t kPavrikCalibrationDateEntry = 3;
// In the module's order, most significant byte first. Read back, the two bytes form 0x1D0A, the
// word that maps to kEcmStatusRecalibrating.
constexpr uint8_t kPavrikRecalibrating[] = {0x1D, 0x0A};

}  // namespace

CPavrikCalibration::~CPavrikCalibration() = default;

void CPavrikCalibration::sleepMs(int32_t ms) const {
    // A negative time-out from the configuration counts as no wait. Cast directly, -1 would become
    // 4294967295 ms.
    base::sleepMs(uint32_t(std::max(ms, 0)));
}

// The device is looked up once and then kept, so the process kind has to be set before the first
// call: an upload talks to the source's device, anything else to the destination's. A download has
// device_ filled by prepareTransfer already.
IQzWnxDevice* CPavrikCalibration::moduleDevice() {
    if (processKind_.load() == kProcessKindUpload) {
        if (!device_) device_ = GetDevice(source_.get());
    } else if (!device_) {
        device_ = GetDevice(destination_.get());
    }
    return device_.get();
}

// Runs the download in three stages: preparation, moving the module to its boot loader, and the
// block transfer with its check. Cancelling is looked at before each stage, not inside one by this
// method. A cancelled run skips the remaining stages and returns S_OK, so the return code alone
// doesn't prove that anything was transferred.
HRESULT CPavrikCalibration::XferProcess() {
    return kernel::guardRoutine("CPavrikCalibration::XferProcess", [&] {
        TraceRecord(logger_.get(), "CPavrikCalibration::XferProcess()", "PavrikCalibration",
                    __LINE__);
        com::Ptr<IQzMfpCommandRequest> command;
        HRESULT hr = S_OK;
        if (!cancelled()) command = prepareTransfer();
        if (!cancelled()) toBootLoader();
        if (!cancelled()) {
            hr = transferBlocks(command.get());
            // The module itself is asked whether the download took. This comes after the reconnect
            // wait at the end of transferBlocks, and any status but Valid Program raises an error.
            int32_t status = 0;
            const HRESULT read = GetECMStatus(&status);
            // A status that cannot be read says nothing about the module: the transfer fails.
            if (FAILED(read)) return read;
            if (status != kEcmStatusValidProgram)
                kernel::raiseError(E_FAIL, IID_IQzYorl,
                                   "Ecm did not go in to Valid Program after the calibration "
                                   "download process.");
            takeSourceDescription();
            hr = attachStructuresAfterDownload();
        }
        return hr;
    });
}

com::Ptr<IQzMfpCommandRequest> CPavrikCalibration::prepareTransfer() {
    GetBinImage(source_.get());
    replaceDownload(nullptr);
    // The returned pointer is borrowed; the object keeps the download and toBootLoader and
    // transferBlocks use it later through download_. It is valid until the next replaceDownload.
    CDownload* download = replaceDownload(std::make_unique<CDownload>());
    download->SetGroup(group_);
    device_ = GetDevice(destination_.get());
    com::check(destination_->put_DefaultWriteMethod(WRITE_DEVELOP_MEM), destination_.get(),
               iidOf<IQzAmbrel>());
    com::check(device_->get_DeviceConfiguration(deviceConfiguration_.out()), device_.get(),
               iidOf<IQzWnxDevice>());
    // Stays kTypePavrik when there is no configuration to ask.
    int32_t type = kTypePavrik;
    if (configuration_) configuration_->GetCalibrationType(&type);
    instructionProtocol_ = GetInstructionProtocol(device_.get());
    // Only the two J1708 variants get through. The protocol name set here is what PutECMStatus2RIP
    // later tests, so this method must run before it. The J1939 case has no break and depends on
    // raiseError not returning.
    switch (instructionProtocol_) {
        case BRASTLE_MFPJ1939:
            protocolName_ = u"J1939";
            kernel::raiseError(E_FAIL, IID_IQzYorl,
                               "Can not use J1939 Protocol for this download.");
        case BRASTLE_MFPJ1708_32:
        case BRASTLE_MFPJ1708_16:
            protocolName_ = u"J1708";
            download->SetProtocol(u"J1708", type);
            break;
        default:
            kernel::raiseError(E_FAIL, IID_IQzYorl, "Unknown Protocol Selected.");
    }
    auto command = createMfpRequest<IQzMfpCommandRequest>(
        "Halvard.MfpCommandRequest", "Can not create the commandRequest object.");
    com::check(command->put_MfpInstProtocol(tagMfpInstProtocolEnum(instructionProtocol_)));
    return command;
}

// The order matters: broadcasts are stopped first, the module is asked whether it is safe to
// program while its application can still answer, and only then is the recalibration word written
// and the boot loader started. A failed command or an unsafe answer raises and so stops the
// sequence before later steps.
void CPavrikCalibration::toBootLoader() {
    const auto protocol = tagMfpInstProtocolEnum(instructionProtocol_);
    SendProgressMsg(messageFactory_.get(), MSG_PROG_STOPBROAD, group_, MSG_ORIG_YORL,
                    u"Stopping the ECM broadcast...", MSGPROG_MINOR, nullptr);
    RunModuleCommand(device_.get(), MFP_STOP_BROADCAST, protocol, configuration_,
                     DeviceCommands::StopBroadcast, "Failed to execute stop braodcast command.");
    // The result of the read is not checked. 0 is none of the kEcmStatus values, so if the status
    // stays unset the safety check is skipped and the recalibration word is written.
    int32_t status = 0;
    GetECMStatus(&status);
    int32_t location = kRunLocationUnknown;
    const HRESULT located = GetRunLocation(&location);
    // The safety question is put only to a module with a valid program. One that already reports
    // Recalibrating, for instance after an interrupted download, goes on without it.
    if (status == kEcmStatusValidProgram && located == S_OK) {
        SendProgressMsg(messageFactory_.get(), MSG_PROG_CHECKSAFE, group_, MSG_ORIG_YORL,
                        u"Checking the ECM is safe to program...", MSGPROG_MINOR, nullptr);
        CheckSafeToProgram(device_.get(), protocol, util::kOrderMsb);
        // Reads the status afresh so that the decision below rests on the module's state after the
        // check.
        GetECMStatus(&status);
    }
    SendProgressMsg(messageFactory_.get(), MSG_PROG_WRITERIP, group_, MSG_ORIG_YORL,
                    u"Writing Recalibration In Progress status to ECM_Status...", MSGPROG_MINOR,
                    nullptr);
    // A module already in this state needs neither the write nor the wait. After a write, the
    // configured pause gives the module time to update its status before the next command.
    if (status != kEcmStatusRecalibrating) {
        PutECMStatus2RIP(download_.get(), device_.get(), nullptr);
        sleepMs(configuration_ ? configuration_->GetUpdateStatusTimeout() : 0);
    }
    if (runLocation_ != kRunLocationBootLoader) {
        SendProgressMsg(messageFactory_.get(), MSG_PROG_RUNFROMBL, group_, MSG_ORIG_YORL,
                        u"Issuing run from boot loader command...", MSGPROG_MINOR, nullptr);
        RunModuleCommand(device_.get(), MFP_RUN_BOOT_LOADER, protocol, configuration_,
                         DeviceCommands::RunBootLoader,
                         "Failed to execute the run from boot loader command.");
    }
}

HRESULT CPavrikCalibration::transferBlocks(IQzMfpCommandRequest* command) {
    CPavrikBlockDataStructure layout(configuration_);
    // Initialising for a download takes the block record from the source's entity and measures the
    // data lengths against its image. A failure is raised here, before any block is sent.
    com::check(layout.Initialize(CAL_PROCESS_DOWNLOAD, source_.get()));
    const HRESULT hr = download_->TransferBlocks(&layout, source_.get(), destination_.get(),
                                                 configuration_, command);
    logProgress(u"YORL transfer blocks end.", __LINE__);
    // The wait sits between the last block and the status read in XferProcess. It is also kept
    // when TransferBlocks returns a failure code.
    sleepMs(configuration_ ? configuration_->GetReconnectTimeout() : 0);
    return hr;
}

// Best effort only. XferProcess calls this once the module has reported Valid Program, so a
// failure in detection or attachment must not turn a finished download into a failed one. It is
// logged as a warning, and the pending COM error is cleared so that it doesn't accompany the S_OK.
HRESULT CPavrikCalibration::attachStructuresAfterDownload() {
    try {
        detectionSession_ =
            GetNodeXml(configuration_ ? configuration_->GetConfigurationNode() : nullptr);
        detectProduct();
        com::check(attachProductStructures());
    } catch (...) {
        SetErrorInfo(0, nullptr);
        logWarning(
            u"YORL was unable to attach structures to the target Ambrel after successful "
            u"download.",
            __LINE__);
    }
    return S_OK;
}

// Each call sends its own progress message and reads the module again; nothing is cached. On the
// way to the boot loader a module with a valid program is asked three times: directly, inside
// GetRunLocation, and after the safety check. In a download instructionProtocol_ must have been
// set by prepareTransfer.
HRESULT CPavrikCalibration::GetECMStatus(int32_t* status) {
    return kernel::guardRoutine("CPavrikCalibration::GetECMStatus", [&] {
        TraceRecord(logger_.get(), "CPavrikCalibration::GetECMStatus(ECMStatus &valStatus)",
                    "PavrikCalibration", __LINE__);
        SendProgressMsg(messageFactory_.get(), MSG_PROG_QUERY_MODULSTATUS, group_, MSG_ORIG_YORL,
                        u"Checking module status ...", MSGPROG_MINOR, nullptr);
        return ReadEcmStatus(moduleDevice(), tagMfpInstProtocolEnum(instructionProtocol_),
                             util::kOrderMsb, status);
    });
}

// Only the device is used; the download and command arguments are ignored, so callers may pass
// null for them.
HRESULT CPavrikCalibration::PutECMStatus2RIP(CDownload*, IQzWnxDevice* device,
                                             IQzMfpCommandRequest*) {
    return kernel::guardRoutine("CPavrikCalibration::PutECMStatus2RIP", [&] {
        TraceRecord(logger_.get(), "CPavrikCalibration::PutECMStatus2RIP(...)", "PavrikCalibration",
                    __LINE__);
        if (protocolName_ != u"J1708")
            kernel::raiseError(E_FAIL, IID_IQzYorl,
                               "Wrong Protocol Initialized - Should be J1708.");
        // The write names the 16-bit J1708 protocol even when the session runs on
        // BRASTLE_MFPJ1708_32. The success code says that the request was processed, not that the
        // module changed its status.
        return WriteRecalibrationStatus(
            device, MFP_WRITE_DEVELOP_MEM, BRASTLE_MFPJ1708_16,
            std::vector<uint8_t>(std::begin(kPavrikRecalibrating), std::end(kPavrikRecalibrating)));
    });
}

// Derives the location from the status word. Valid Program (1) is settled by a trial read of the
// calibration date, values 2 to 5 mean the boot loader, and 0, 6 and 7 stay unknown. The HRESULT
// is that of the status read, except when the trial read throws.
HRESULT CPavrikCalibration::GetRunLocation(int32_t* runLocation) {
    return kernel::guardRoutine("CPavrikCalibration::GetRunLocation", [&] {
        TraceRecord(logger_.get(), "CPavrikCalibration::GetRunLocation(RunLocation &",
                    "PavrikCalibration", __LINE__);
        SendProgressMsg(messageFactory_.get(), MSG_PROG_QUERY_RUNLOCATION, group_, MSG_ORIG_YORL,
                        u"Check run location before upload...", MSGPROG_MINOR, nullptr);
        int32_t status = 0;
        const HRESULT hr = GetECMStatus(&status);
        int32_t location = kRunLocationUnknown;
        if (status == kEcmStatusValidProgram) {
            try {
                com::Variant date;
                // The date itself is not used; only the HRESULT of the read decides between
                // application and unknown.
                location = ExecuteMfpReadRequest(moduleDevice(), kPavrikCalibrationDateEntry, 0,
                                                 MFP_GET_DATA_BY_NTN, 4,
                                                 tagMfpInstProtocolEnum(instructionProtocol_), 4, 0,
                                                 0, util::kOrderMsb, date.out()) == S_OK
                               ? kRunLocationApplication
                               : kRunLocationUnknown;
            } catch (...) {
                // A failed date read is an answer here, not an error: the location is unknown and
                // S_OK is returned. toBootLoader therefore still goes on to its safety check in
                // this case.
                SetErrorInfo(0, nullptr);
                logWarning(u"YORL was unable to get Cal_Date from ECM.", __LINE__);
                location = kRunLocationUnknown;
                if (runLocation) *runLocation = location;
                return S_OK;
            }
        } else if (status >= kEcmStatusStartUp && status <= kEcmStatusBootLoaderFF) {
            location = kRunLocationBootLoader;
        }
        if (runLocation) *runLocation = location;
        return hr;
    });
}

HRESULT CPavrikCalibration::ExecuteUpload(std::string_view calFilePath) {
    return kernel::guardRoutine("CPavrikCalibration::ExecuteUpload", [&] {
        TraceRecord(logger_.get(), "HRESULT CCalibration::ExecuteUpload(BSTR calFilePath)",
                    "PavrikCalibration", __LINE__);
        // Must be set before GetRunLocation, whose first status read makes moduleDevice choose and
        // keep a device.
        processKind_.store(kProcessKindUpload);
        int32_t runLocation = kRunLocationUnknown;
        // The return code is not used. If the location can't be found it stays unknown, and
        // refuseUploadFrom is given that value to judge before any upload work begins.
        GetRunLocation(&runLocation);
        refuseUploadFrom(runLocation, u"PavrikCalibration", __LINE__);
        CPavrikBlockDataStructure layout(configuration_);
        // The layout is handed over before Initialize has been called on it here. Without a
        // configuration the block size passed is 0.
        return uploadInto(calFilePath, layout,
                          std::make_unique<CPavrikHeaderRecordGenerationProcess>(configuration_),
                          configuration_ ? configuration_->GetBlockSize() : 0);
    });
}

}  // namespace transfer
