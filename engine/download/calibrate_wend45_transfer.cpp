// CCalibrateWend45: the transfer service's part of the calibration — its components, the
// message sink's advise around the download, the download itself — and the VRAK tokens kept
// through the module's data server (see calibrate_wend45.h).
#include <string>

#include "calibrate_ecm_texts.h"
#include "calibrate_wend45.h"
#include "com/activation.h"
#include "com/bstr.h"
#include "com/com_error.h"
#include "com/connection_point.h"
#include "communicator.h"
#include "data_plate.h"
#include "download/tvl_api.h"
#include "download/xml_config_settings.h"
#include "kernel/msg_manager.h"
#include "transfer/yorl.h"
#include "wend45_message_sink.h"

namespace download {
namespace {

constexpr int32_t kComponentsFailed = 46;
constexpr int32_t kTransferFailed = 55;

// Finds the manager's connection point for its receiver events. Advise and unadvise both come
// through here, so the cookie is given back to the same kind of point that issued it. Failures are
// thrown as ComError, which both callers turn into an HRESULT.
com::Ptr<IConnectionPoint> receiverPoint(IQzMsgManager* manager) {
    com::Ptr<IConnectionPoint> point;
    auto container = com::Ptr<IQzMsgManager>(manager).as<IConnectionPointContainer>();
    if (!container) com::check(E_NOINTERFACE);
    com::check(container->FindConnectionPoint(iidOf<_IQzMsgReceiverEvent>(), point.put()));
    return point;
}

}  // namespace

// Creates the transfer service first and the message manager second, and stops at the first that
// fails. Exceptions are logged and give the same code, so Run only has to test for nonzero.
int32_t CCalibrateWend45::CreateComponents() {
    const char* prefix = "CCalibrateWend45::CreateComponents(): ";
    try {
        if (FAILED(com::createInstance("Halvard.QzYorl", transferService_))) {
            Log(1, kComponentsFailed, std::string(prefix) + "Failed to create Halvard.QzYorl.");
            return kComponentsFailed;
        }
        if (FAILED(com::createInstance("Halvard.MsgManager", messageManager_))) {
            Log(1, kComponentsFailed,
                std::string(prefix) + "Failed to create Halvard.MsgManager.");
            return kComponentsFailed;
        }
        return 0;
    } catch (const com::ComError& error) {
        Log(1, kComponentsFailed, std::string(prefix) + " failed with error: " +
                                      error.description().ansi() + ".");
    } catch (...) {
        Log(1, kComponentsFailed, std::string(prefix) + " failed with unknow exception.");
    }
    return kComponentsFailed;
}

// Connects the sink so that the manager's messages reach it. The cookie written here is what
// StopYorlMessaging needs to disconnect it.
HRESULT CCalibrateWend45::StartYorlMessaging() {
    if (!messageManager_) return E_FAIL;
    try {
        return receiverPoint(messageManager_.get())->Advise(sink_->controllingUnknown(), &cookie_);
    } catch (const com::ComError& error) {
        Log(1, error.hr(), "CCalibrateWend45::StartYorlMessaging: ", "failed with error - ",
            error.description().ansi(), ".");
        return error.hr();
    }
}

HRESULT CCalibrateWend45::StopYorlMessaging() {
    if (!messageManager_) return E_FAIL;
    HRESULT hr = E_FAIL;
    try {
        hr = receiverPoint(messageManager_.get())->Unadvise(cookie_);
    } catch (const com::ComError& error) {
        hr = error.hr();
    }
    // Reset even when the unadvise failed, so that an old cookie is not used again.
    cookie_ = kNoAdviseCookie;
    return hr;
}

// Builds the job, then runs the download between advising and unadvising the sink. The result
// depends on the download, not on the messaging.
int32_t CCalibrateWend45::LoadCore() {
    int32_t result = 0;
    const char* prefix = "CCalibrateWend45::LoadCore(): ";
    try {
        com::Ptr<IQzAmbrel> source = communicator_->GetSourceServer();
        com::Ptr<IQzAmbrel> destination = communicator_->GetDestinationServer();
        const std::u16string loading = ResourceText(kTextLoadingCalibration);
        ReportProgress(loading, 50);
        // Built before the sink is advised, so an exception from the builder leaves no advise
        // behind.
        const std::string job = xmlBuilder_->GetYorlConfig();
        ReportProgress(loading, 55);
        // The result is not checked: without the sink the download still runs, only without its
        // messages.
        StartYorlMessaging();
        // This inner block catches everything, so that the three steps after it also run when the
        // download fails or throws.
        try {
            // A missing service is raised as an error and so ends up as a failed transfer in the
            // handler below.
            if (!transferService_) com::check(E_POINTER);
            HRESULT hr = transferService_->ExecuteDownload(source.get(), destination.get(),
                                                           com::Bstr(job));
            if (FAILED(hr)) result = kTransferFailed;
        } catch (...) {
            result = kTransferFailed;
        }
        // Clears the thread's COM error object, so that details left by the download are not taken
        // for those of a later call.
        SetErrorInfo(0, nullptr);
        StopYorlMessaging();
        // The module's session is ended after a failed download as well as after a good one.
        communicator_->EndDestinationSession();
    } catch (const com::ComError& error) {
        Log(1, kTransferFailed, std::string(prefix) + " failed with error - " +
                                    error.description().ansi() + ".");
    } catch (...) {
        Log(1, kTransferFailed, std::string(prefix) + " failed with unknown exception.");
    }
    return result;
}

// Gives an empty pointer when the communicator has no library module. attach takes over the
// reference it is handed, without adding another.
com::Ptr<IQzAmbrel> CCalibrateWend45::ModuleDataServer() {
    com::Ptr<IQzAmbrel> server;
    if (TvlApi::Module* module = communicator_->GetTvlModule())
        server.attach(
            static_cast<IQzAmbrel*>(currentTvlApi().getDataSource(module, iidOf<IQzAmbrel>())));
    return server;
}

// The server is fetched anew here and again for the restore, because the library session is closed
// and reopened between the two.
void CCalibrateWend45::SaveVRAKTokens() {
    moduleDataServer_ = ModuleDataServer();
    vrakTokens_.Save(moduleDataServer_.get());
}

// Tokens that could not be put back are added to the data plate's list of unrestored items instead
// of failing the calibration.
void CCalibrateWend45::RestoreVRAKTokens() {
    moduleDataServer_ = ModuleDataServer();
    vrakTokens_.Restore(moduleDataServer_.get());
    dataPlate_->AppendUnrestored(vrakTokens_.Unrestored());
}

}  // namespace download
