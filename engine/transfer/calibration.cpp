// CCalibration: construction, the download template, the phases of the adjustment processes
// and the cancel fan-out; see transfer/calibration.h. Module finding and the number readers are
// in calibration_module.cpp, the tool context in calibration_tool_context.cpp.
#include "transfer/calibration.h"

#include <unistd.h>

#include "com/activation.h"
#include "com/com_error.h"
#include "com/variant.h"
#include "kernel/error_report.h"
#include "kernel/msg_constants.h"
#include "kernel/msg_params.h"
#include "transfer/adjustment_process.h"
#include "transfer/configuration_setting.h"
#include "transfer/download.h"
#include "transfer/header_record_generation.h"
#include "transfer/upload.h"
#include "transfer/yorl_helper.h"
#include "transfer/yorl_ids.h"
#include "transfer/yorl_messages.h"

namespace transfer {
namespace {

// The destination server's description, put back when a download does not complete.
class DestinationSnapshot {
  public:
    // Reads both properties before the download changes anything. A null destination or a failed
    // read raises here, so a snapshot that exists has both values to put back.
    explicit DestinationSnapshot(IQzAmbrel* destination) : destination_(destination) {
        if (!destination_) kernel::raiseError(E_POINTER, IID_IQzYorl, "Invalid pointer");
        com::check(destination_->get_Configuration(configuration_.out()), destination_.get(),
                   iidOf<IQzAmbrel>());
        com::check(destination_->get_SymbolicTree(tree_.put()), destination_.get(),
                   iidOf<IQzAmbrel>());
    }
    // Restoring must not hide the failure that made it necessary: its own failures are dropped.
    void restore() noexcept {
        destination_->put_Configuration(configuration_.get());
        destination_->put_SymbolicTree(tree_.get());
        // The two puts may leave a COM error object on this thread; clearing it keeps a later
        // reader from taking it for the cause of the download's failure.
        SetErrorInfo(0, nullptr);
    }

