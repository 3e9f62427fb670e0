// CWend20_38Calibration; see transfer/wend20_38_calibration.h.
#include "transfer/wend20_38_calibration.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "base/clock.h"
#include "calibration_types.h"
#include "com/activation.h"
#include "com/com_error.h"
#include "com/safearray.h"
#include "com/variant.h"
#include "device/vorn_request.h"
#include "kernel/error_report.h"
#include "kernel/msg_constants.h"
#include "mfp_module_steps.h"
#include "mfp_request_creation.h"
#include "trace_record.h"
#include "transfer/block_layouts.h"
#include "transfer/configuration_setting.h"
#include "transfer/dataplate_process.h"
#include "transfer/download.h"
#include "transfer/header_record_generation.h"
#include "transfer/vocabulary.h"
#include "transfer/yorl_helper.h"
#include "transfer/yorl_ids.h"
#include "transfer/yorl_messages.h"
#include "util/byte_order.h"

namespace transfer {
namespace {

namespace v = vocabulary;

// The secured session's operations that move a Wend 4.5 application to its boot loader.
constexpr int32_t kVornRequestChangeLock = 11;
// Sent second by RombootByVorn, with the location as a one-byte array; the lock change before it
// carries a VT_NULL argument.
constexpr int32_t kVornSetRunLocation = 23;
constexpr uint8_t kVornBootLoaderLocation = 0;

// Runs the Vorn operation on the device; any failure raises E_FAIL `failedText`.
void processVornOperation(IQzVornRequest* request, IQzWnxDevice* device, int32_t operation,
                          VARIANT* argument, const char* failedText) {
    // Two steps can fail here: building the operation into the request and having the device
    // process it. Both end in the same catch, so the caller's text describes the operation as a
    // whole and not the step that failed.
    try {
        com::check(request->ExecuteOperation(operation, argument), request,
                   iidOf<IQzVornRequest>());
        com::check(device->Process(request), device, iidOf<IQzWnxDevice>());
    } catch (const com::ComError&) {
        // Clears the thread's COM error object first, so the description left by the failed call
        // is not picked up along with the new error.
        SetErrorInfo(0, nullptr);
        kernel::raiseError(E_FAIL, IID_IQzYorl, "%s", failedText);
    }
}

}  // namespace

CWend20_38Calibration::~CWend20_38Calibration() = default;

void CWend20_38Calibration::sleepMs(int32_t ms) const {
    // Negative waits become 0. Without the clamp the cast to uint32_t would turn -1 into
    // 4294967295 ms, a sleep of about 49 days.
    base::sleepMs(uint32_t(std::max(ms, 0)));
}

// The configuration's calibration type takes precedence over calibrationType_. The member is
// loaded first and passed by address, so it stands when there is no configuration or when the call
// leaves the variable alone.
int32_t CWend20_38Calibration::jobType() const {
    int32_t type = calibrationType_;
    if (configuration_) configuration_->GetCalibrationType(&type);
    return type;
}

// Byte order of the server in use: the destination when there is one, otherwise the source, as in
// an upload that has no destination. With neither server the answer is MSB. GetECMStatus and
// PutECMStatus2RIP rely on this to order the status bytes.
uint32_t CWend20_38Calibration::destinationOrder() const {
    tagQzByteOrder order = tagQzByteOrder::MSB;
    IQzAmbrel* server = destination_ ? destination_.get() : source_.get();
    if (server) com::check(server->get_ByteOrder(&order), server, iidOf<IQzAmbrel>());
    return uint32_t(order);
}

IQzWnxDevice* CWend20_38Calibration::moduleDevice() {
    if (processKind_.load() == kProcessKindUpload) return GetDevice(source_.get()).get();
    // In a download the device is looked up once and kept in device_. prepareTransfer sets the
    // same member again for each transfer, so a device from an earlier run is not carried over.
    if (!device_) device_ = GetDevice(destination_.get());
    return device_.get();
}

bool CWend20_38Calibration::GetModulePartNumber() {
    TraceRecord(logger_.get(), "CWend20_38Calibration::GetModulePartNumber", "Wend20_38Calibration",
                __LINE__);
    return readPartNumber(calibrationMode_ == kModeWend45Application);
}

bool CWend20_38Calibration::GetModuleSerialNumber() {
    TraceRecord(logger_.get(), "CWend20_38Calibration::GetModuleSerialNumber",
                "Wend20_38Calibration", __LINE__);
    return readSerialNumber(calibrationMode_ == kModeWend45Application);
}

// Returns an HRESULT through the guard; transferAndCheck feeds it to com::check so that a failure
// lands in its own catch and becomes a warning.
HRESULT CWend20_38Calibration::AttachProductSelector() {
    TraceRecord(logger_.get(), "CWend20_38Calibration::AttachProductSelector",
                "Wend20_38Calibration", __LINE__);
    return kernel::guardRoutine("CWend20_38Calibration::AttachProductSelector",
                                [&] { return attachProductStructures(); });
}

// Runs the download in three stages: prepare, switch to the boot loader, then transfer and check.
// Their order matters, because prepareTransfer fills device_, download_, vornSession_ and the
// protocol that the later stages use without testing them.
HRESULT CWend20_38Calibration::XferProcess() {
    return kernel::guardRoutine("CWend20_38Calibration::XferProcess", [&] {
        TraceRecord(logger_.get(), "CWend20_38Calibration::XferProcess", "Wend20_38Calibration",
                    __LINE__);
        com::Ptr<IQzMfpCommandRequest> command;
        HRESULT hr = S_OK;
        // Cancellation is polled between stages, so these tests do not interrupt a stage that is
        // already running. A cancelled transfer returns S_OK, since hr is changed only by the last
        // stage.
        if (!cancelled()) command = prepareTransfer();
        if (!cancelled()) toBootLoader();
        if (!cancelled()) hr = transferAndCheck(command.get());
        return hr;
    });
}

com::Ptr<IQzMfpCommandRequest> CWend20_38Calibration::prepareTransfer() {
    GetBinImage(source_.get());
    // Drops the previous download before the next one is built. With the single call below, the
    // new object would be constructed while the old one was still alive.
    replaceDownload(nullptr);
    CDownload* download = replaceDownload(std::make_unique<CDownload>());
    download->SetGroup(group_);
    device_ = GetDevice(destination_.get());
    com::check(device_->get_DeviceConfiguration(deviceConfiguration_.out()), device_.get(),
               iidOf<IQzWnxDevice>());
    // Only the Wend 4.5 application needs a secured session, and it must be open before
    // RombootByVorn sends its requests. The session settings are read from the configuration when
    // detection, save and restore, or clearing the audit trail is enabled; otherwise Connect gets
    // toolContext_ and sessionConfiguration_ as they already stand.
    if (calibrationMode_ == kModeWend45Application) {
        if (configuration_ &&
            (configuration_->GetNeedDetect() ||
             configuration_->GetAdjustmentProcessEnabled(AdjustProcessType::SaveAndRestore) ||
             configuration_->GetAdjustmentProcessEnabled(AdjustProcessType::ClearAuditTrail)))
            readSessionSettings();
        vornSession_ = device_.as<IQzVornSession>();
        if (!vornSession_)
            kernel::raiseError(E_NOINTERFACE, IID_IQzYorl, "The device has no secured session.");
        // Closes a session that may still be open, so that Connect starts afresh. The result is
        // not checked, because there may be nothing to close.
        vornSession_->Disconnect();
        com::check(vornSession_->Connect(toolContext_.get(), sessionConfiguration_.get()),
                   vornSession_.get(), iidOf<IQzVornSession>());
        com::check(destination_->put_Configuration(com::Bstr(v::wend45Level).get()),
                   destination_.get(), iidOf<IQzAmbrel>());
    }
    // Read once and kept: the MFP commands, the status read and the choice of write method all
    // depend on it. Anything other than BRASTLE_MFPJ1939 is handled as J1708.
    instructionProtocol_ = GetInstructionProtocol(device_.get());
    if (instructionProtocol_ == BRASTLE_MFPJ1939) {
        protocolName_ = u"J1939";
    } else {
        protocolName_ = u"J1708";
        download->SetProtocol(u"J1708", jobType());
        // The CRC-swap scratch write becomes the destination's default only for J1708 with an MSB
        // module; J1939 and LSB modules keep the write method they had.
        if (destinationOrder() == uint32_t(tagQzByteOrder::MSB))
            com::check(destination_->put_DefaultWriteMethod(WRITE_SCRATCH_CRC_SWAP),
                       destination_.get(), iidOf<IQzAmbrel>());
    }
    auto command = createMfpRequest<IQzMfpCommandRequest>(
        "Halvard.MfpCommandRequest", "Can not create the commandRequest object.");
    // The numbers are read here because the switch to the boot loader has not happened yet, so the
    // log entry identifies the module as it was before the switch.
    if (configuration_ && configuration_->GetNeedDetect()) {
        GetModulePartNumber();
        GetModuleSerialNumber();
        logWarning(
            u"The part number and serial number of the module that YORL talking to "
            u"before switch to rom-boot is " +
                com::Bstr(std::to_string(modulePartNumber_)).str() + u" and " +
                com::Bstr(std::to_string(moduleSerialNumber_)).str(),
            __LINE__);
    }
    return command;
}

// Needs a non-null configuration_, which prepareTransfer tests before calling. The two halves have
// separate try blocks so that the error names the setting that is missing: the session context or
// the Vorn session configuration.
void CWend20_38Calibration::readSessionSettings() {
    try {
        auto context = configuration_->GetConfigurationItem(v::sessionContextItem);
        if (context) toolContext_ = GetToolContext(context.get());
        // A missing item and an item that yields no tool context are treated alike. The text
        // raised here is internal; the catch below replaces it with the message that names
        // SessionContextData.
        if (!context || !toolContext_)
            kernel::raiseError(E_FAIL, IID_IQzYorl, "No session context.");
    } catch (const com::ComError&) {
        SetErrorInfo(0, nullptr);
        kernel::raiseError(E_FAIL, IID_IQzYorl,
                           "Invalid configuration detected. Need SessionContextData provided.");
    }
    try {
        // Takes the whole configuration node, while sessionConfiguration_ below holds just one
        // item of it. When no detection is needed, transferAndCheck fills detectionSession_ itself
        // after the download.
        detectionSession_ = GetNodeXml(configuration_->GetConfigurationNode());
        auto session = configuration_->GetConfigurationItem(v::sessionConfigurationItem);
        if (!session) kernel::raiseError(E_FAIL, IID_IQzYorl, "No session configuration.");
        sessionConfiguration_ = GetNodeXml(session.get());
    } catch (const com::ComError&) {
        SetErrorInfo(0, nullptr);
        kernel::raiseError(
            E_FAIL, IID_IQzYorl,
            "Invalid configuration detected. Need VornSessionConfiguration provided.");
    }
}

// Brings the module to its boot loader by one of two routes, secured session or MFP commands, then
// finds it again where required and gives the destination the configuration level that matches
// what now answers. prepareTransfer must have run first.
void CWend20_38Calibration::toBootLoader() {
    const int32_t type = jobType();
    if (calibrationMode_ == kModeWend45Application) {
        SendProgressMsg(messageFactory_.get(), MSG_PROG_RUNFROMBL, group_, MSG_ORIG_YORL,
                        u"Issuing run from boot loader command...", MSGPROG_MINOR, nullptr);
        RombootByVorn();
        // The session was opened with the application, which has just been told to hand over to
        // the boot loader, so it is closed before the wait. Without a configuration the wait is 0.
        vornSession_->Disconnect();
        sleepMs(configuration_ ? configuration_->GetReconnectTimeout() : 0);
    } else {
        mfpToBootLoader();
    }
    // A module that was in its boot loader from the start needs no new search, level change or
    // data plate step. Tervin is the exception: it goes on, so that it still gets the Wend 2 level
    // below.
    if (runLocation_ == kRunLocationBootLoader && type != kTypeTervin) return;
    // The search is made only if detection is requested and, besides that, the product is ZKQ or
    // the module ran the Wend 4.5 application.
    if (configuration_ && configuration_->GetNeedDetect() &&
        (configuration_->GetProductID().ansi() == v::productZKQ ||
         calibrationMode_ == kModeWend45Application))
        findModuleAfterSwitch(false);
    // Tervin and Wend 2.0 end here with the Wend 2 level; the data plate step below is reached
    // only by the remaining types, after their Wend 3.8 level has been set.
    if (type == kTypeTervin || type == kTypeWend20) {
        com::check(destination_->put_Configuration(com::Bstr(v::wend2Level).get()),
                   destination_.get(), iidOf<IQzAmbrel>());
        return;
    }
    com::check(destination_->put_Configuration(com::Bstr(v::wend38Level).get()), destination_.get(),
               iidOf<IQzAmbrel>());
    if (configuration_ &&
        configuration_->GetAdjustmentProcessEnabled(AdjustProcessType::DataPlate)) {
        // Once: a second run would read and write the same rows again.
        CWend38DataplateProcess dataplate(configuration_, this);
        com::check(dataplate.PreProcess(source_, destination_));
    }
}

// Walks the module towards recalibration with MFP commands. The status is read again before each
// step, and a step is sent only while the module still reports a valid program, so a module that
// is already part of the way along skips what it does not need. The recalibration status is
// written before the boot loader command, which comes last.
void CWend20_38Calibration::mfpToBootLoader() {
    const auto protocol = tagMfpInstProtocolEnum(instructionProtocol_);
    IQzWnxDevice* device = device_.get();
    // Stopping the broadcast and the final boot loader command are both skipped when runLocation_
    // says that the boot loader is already running; the status steps between them are done either
    // way.
    if (runLocation_ != kRunLocationBootLoader) {
        SendProgressMsg(messageFactory_.get(), MSG_PROG_STOPBROAD, group_, MSG_ORIG_YORL,
                        u"Stopping the ECM broadcast...", MSGPROG_MINOR, nullptr);
        RunModuleCommand(device, MFP_STOP_BROADCAST, protocol, configuration_,
                         DeviceCommands::StopBroadcast,
                         "Failed to execute stop braodcast command.");
    }
    // Starts at 0 so that a read that writes nothing does not leave an undefined value to compare.
    int32_t status = 0;
    GetECMStatus(&status);
    if (status == kEcmStatusValidProgram) {
        SendProgressMsg(messageFactory_.get(), MSG_PROG_REQUESTACKNOWLEDGE, group_, MSG_ORIG_YORL,
                        u"Sending request acknowledgement command to the ECM...", MSGPROG_MINOR,
                        nullptr);
        RunModuleCommand(device, MFP_REQUEST_ACK, protocol, configuration_,
                         DeviceCommands::RequestAck,
                         "Failed to execute request acknowledge restricted command.");
    }
    GetECMStatus(&status);
    if (status == kEcmStatusValidProgram) {
        SendProgressMsg(messageFactory_.get(), MSG_PROG_PREPCALIBDL, group_, MSG_ORIG_YORL,
                        u"Preparing the ECM for calibration download...", MSGPROG_MINOR, nullptr);
        RunModuleCommand(device, MFP_PREPARE_CAL_DOWNLOAD, protocol, configuration_,
                         DeviceCommands::PrepareCalDownload,
                         "Failed to execute prepare for calibration download command.");
    }
    GetECMStatus(&status);
    if (status == kEcmStatusValidProgram) {
        SendProgressMsg(messageFactory_.get(), MSG_PROG_CHECKSAFE, group_, MSG_ORIG_YORL,
                        u"Checking the ECM is safe to program...", MSGPROG_MINOR, nullptr);
        // The safety check comes after the prepare command and is followed by a second acknowledge
        // request, before the status is read for the last time.
        CheckSafeToProgram(GetDevice(destination_.get()).get(), protocol, destinationOrder());
        RunModuleCommand(device, MFP_REQUEST_ACK, protocol, configuration_,
                         DeviceCommands::RequestAck,
                         "Failed to execute request acknowledge restricted command after query "
                         "safe 2 program.");
        // Refreshes the value that decides below whether the recalibration status still has to be
        // written.
        GetECMStatus(&status);
    }
    // Tervin needs the operator to turn the key off at this point. The reply is not examined; the
    // matching key-on request is made in transferAndCheck.
    if (jobType() == kTypeTervin) {
        MsgReturnTypeEnum response{};
        SendRequestMsg(messageFactory_.get(), MSG_REQ_KEYOFF, group_, MSG_ORIG_YORL,
                       u"KEYOFF - Turn off keyswitch", MSGREQ_INFORMATION, &response);
    }
    SendProgressMsg(messageFactory_.get(), MSG_PROG_WRITERIP, group_, MSG_ORIG_YORL,
                    u"Writing Recalibration In Progress status to ECM_Status...", MSGPROG_MINOR,
                    nullptr);
    // Writes the status only if the module does not report it already, and then gives it time to
    // take effect. The progress message above is sent in both cases.
    if (status != kEcmStatusRecalibrating) {
        PutECMStatus2RIP(download_.get(), device, nullptr);
        sleepMs(configuration_ ? configuration_->GetUpdateStatusTimeout() : 0);
    }
    if (runLocation_ != kRunLocationBootLoader) {
        SendProgressMsg(messageFactory_.get(), MSG_PROG_RUNFROMBL, group_, MSG_ORIG_YORL,
                        u"Issuing run from boot loader command...", MSGPROG_MINOR, nullptr);
        RunModuleCommand(device, MFP_RUN_BOOT_LOADER, protocol, configuration_,
                         DeviceCommands::RunBootLoader,
                         "Failed to execute the run from boot loader command.");
        sleepMs(configuration_ ? configuration_->GetReconnectTimeout() : 0);
    }
}

// Searches for the module first and attaches data access afterwards, so that access is set up for
// the module that was found. toBootLoader passes false for extraInfo and transferAndCheck passes
// true.
void CWend20_38Calibration::findModuleAfterSwitch(bool extraInfo) {
    findModuleAgain(false, extraInfo,
                    "Unable to find the ECM after set the run location to boot loader.");
    attachDataAccess();
}

// Sends the blocks, waits for the module to come back and requires it to report a valid program.
// Attaching the product structures afterwards is an extra: if that fails, the download still
// counts as successful.
HRESULT CWend20_38Calibration::transferAndCheck(IQzMfpCommandRequest* command) {
    const int32_t type = jobType();
    // Tervin has its own block layout and the other types share one; ExecuteUpload makes the same
    // choice. The layout has to be initialized from the source before TransferBlocks uses it.
    std::unique_ptr<CBlockDataStructure> layout;
    if (type == kTypeTervin)
        layout = std::make_unique<CTervinBlockDataStructure>(configuration_);
    else
        layout = std::make_unique<CWend20_38BlockDataStructure>(configuration_);
    com::check(layout->Initialize(CAL_PROCESS_DOWNLOAD, source_.get()));
    HRESULT hr = download_->TransferBlocks(layout.get(), source_.get(), destination_.get(),
                                           configuration_, command);
    // The layout serves only the block transfer, so it is released before the wait and the
    // reconnection.
    layout.reset();
    logProgress(u"YORL transfer blocks end.", __LINE__);
    sleepMs(configuration_ ? configuration_->GetReconnectTimeout() : 0);
    if (type == kTypeTervin) {
        MsgReturnTypeEnum response{};
        SendRequestMsg(messageFactory_.get(), MSG_REQ_KEYON, group_, MSG_ORIG_YORL,
                       u"KEYON - Turn on keyswitch", MSGREQ_INFORMATION, &response);
    }
    const bool needDetect = configuration_ && configuration_->GetNeedDetect();
    // A module that was running its application has to be found again after the transfer. One that
    // began in the boot loader is not searched for.
    if (needDetect && runLocation_ != kRunLocationBootLoader) findModuleAfterSwitch(true);
    int32_t status = 0;
    hr = GetECMStatus(&status);
    if (FAILED(hr)) return hr;
    // Only a valid program status is accepted; any other value fails the job even though the
    // status read itself worked.
    if (status != kEcmStatusValidProgram)
        kernel::raiseError(E_FAIL, IID_IQzYorl,
                           "Ecm did not go in to Valid Program after the caliration download "
                           "process.");
    takeSourceDescription();
    try {
        // With detection requested, detectionSession_ and the product come from the earlier steps.
        // Without it they are set here, before AttachProductSelector runs.
        if (!needDetect) {
            detectionSession_ =
                GetNodeXml(configuration_ ? configuration_->GetConfigurationNode() : nullptr);
            detectProduct();
        }
        com::check(AttachProductSelector());
    } catch (const com::ComError&) {
        // The module is already programmed and checked at this point, so a com::ComError is
        // cleared and logged, and the function goes on to return the successful status result.
        SetErrorInfo(0, nullptr);
        logWarning(
            u"YORL was unable to attach structures to the target Ambrel after successful "
            u"download.",
            __LINE__);
    }
    return hr;
}

// Goes through moduleDevice, so it asks the source's device in an upload and the destination's in
// a download. Callers take the answer from *status and the outcome from the returned HRESULT.
HRESULT CWend20_38Calibration::GetECMStatus(int32_t* status) {
    return kernel::guardRoutine("CWend20_38Calibration::GetECMStatus", [&] {
        TraceRecord(logger_.get(), "CWend20_38Calibration::GetECMStatus", "Wend20_38Calibration",
                    __LINE__);
        SendProgressMsg(messageFactory_.get(), MSG_PROG_QUERY_MODULSTATUS, group_, MSG_ORIG_YORL,
                        u"Checking module status ...", MSGPROG_MINOR, nullptr);
        return ReadEcmStatus(moduleDevice(), tagMfpInstProtocolEnum(instructionProtocol_),
                             destinationOrder(), status);
    });
}

HRESULT CWend20_38Calibration::PutECMStatus2RIP(CDownload*, IQzWnxDevice* device,
                                                IQzMfpCommandRequest*) {
    return kernel::guardRoutine("CWend20_38Calibration::PutECMStatus2RIP", [&] {
        TraceRecord(logger_.get(), "CWend20_38Calibration::PutECMStatus2RIP",
                    "Wend20_38Calibration", __LINE__);
        // The write method follows the protocol first: anything but J1708 uses the automatic
        // method. On J1708, Tervin writes to scratch memory and the other types use the CRC-swap
        // variant.
        const tagMfpWriteMethodEnum method = protocolName_ != u"J1708" ? MFP_WRITE_AUTOMATIC
                                             : jobType() == kTypeTervin
                                                 ? MFP_WRITE_SCRATCH_MEM
                                                 : MFP_WRITE_SCRATCH_CRC_SWAP;
        // The status is the 16-bit value 0x1D0A. An MSB module receives the bytes 1D 0A as listed;
        // an LSB module needs them swapped to 0A 1D.
        std::vector<uint8_t> bytes = {0x1D, 0x0A};
        if (destinationOrder() == uint32_t(tagQzByteOrder::LSB)) std::swap(bytes[0], bytes[1]);
        return WriteRecalibrationStatus(device, method, std::nullopt, bytes);
    });
}

// Uses one request object for two operations in a fixed order: the change lock is requested first,
// and the run location is set only after that has succeeded. The session opened in prepareTransfer
// must still be connected.
HRESULT CWend20_38Calibration::RombootByVorn() {
    return kernel::guardRoutine("CWend20_38Calibration::RombootByVorn", [&] {
        TraceRecord(logger_.get(), "CWend20_38Calibration::RombootByVorn", "Wend20_38Calibration",
                    __LINE__);
        com::Ptr<IQzVornRequest> request;
        if (FAILED(com::createInstance("Halvard.VornRequest", request)) || !request)
            kernel::raiseError(E_FAIL, IID_IQzYorl,
                               "Can not create the VornRequest object in the process to set the "
                               "runlocation to boot.");
        com::Variant none;
        // The lock operation takes no data, so it is given an explicit VT_NULL and not a default
        // VARIANT, which would be VT_EMPTY.
        none.out()->vt = VT_NULL;
        processVornOperation(request.get(), device_.get(), kVornRequestChangeLock, none.ptr(),
                             "Failed to request the change lock in the process to set the "
                             "runlocation to boot.");
        com::Variant location;
        com::check(
            com::byteArrayVariant(std::vector<uint8_t>{kVornBootLoaderLocation}, location.out()));
        processVornOperation(request.get(), device_.get(), kVornSetRunLocation, location.ptr(),
                             "Failed to process the set run location request in the process to "
                             "set the runlocation to boot.");
        return S_OK;
    });
}

// Reads the run location item from the server, reduces it to an integer code and maps that to boot
// loader, application or unknown. The server is the source in an upload and the destination
// otherwise, so processKind_ must be set before the call.
HRESULT CWend20_38Calibration::GetRunLocation(int32_t* runLocation) {
    return kernel::guardRoutine("CWend20_38Calibration::GetRunLocation", [&] {
        TraceRecord(logger_.get(), "CWend20_38Calibration::GetRunLocation", "Wend20_38Calibration",
                    __LINE__);
        SendProgressMsg(messageFactory_.get(), MSG_PROG_QUERY_RUNLOCATION, group_, MSG_ORIG_YORL,
                        u"Check run location before upload...", MSGPROG_MINOR, nullptr);
        IQzAmbrel* server =
            processKind_.load() == kProcessKindUpload ? source_.get() : destination_.get();
        const std::string_view name =
            jobType() == kTypeWend38 ? v::runLocationItemLong : v::runLocationItem;
        com::Ptr<IQzCalEntity> entity;
        com::check(server->GetEntityByName(nullptr, com::Bstr(name), entity.put()), server,
                   iidOf<IQzAmbrel>());
        auto value = entity.as<IQzCalValueEntity>();
        if (!value) kernel::raiseError(E_NOINTERFACE, IID_IQzYorl, "The run location is no value.");
        double scaled = 0;
        const HRESULT hr = value->get_ScaledFloat(&scaled);
        // Converts by way of int32_t because casting a negative double straight to uint32_t is
        // undefined. For example, 48059.0 becomes 0xBBBB, the boot loader, while -1.0 becomes
        // 0xFFFFFFFF and matches no code.
        const auto code = uint32_t(int32_t(std::trunc(scaled)));
        int32_t location = kRunLocationUnknown;
        // Each code is accepted in a one-byte and a two-byte form, such as 0x00BB and 0xBBBB. A
        // value in neither list, including the initial 0, leaves the location unknown.
        if (code == 0xBBBB || code == 0x00BB) location = kRunLocationBootLoader;
        for (uint32_t application : {0xEEEEu, 0x00EEu, 0xAAAAu, 0x00AAu, 0x00EAu, 0xEAEAu})
            if (code == application) location = kRunLocationApplication;
        if (runLocation) *runLocation = location;
        return hr;
    });
}

HRESULT CWend20_38Calibration::ExecuteUpload(std::string_view calFilePath) {
    return kernel::guardRoutine("CWend20_38Calibration::ExecuteUpload", [&] {
        TraceRecord(logger_.get(), "CWend20_38Calibration::ExecuteUpload", "Wend20_38Calibration",
                    __LINE__);
        // Must come first: GetRunLocation and moduleDevice choose the source or the destination by
        // this value.
        processKind_.store(kProcessKindUpload);
        int32_t runLocation = kRunLocationUnknown;
        GetRunLocation(&runLocation);
        // runLocation is still unknown here if the read above did not deliver one, and it is
        // passed on in that state.
        refuseUploadFrom(runLocation, u"Wend20_38Calibration", __LINE__);
        std::unique_ptr<CBlockDataStructure> layout;
        if (jobType() == kTypeTervin)
            layout = std::make_unique<CTervinBlockDataStructure>(configuration_);
        else
            layout = std::make_unique<CWend20_38BlockDataStructure>(configuration_);
        // The header record generator is handed over as a unique_ptr, so uploadInto takes
        // ownership, while the layout stays owned here and must outlive the call. Without a
        // configuration the block size is 0.
        com::check(
            uploadInto(calFilePath, *layout,
                       std::make_unique<CWend20_38HeaderRecordGenerationProcess>(configuration_),
                       configuration_ ? configuration_->GetBlockSize() : 0));
        return S_OK;
    });
}

}  // namespace transfer
