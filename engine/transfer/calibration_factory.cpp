// CCalibrationFactory: construction, the two forms of CreateCalibration and the adjustment
// processes; see transfer/calibration_factory.h. The module checks are in
// calibration_factory_scenario.cpp, the module queries in calibration_factory_queries.cpp.
#include "transfer/calibration_factory.h"

#include <unistd.h>

#include <new>

#include "caldata/ambrel.h"
#include "calibration_types.h"
#include "com/activation.h"
#include "com/com_error.h"
#include "kernel/error_report.h"
#include "kernel/msg_constants.h"
#include "transfer/audit_trail_process.h"
#include "transfer/calibration_check_process.h"
#include "transfer/configuration_setting.h"
#include "transfer/dataplate_process.h"
#include "transfer/header_record_process.h"
#include "transfer/mandatory_save_restore_process.h"
#include "transfer/pavrik_calibration.h"
#include "transfer/sollam_calibration.h"
#include "transfer/wend20_38_calibration.h"
#include "transfer/wend45_calibration.h"
#include "trace_record.h"
#include "transfer/yorl_helper.h"
#include "transfer/yorl_ids.h"
#include "transfer/yorl_messages.h"

namespace transfer {
namespace {

// Turns a configuration, and in one form also the source and destination of a job, into a
// calibration object that carries its adjustment processes. Both CreateCalibration forms settle
// calibrationType_ first, by checking the module or by taking the caller's value, because
// makeCalibration and createAdjustmentProcesses read that member instead of an argument. The new
// object then gets its type, mode and run location, and last the processes that the configuration
// enables and the type supports. Errors found on the way are raised with kernel::raiseError, while
// progress and diagnostics go out through the message factory made in the constructor.
constexpr int32_t kAuditTrailProcessType = int32_t(AdjustProcessType::AuditTrail);

// A process made for the calibration; one that cannot be allocated raises E_POINTER `failed`.
template <class Process, class... Args>
std::unique_ptr<CAdjustmentProcess> makeProcess(const char* failed, Args&&... args) {
    try {
        // make_unique also runs the process's constructor, so a bad_alloc thrown in there is
        // reported with the same text; other exceptions pass through unchanged.
        return std::make_unique<Process>(std::forward<Args>(args)...);
    } catch (const std::bad_alloc&) {
        // raiseError has to leave by an exception here: no value is returned after it.
        kernel::raiseError(E_POINTER, IID_IQzYorl, "%s", failed);
    }
}

}  // namespace

CCalibrationFactory::CCalibrationFactory() {
    // A ComError is reported and not passed on, so the factory can exist without its services. The
    // logger comes first: if its creation raises, the message factory is not tried and both
    // members stay empty. Code that uses logger_ or messageFactory_ must allow for that.
    try {
        logger_ = com::create<IQzLog>("Halvard.Logger");
        messageFactory_ = com::create<IQzMsgFactory>("Halvard.MsgManager");
    } catch (const com::ComError& error) {
        (void)kernel::reportCaughtError(error, __FILE__, __LINE__,
                                        "CCalibrationFactory::CCalibrationFactory", GUID_NULL,
                                        false);
    }
}

void CCalibrationFactory::trace(const char* signature, int32_t line) const {
    TraceRecord(logger_.get(), signature, "CalibrationFactory", line);
}

void CCalibrationFactory::progress(int32_t identifier, std::u16string_view text) const {
    SendProgressMsg(messageFactory_.get(), identifier, group_, MSG_ORIG_YORL, text, MSGPROG_MINOR,
                    nullptr);
}

// Picks the implementation class from calibrationType_ alone, so that member must be set before
// the call. The object is not kept in the factory; ownership goes to the caller.
std::unique_ptr<CCalibration> CCalibrationFactory::makeCalibration() {
    try {
        switch (calibrationType_) {
            case kTypeSollam:
                return std::make_unique<CSollamCalibration>(configuration_);
            case kTypePavrik:
                return std::make_unique<CPavrikCalibration>(configuration_);
            case kTypeWend45:
                return std::make_unique<CWend45Calibration>(configuration_);
            // These three types share one class whose constructor gets only the configuration, so
            // the object learns which of them it is from the SetCalibrationType call in
            // CreateCalibration.
            case kTypeTervin:
            case kTypeWend20:
            case kTypeWend38:
                return std::make_unique<CWend20_38Calibration>(configuration_);
            default:
                kernel::raiseError(E_INVALIDARG, IID_IQzYorl,
                                   "Current version does not support this ECM.");
        }
    } catch (const std::bad_alloc&) {
        constexpr const char* kText = "Failed to create the calibration implementation object.";
        // The constructor may have left logger_ empty, so the log entry is optional while the
        // error below is raised in either case.
        if (logger_)
            logger_->LogMessage(com::Bstr(kText), QzHighLevel, QzLogError,
                                com::Bstr("CalibrationFactory"), __LINE__, int32_t(gettid()));
        kernel::raiseError(E_INVALIDARG, IID_IQzYorl, "%s", kText);
    }
}

// The argument checks come before any member changes, so a null argument leaves the factory's
// state as it was. The later steps build on each other: configuration and byte order feed the
// module check, the module check sets the type, and the type selects the class and the processes.
// The caller's pointer is replaced only once makeCalibration has succeeded; if adding a process
// fails after that, the pointer already holds the new calibration.
HRESULT CCalibrationFactory::CreateCalibration(IQzAmbrel* source, IQzAmbrel* destination,
                                               CConfigurationSetting* configuration,
                                               std::unique_ptr<CCalibration>& calibration) {
    trace(
        "HRESULT CCalibrationFactory::CreateCalibration(IQzAmbrel* source, IQzAmbrel* "
        "destination, CConfigurationSetting* configuration, CCalibration** calibration)",
        __LINE__);
    return kernel::guardRoutine("CCalibrationFactory::CreateCalibration", [&] {
        if (!configuration)
            kernel::raiseError(E_INVALIDARG, IID_IQzYorl, "NULL configuration setting.");
        if (!source) kernel::raiseError(E_INVALIDARG, IID_IQzYorl, "NULL data source.");
        if (!destination) kernel::raiseError(E_INVALIDARG, IID_IQzYorl, "NULL data destination.");
        configuration_ = configuration;
        tagQzByteOrder order = tagQzByteOrder::ECM;
        com::check(destination->get_ByteOrder(&order), destination, iidOf<IQzAmbrel>());
        // The module reads pass byteOrder_ on, so it has to be known before the module check sends
        // its first request.
        byteOrder_ = uint32_t(order);
        verifyCalibrationModeAndScenario(source, destination);
        calibration = makeCalibration();
        calibration->SetCalibrationType(calibrationType_);
        calibration->SetCalibrationMode(calibrationMode_);
        calibration->SetRunLocation(runLocation_);
        return createAdjustmentProcesses(calibration.get());
    });
}

// Here the caller names the type and no module is asked: mode and run location are handed over as
// the members hold them at the time of the call. makeCalibration refuses an unsupported type
// before the caller's pointer is touched, though calibrationType_ has taken the new value by then.
HRESULT CCalibrationFactory::CreateCalibration(int32_t calibrationType,
                                               CConfigurationSetting* configuration,
                                               std::unique_ptr<CCalibration>& calibration) {
    trace(
        "HRESULT CCalibrationFactory::CreateCalibration(long calibrationType, "
        "CConfigurationSetting* configuration, CCalibration** calibration)",
        __LINE__);
    return kernel::guardRoutine("CCalibrationFactory::CreateCalibration", [&] {
        if (!configuration)
            kernel::raiseError(E_INVALIDARG, IID_IQzYorl, "NULL configuration setting.");
        configuration_ = configuration;
        calibrationType_ = calibrationType;
        calibration = makeCalibration();
        calibration->SetCalibrationType(calibrationType_);
        calibration->SetCalibrationMode(calibrationMode_);
        calibration->SetRunLocation(runLocation_);
        return createAdjustmentProcesses(calibration.get());
    });
}

// Adds the processes in a fixed order: check, audit trail, header records, then those tied to the
// type. For example, a Wend38 calibration with CalibrationCheck, ClearAuditTrail, HeaderRecords
// and DataPlate enabled gets four processes, or three when its mode is kModeWend45Application, as
// the dataplate process is then left out.
HRESULT CCalibrationFactory::createAdjustmentProcesses(CCalibration* calibration) {
    trace("HRESULT CCalibrationFactory::createAdjustmentProcesses(CCalibration* calibration)",
          __LINE__);
    return kernel::guardRoutine("CCalibrationFactory::createAdjustmentProcesses", [&] {
        if (!calibration || !configuration_)
            kernel::raiseError(E_POINTER, IID_IQzYorl, "Invalid pointer");
        auto enabled = [&](AdjustProcessType type) {
            return configuration_->GetAdjustmentProcessEnabled(type);
        };
        const int32_t type = calibrationType_;
        if (enabled(AdjustProcessType::CalibrationCheck)) {
            // Other types get an informational message instead of a process and creation goes on,
            // so an enabled check that the type lacks does not fail the job.
            if (type == kTypeWend38 || type == kTypeWend45) {
                calibration->AddAdjustmentProcess(makeProcess<CCalibrationCheckProcess>(
                    "Can not create the enabled compatible check adjustment process object.",
                    configuration_));
            } else {
                SendDiagnosticMsg(
                    messageFactory_.get(), MSG_DIAG_ENABLED_PROCESS_IGNORED, group_, MSG_ORIG_YORL,
                    MSGREQ_INFORMATION,
                    u"The enabled adjustment process: CalibrationCheck is not supported in YORL.",
                    u"CCalibrationFactory::createAdjustmentProcesses", MSGSEV_INFORMATIONAL,
                    nullptr, u"CalibrationFactory", __LINE__);
            }
        }
        // One process covers both switches, so enabling the two together does not add a second
        // one.
        if (enabled(AdjustProcessType::AuditTrail) || enabled(AdjustProcessType::ClearAuditTrail)) {
            auto process = makeProcess<CAuditTrailProcess>(
                "Failed to create the audit trail adjustment process object.", configuration_);
            process->SetProcessType(kAuditTrailProcessType);
            calibration->AddAdjustmentProcess(std::move(process));
        }
        // Wend45 is left out because SaveAndRestore gives it a CMandatorySaveRestoreProcess
        // further down; Tervin gets neither.
        const bool headerRecordFamily = type == kTypeWend38 || type == kTypePavrik ||
                                        type == kTypeSollam || type == kTypeWend20;
        // Either switch is enough, and with both on there is still a single header record process.
        if (headerRecordFamily && (enabled(AdjustProcessType::HeaderRecords) ||
                                   enabled(AdjustProcessType::SaveAndRestore)))
            calibration->AddAdjustmentProcess(makeProcess<CHeaderRecordProcess>(
                "Failed to create header record process object.", configuration_));
        const bool dataPlate = enabled(AdjustProcessType::DataPlate);
        switch (type) {
            case kTypeWend38:
                // The process receives a plain pointer to the very calibration that takes
                // ownership of it; the pointer does not extend the calibration's life.
                if (dataPlate && calibrationMode_ != kModeWend45Application)
                    calibration->AddAdjustmentProcess(makeProcess<CWend38DataplateProcess>(
                        "Failed to create Wend38 dataplate process object.", configuration_,
                        calibration));
                break;
            case kTypeWend45:
                // SaveAndRestore and DataPlate are tested separately, so a Wend45 calibration can
                // get both processes, one or none.
                if (enabled(AdjustProcessType::SaveAndRestore))
                    calibration->AddAdjustmentProcess(makeProcess<CMandatorySaveRestoreProcess>(
                        "Failed to create the mandatory save restore adjustment process object.",
                        configuration_));
                if (dataPlate)
                    calibration->AddAdjustmentProcess(makeProcess<CWend45DataplateProcess>(
                        "Failed to create the enabled mandatory save restore adjustment process "
                        "object.",
                        configuration_));
                break;
            case kTypeWend20:
            case kTypePavrik:
            case kTypeTervin:
            case kTypeSollam:
                // Same dataplate class as for Wend38, but without the test on the mode.
                if (dataPlate)
                    calibration->AddAdjustmentProcess(makeProcess<CWend38DataplateProcess>(
                        "Failed to create Wend20 dataplate process object.", configuration_,
                        calibration));
                break;
            // Both CreateCalibration forms have been through makeCalibration by now, which refuses
            // other types. A new type therefore needs an entry in both switches, or it ends here
            // after the common processes have been added.
            default:
                kernel::raiseError(E_POINTER, IID_IQzYorl,
                                   "YORL is not configured to create the corresponding adjustment "
                                   "process objects.");
        }
        return HRESULT(S_OK);
    });
}

}  // namespace transfer