  private:
    com::Ptr<IQzAmbrel> destination_;
    com::Bstr configuration_;
    com::Ptr<IQzSymbolicTree> tree_;
};

}  // namespace

CCalibration::CCalibration() = default;

// The configuration may be null; PostCalibrationProcess then treats both audit trail settings as
// off.
CCalibration::CCalibration(CConfigurationSetting* configuration) : configuration_(configuration) {
    kernel::guardRoutine("CCalibration::CCalibration", [&] {
        logger_ = com::create<IQzLog>("Halvard.Logger");
        messageFactory_ = com::create<IQzMsgFactory>("Halvard.MsgManager");
    });
}

CCalibration::~CCalibration() {
    // The upload object, the block transfer object, then the header-record generator.
    {
        // Cancel uses these helpers under the same lock, so they cannot be destroyed in the middle
        // of its calls.
        std::lock_guard hold(helpersLock_);
        upload_.reset();
        download_.reset();
        headerRecordGenerator_.reset();
    }
    // uploadInto gives the upload a raw pointer to the source server, so the servers are released
    // only after the helpers are gone.
    destination_ = nullptr;
    source_ = nullptr;
    processes_.clear();
}

// A null pointer raises before the assignment, so the server set earlier stays in place.
void CCalibration::SetSource(IQzAmbrel* source) {
    if (!source)
        kernel::raiseError(E_POINTER, IID_IQzYorl, "Invalid source cal data server pointer");
    source_ = source;
}

void CCalibration::SetDestination(IQzAmbrel* destination) {
    if (!destination)
        kernel::raiseError(E_POINTER, IID_IQzYorl, "Invalid destination cal data server pointer");
    destination_ = destination;
}

// A null process is dropped, which lets the loops over processes_ dereference each entry untested.
// The order of adding is the order in which the phases run them. Add them before the download
// starts, because Cancel walks this list and no lock is taken here.
void CCalibration::AddAdjustmentProcess(std::unique_ptr<CAdjustmentProcess> process) {
    if (process) processes_.push_back(std::move(process));
}

// Installs the new download object where Cancel can reach it. The returned pointer stays owned by
// this object and is good until the next replacement or the destructor.
CDownload* CCalibration::replaceDownload(std::unique_ptr<CDownload> download) {
    // Declared before the lock so that it is destroyed after the lock is released: the old
    // object's destructor does not run under helpersLock_.
    std::unique_ptr<CDownload> old;
    std::lock_guard hold(helpersLock_);
    old = std::exchange(download_, std::move(download));
    return download_.get();
}

// Both helpers change under one lock, so Cancel cannot meet a new upload paired with an old
// generator. As in replaceDownload, the old objects are declared first and die after the lock is
// released.
void CCalibration::replaceUpload(std::unique_ptr<CUpload> upload,
                                 std::unique_ptr<CHeaderRecordGenerationProcess> generator) {
    std::unique_ptr<CUpload> oldUpload;
    std::unique_ptr<CHeaderRecordGenerationProcess> oldGenerator;
    std::lock_guard hold(helpersLock_);
    oldUpload = std::exchange(upload_, std::move(upload));
    oldGenerator = std::exchange(headerRecordGenerator_, std::move(generator));
}

void CCalibration::logProgress(std::u16string_view text, int32_t line) const {
    if (!logger_) return;
    logger_->LogMessage(com::Bstr(text), QzLowLevel, QzLogECMProgramming, com::Bstr("Calibration"),
                        line, int32_t(gettid()));
}

void CCalibration::logWarning(std::u16string_view text, int32_t line) const {
    if (!logger_) return;
    logger_->LogMessage(com::Bstr(text), QzHighLevel, QzLogECMProgramming | QzLogWarning,
                        com::Bstr("Calibration"), line, int32_t(gettid()));
}

// Copies the source's configuration and symbolic tree to the destination. These are the two
// properties DestinationSnapshot saves, so its restore() can undo both puts. Both servers must
// have been set, since neither pointer is tested here.
void CCalibration::takeSourceDescription() {
    com::Bstr configuration;
    com::check(source_->get_Configuration(configuration.out()), source_.get(), iidOf<IQzAmbrel>());
    com::check(destination_->put_Configuration(configuration.get()), destination_.get(),
               iidOf<IQzAmbrel>());
    com::Ptr<IQzSymbolicTree> tree;
    com::check(source_->get_SymbolicTree(tree.put()), source_.get(), iidOf<IQzAmbrel>());
    com::check(destination_->put_SymbolicTree(tree.get()), destination_.get(), iidOf<IQzAmbrel>());
}

// Sets up the upload completely, registers it and only then runs it. Upload() runs without
// helpersLock_, so Cancel can take the lock and stop it midway.
HRESULT CCalibration::uploadInto(std::string_view calFilePath, CBlockDataStructure& layout,
                                 std::unique_ptr<CHeaderRecordGenerationProcess> generator,
                                 int32_t blockSize) {
    auto upload = std::make_unique<CUpload>();
    upload->SetMsgGroup(group_);
    upload->SetDestinationCalFile(calFilePath);
    // The raw pointers must be taken before the moves, which leave both unique_ptrs empty; after
    // replaceUpload the members own the objects.
    CHeaderRecordGenerationProcess* header = generator.get();
    CUpload* running = upload.get();
    replaceUpload(std::move(upload), std::move(generator));
    return running->Upload(&layout, source_.get(), header, blockSize);
}

// Returns normally for a location other than boot loader or unknown, which lets the upload go on.
// The boot loader case also sends a diagnostic message before it raises; the unknown case only
// raises.
void CCalibration::refuseUploadFrom(int32_t runLocation, std::u16string_view fileName,
                                    int32_t line) {
    if (runLocation == kRunLocationBootLoader) {
        constexpr std::u16string_view text =
            u"Calibration upload cannot proceed because ECM is running from boot loader.";
        SendDiagnosticMsg(messageFactory_.get(), MSG_DIAG_ECM_ROM_BOOT, group_, MSG_ORIG_YORL,
                          MSGREQ_INFORMATION, text, u"ExecuteUpload()", MSGSEV_ERROR, nullptr,
                          fileName, line);
        kernel::raiseError(E_FAIL, IID_IQzYorl, "%s", com::Bstr(text).ansi().c_str());
    }
    if (runLocation == kRunLocationUnknown)
        kernel::raiseError(E_FAIL, IID_IQzYorl,
                           "Calibration upload cannot proceed because ECM run location is "
                           "unknown.");
}

// Sends an informational message and does not raise, so the caller carries on after it.
void CCalibration::postCannotDetect(std::u16string_view text, int32_t line) {
    SendDiagnosticMsg(messageFactory_.get(), MSG_DIAG_XFER_CANNOT_DM, group_, MSG_ORIG_YORL,
                      MSGREQ_INFORMATION, text, u"XferProcess()", MSGSEV_INFORMATIONAL, nullptr,
                      u"Calibration", line);
}

HRESULT CCalibration::ExecuteUpload(std::string_view) {
    return S_OK;
}

// Reports success without writing the out parameter, so a caller has to initialise its variable
// first.
HRESULT CCalibration::GetRunLocation(int32_t*) {
    return S_OK;
}

// Moves no data here; the S_OK lets ExecuteDownload continue with the post phase.
HRESULT CCalibration::XferProcess() {
    return S_OK;
}

// Runs the pre phase, the transfer and the post phase, each only if nothing was cancelled and the
// step before succeeded. A cancelled download returns the last step's result, which may be S_OK,
// so the result alone does not prove completion.
HRESULT CCalibration::ExecuteDownload() {
    // Stored before any work so that a Cancel from another thread takes the download branch.
    processKind_.store(kProcessKindDownload);
    // Taken ahead of the pre phase, which is handed the destination and may change it. A failure
    // here is outside the try, as there is nothing to put back yet.
    DestinationSnapshot saved(destination_.get());
    HRESULT hr = S_OK;
    try {
        if (!cancelled()) hr = PreCalibrationProcess(calibrationMode_);
        if (!cancelled() && SUCCEEDED(hr)) hr = XferProcess();
        if (!cancelled() && SUCCEEDED(hr)) hr = PostCalibrationProcess(calibrationMode_);
    } catch (...) {
        saved.restore();
        throw;
    }
    // Cancelling counts even when the last step succeeded: with S_OK and the flag set, the old
    // description is still put back.
    if (cancelled() || FAILED(hr)) saved.restore();
    return hr;
}

// Each process gets the mode and message group before its PreProcess runs. The first failure ends
// the loop and is returned; a cancel between two processes ends it with the last success.
HRESULT CCalibration::PreCalibrationProcess(int32_t mode) {
    return kernel::guardRoutine("CCalibration::PreCalibrationProcess", [&] {
        HRESULT hr = S_OK;
        for (const auto& process : processes_) {
            if (cancelled()) break;
            process->SetCalibrationMode(mode);
            process->SetMsgGroup(group_);
            hr = process->PreProcess(source_, destination_);
            if (FAILED(hr)) break;
        }
        return hr;
    });
}

// First clears the audit trail if that is enabled, then runs PostProcess on the processes in order
// until one fails. The mode argument is not used.
HRESULT CCalibration::PostCalibrationProcess(int32_t) {
    return kernel::guardRoutine("CCalibration::PostCalibrationProcess", [&] {
        const bool clearTrail = configuration_ && configuration_->GetAdjustmentProcessEnabled(
                                                      AdjustProcessType::ClearAuditTrail);
        const bool writeTrail = configuration_ && configuration_->GetAdjustmentProcessEnabled(
                                                      AdjustProcessType::AuditTrail);
        auto isAuditTrail = [](const CAdjustmentProcess& process) {
            return process.GetProcessType() == int32_t(AdjustProcessType::AuditTrail);
        };
        if (!cancelled() && clearTrail) {
            AuditTrailClearing* clearing = nullptr;
            for (const auto& process : processes_)
                if (isAuditTrail(*process)) {
                    // The cast gives null when the audit trail process cannot clear; that raises
                    // the same error as having no such process.
                    clearing = dynamic_cast<AuditTrailClearing*>(process.get());
                    break;
                }
            if (!clearing)
                kernel::raiseError(
                    E_FAIL, IID_IQzYorl,
                    "The CAuditTrailProcess is not created to clear the audit trail.");
            try {
                clearing->ClearAuditTrail(destination_);
            } catch (const com::ComError& error) {
                // The cause is sent to the user as a message first and then raised again as E_FAIL
                // with the same text. Exceptions other than ComError pass through without a
                // message.
                const com::Bstr description = error.description();
                const std::u16string text =
                    u"Failed to clear the Audit Trail with the process error message: " +
                    std::u16string(description.view());
                auto parameters = com::create<IQzMsgParams>("Halvard.MsgParams");
                com::check(parameters->AddParameter(com::Bstr("errorinfo"),
                                                    com::Variant(description.view()).get()));
                SendDiagnosticMsg(messageFactory_.get(), MSG_DIAG_FAILED_RESET_AT, group_,
                                  MSG_ORIG_YORL, MSGREQ_INFORMATION, text, u"ClearAuditTrail",
                                  MSGSEV_ERROR, parameters.get(), u"Calibration", __LINE__);
                kernel::raiseError(E_FAIL, IID_IQzYorl, "%s", com::Bstr(text).ansi().c_str());
            }
        }
        HRESULT hr = S_OK;
        // A cancel during the clearing ends the phase with S_OK before any PostProcess is called.
        if (cancelled()) return hr;
        for (const auto& process : processes_) {
            // Clearing and writing are separate settings: with only clearing enabled, the trail is
            // cleared above but its PostProcess is skipped.
            if (!writeTrail && isAuditTrail(*process)) continue;
            hr = process->PostProcess(source_, destination_);
            if (FAILED(hr)) break;
        }
        return hr;
    });
}

HRESULT CCalibration::Cancel() {
    return kernel::guardRoutine("CCalibration::Cancel", [&] {
        // Set before the lock is taken, so steps that poll cancelled() see it even while this call
        // waits for helpersLock_.
        cancelled_.store(true);
        const int32_t kind = processKind_.load();
        // Held over the calls below so that no helper is replaced or destroyed while it is being
        // cancelled.
        std::lock_guard hold(helpersLock_);
        if (kind == kProcessKindDownload) {
            // The download object may not exist yet; the processes are cancelled either way.
            if (download_) download_->Cancel();
            for (const auto& process : processes_) process->Cancel();
        } else if (kind == kProcessKindUpload && upload_) {
            upload_->Cancel();
            if (headerRecordGenerator_) headerRecordGenerator_->Cancel();
        }
        return S_OK;
    });
}

}  // namespace transfer
