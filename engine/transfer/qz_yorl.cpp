// CQzYorl: the four methods of the transfer service, its initialisation and the checks of the
// data servers; see qz_yorl.h.
#include "qz_yorl.h"

#include <unistd.h>

#include <new>
#include <string>
#include <utility>

#include "com/activation.h"
#include "com/bstr.h"
#include "com/com_error.h"
#include "com/variant.h"
#include "device/wnx_device.h"
#include "kernel/error_report.h"
#include "kernel/msg_constants.h"
#include "kernel/msg_params.h"
#include "transfer/calibration.h"
#include "transfer/calibration_factory.h"
#include "transfer/configuration_setting.h"
#include "trace_record.h"
#include "transfer/transfer_utilities.h"
#include "transfer/yorl_helper.h"
#include "transfer/yorl_ids.h"
#include "win/debug_output.h"

namespace transfer {
namespace {

// Runs calibration transfers for COM clients. An Execute call checks its arguments and servers,
// turns the job text into a configuration and a calibration object, and lets that object do the
// transfer. Failures below are raised as exceptions and become HRESULTs in the guard around the
// method body. The calibration object stays after the call, so that Cancel on another thread can
// reach it; one lock covers both its replacement and the cancel.
constexpr const char* kSourceFile = "QzYorl";

// The WendVersion words an upload accepts (compared ignoring case).
constexpr std::u16string_view kUploadScenarios[] = {u"BOOT",
                                                    u"BOOT_TO_WEND20",
                                                    u"BOOT_TO_WEND38",
                                                    u"BOOT_TO_WEND45",
                                                    u"WEND20_TO_WEND38",
                                                    u"WEND38_TO_WEND38",
                                                    u"WEND38_TO_WEND45",
                                                    u"WEND45_TO_WEND38",
                                                    u"WEND45_TO_WEND45",
                                                    u"INITIAL",
                                                    u"INITIAL_TO_WEND20",
                                                    u"INITIAL_TO_WEND38",
                                                    u"INITIAL_TO_WEND45"};

// The word must equal a listed scenario as a whole: "boot_to_wend38" passes, while
// "WEND20_TO_WEND45" is refused because that pair is not in the list. An empty word matches
// nothing.
bool isUploadScenario(std::u16string_view word) {
    for (std::u16string_view scenario : kUploadScenarios)
        if (SameIgnoringCase(word, scenario)) return true;
    return false;
}

// The text goes through "%s" instead of serving as the format, so a percent sign in it is kept as
// it stands.
[[noreturn]] void raiseYorl(HRESULT hr, const char* text) {
    kernel::raiseError(hr, IID_IQzYorl, "%s", text);
}

}  // namespace

CQzYorl::CQzYorl() = default;

CQzYorl::~CQzYorl() = default;

// Each object is created only if the ones before it succeeded. The first failing HRESULT is
// returned, and the later pointers then stay empty.
HRESULT CQzYorl::finalConstruct() {
    HRESULT hr = com::createInstance("Halvard.Logger", logger_);
    if (SUCCEEDED(hr)) hr = com::createInstance("Halvard.MsgManager", messageFactory_);
    if (SUCCEEDED(hr)) hr = com::createInstance("Halvard.Metadata", metadata_);
    return hr;
}

// The calibration goes first because it was built with a bare pointer to the configuration;
// freeing the configuration first would leave that pointer dangling while the calibration is
// destroyed.
void CQzYorl::finalRelease() {
    replaceCalibration(nullptr);
    configuration_.reset();
}

// Common frame of the client calls: it traces the signature, then runs the body inside the guard,
// which turns an error raised below into the returned HRESULT. Bodies may therefore raise freely,
// while code placed outside the body has no such cover.
template <class Body>
HRESULT CQzYorl::method(const kernel::CatchSite& site, const char* signature, Body&& body) {
    TraceRecord(logger_.get(), signature, kSourceFile, site.line());
    return kernel::guardMethod(site, CLSID_QzYorl, std::forward<Body>(body));
}

// The group is read anew for each message, so a put_Group during a transfer already applies to the
// next message sent from here.
void CQzYorl::progress(int32_t identifier, std::u16string_view text,
                       MsgProgressTypeEnum type) const {
    SendProgressMsg(messageFactory_.get(), identifier, group_.load(), MSG_ORIG_YORL, text, type,
                    nullptr);
}

// Without a logger the text is dropped, so callers need no test of their own.
void CQzYorl::log(std::u16string_view text, int32_t line) const {
    if (logger_)
        logger_->LogMessage(com::Bstr(text), QzLowLevel, QzLogECMProgramming,
                            com::Bstr(kSourceFile), line, int32_t(gettid()));
}

// Cancel holds the same lock while it uses the object, so the object cannot be destroyed under it.
// A null argument just drops the current calibration.
void CQzYorl::replaceCalibration(std::unique_ptr<CCalibration> calibration) {
    std::unique_ptr<CCalibration> old;
    {
        std::lock_guard hold(calibrationLock_);
        old = std::exchange(calibration_, std::move(calibration));
    }
    // The old object (with its processes) goes outside the lock.
}

// Only com::ComError is caught here. An exception of another type goes straight to the guard in
// method(), even after a cancel.
template <class Step>
HRESULT CQzYorl::transfer(const CCalibration& calibration, Step&& step) {
    HRESULT hr = S_OK;
    try {
        hr = step();
    } catch (const com::ComError& error) {
        // What fails once a cancel has stopped the transfer half-way follows from the cancel.
        if (!calibration.WasCancelled()) throw;
        log(u"Failure after the transfer was canceled: " +
                std::u16string(error.description().view()),
            __LINE__);
    }
    // Tested after a success too: a step that returned S_OK although a cancel came in still ends
    // as E_ABORT. After a swallowed error hr is S_OK, so this raise is what tells the caller of
    // the failure.
    if (calibration.WasCancelled()) raiseYorl(E_ABORT, "The calibration transfer was canceled.");
    return hr;
}

// Both servers are checked before the job is read, because the factory is given them to build the
// calibration. The null test comes after the opening progress message, so a client sees the start
// even of a call that is turned down.
HRESULT CQzYorl::ExecuteDownload(IQzAmbrel* pAmbrelSource, IQzAmbrel* pAmbrelDestination,
                                 BSTR xmlConfiguration) {
    return method("CQzYorl::ExecuteDownload", "STDMETHODIMP CQzYorl::ExecuteDownload()", [&] {
        win::outputDebugString("Starting calibration download ...\n");
        progress(MSG_PROG_START_CALDL, u"Starting calibration download ...", MSGPROG_MAJOR);
        if (!pAmbrelSource || !pAmbrelDestination) raiseYorl(E_INVALIDARG, "Invalid argument.");
        CheckCalDataImage(pAmbrelSource);
        CheckCalDataDevice(pAmbrelDestination);
        YorlInternalInitialization(xmlConfiguration, Kind::Download, pAmbrelSource,
                                   pAmbrelDestination);
        YorlInitializeCheck();
        // Taken without the lock: the pointer is replaced on the thread that runs Execute, and
        // Cancel merely reads it. This relies on one Execute call at a time per object.
        CCalibration& calibration = *calibration_;
        calibration.SetSource(pAmbrelSource);
        calibration.SetDestination(pAmbrelDestination);
        // The calibration is handed the group as it is now; a later put_Group is not passed on to
        // it from here.
        calibration.SetMsgGroup(group_.load());
        const HRESULT hr = transfer(calibration, [&] { return calibration.ExecuteDownload(); });
        if (SUCCEEDED(hr)) {
            constexpr std::u16string_view kDone =
                u"Successfully transfer the calibration to the module.";
            win::outputDebugString("Successfully transfer the calibration to the module.\n");
            progress(MSG_PROG_END_CALDL, kDone, MSGPROG_MAJOR);
            log(u"Successfully transfer the calibration to the module..", __LINE__);
        }
        return hr;
    });
}

// Unlike in a download, the calibration is made from the type in the job, so the factory needs no
// server, and the module's server is checked only once the job has been accepted.
HRESULT CQzYorl::ExecuteUpload(IQzAmbrel* pAmbrelSource, BSTR calFilePath, BSTR xmlString) {
    return method("CQzYorl::ExecuteUpload", "STDMETHODIMP CQzYorl::ExecuteUpload()", [&] {
        progress(MSG_PROG_START_CALUL, u"Starting calibration upload...", MSGPROG_MAJOR);
        // SysStringLen gives 0 for a null BSTR as well, so a missing path and an empty one are
        // refused alike.
        if (!pAmbrelSource || SysStringLen(calFilePath) == 0)
            raiseYorl(E_INVALIDARG, "Invalid argument.");
        YorlInternalInitialization(xmlString, Kind::Upload, nullptr, nullptr);
        YorlInitializeCheck();
        // In an upload the source server is the module's.
        CheckCalDataDevice(pAmbrelSource);
        CCalibration& calibration = *calibration_;
        calibration.SetSource(pAmbrelSource);
        calibration.SetMsgGroup(group_.load());
        const HRESULT hr = transfer(
            calibration, [&] { return calibration.ExecuteUpload(com::bstrToAnsi(calFilePath)); });
        if (SUCCEEDED(hr)) {
            constexpr std::u16string_view kDone =
                u"Successfully transfer the calibration from the module to the file.";
            progress(MSG_PROG_END_CALUL, kDone, MSGPROG_MAJOR);
            log(kDone, __LINE__);
        }
        return hr;
    });
}

HRESULT CQzYorl::IsProductSupported(BSTR ProductID, VARIANT* bSupported) {
    return method("CQzYorl::IsProductSupported",
                  "STDMETHODIMP CQzYorl::IsProductSupported(YorlProductSupportedEnum "
                  "YorlProductID, VARIANT *bSupported)",
                  [&] {
                      if (!bSupported) raiseYorl(E_INVALIDARG, "Invalid pointer.");
                      // A local object made without a job, so the question can be asked before any
                      // transfer and leaves configuration_ alone.
                      const CConfigurationSetting products;
                      com::Variant supported(products.IsProductSupported(com::bstrView(ProductID)));
                      // VariantCopy clears its target before copying, so the caller must pass an
                      // initialised VARIANT.
                      return VariantCopy(bSupported, supported.ptr());
                  });
}

HRESULT CQzYorl::Cancel() {
    return method("CQzYorl::Cancel", "STDMETHODIMP CQzYorl::Cancel()", [&] {
        HRESULT hr = S_OK;
        {
            // Held across the call so that the transferring thread cannot replace and destroy the
            // object meanwhile. It is released before the progress message, so a client that
            // reacts by calling back does not meet a held lock.
            std::lock_guard hold(calibrationLock_);
            if (!initialised_.load() || !calibration_) return hr;
            hr = calibration_->Cancel();
        }
        progress(MSG_PROG_CANCEL, u"Successfully canceled.", MSGPROG_MAJOR);
        return hr;
    });
}

HRESULT CQzYorl::get_Group(int32_t* group) {
    return kernel::guardMethod("CQzYorl::get_Group", CLSID_QzYorl, [&] {
        if (!group) kernel::raiseError(E_POINTER, iidOf<IQzAssignMsgGroup>(), "Invalid pointer.");
        *group = group_.load();
        return HRESULT(S_OK);
    });
}

HRESULT CQzYorl::put_Group(int32_t group) {
    group_.store(group);
    return S_OK;
}

// Builds the configuration from the job, then the calibration that works with it. It either raises
// or ends with a calibration in place and the flag set, so the Execute methods can use
// calibration_ without a null test.
void CQzYorl::YorlInternalInitialization(BSTR job, Kind kind, IQzAmbrel* source,
                                         IQzAmbrel* destination) {
    log(u"CQzYorl::YorlInternalInitialization(...)", __LINE__);
    configuration_.reset();
    try {
        configuration_ = std::make_unique<CConfigurationSetting>(com::bstrView(job));
    } catch (const std::bad_alloc&) {
        raiseYorl(E_FAIL, "Can not create configuration setting object");
    }
    CCalibrationFactory factory;
    factory.SetMsgGroup(group_.load());
    std::unique_ptr<CCalibration> made;
    try {
        if (kind == Kind::Download) {
            factory.CreateCalibration(source, destination, configuration_.get(), made);
        } else {
            // Judged before the factory runs, so a refused word passes through the catch below
            // with made still empty, and the previous calibration stays.
            if (!isUploadScenario(configuration_->GetWendVersion().view()))
                raiseYorl(E_FAIL,
                          "WendVersion specified in configuration is not valid for upload.");
            int32_t type = kTypeUnknown;
            configuration_->GetCalibrationType(&type);
            factory.CreateCalibration(type, configuration_.get(), made);
        }
    } catch (...) {
        // The object the factory got as far as making stays for a later Cancel.
        if (made) replaceCalibration(std::move(made));
        throw;
    }
    // Covers a factory that returns normally but without an object.
    if (!made) raiseYorl(E_FAIL, "Can not create calibration implementation object");
    replaceCalibration(std::move(made));
    // Set after the object is in place, so a Cancel that sees the flag for the first time also
    // finds a calibration. Nothing in this class sets it back.
    initialised_.store(true);
}

void CQzYorl::YorlInitializeCheck() {
    progress(MSG_PROG_CHECK_CONFSET, u"Checking the configuration settings....", MSGPROG_MINOR);
    log(u"YorlInitializeCheck", __LINE__);
    if (initialised_.load()) return;
    SendDiagnosticMsg(
        messageFactory_.get(), MSG_DIAG_NOT_CONFIG, group_.load(), MSG_ORIG_YORL,
        MSGREQ_INFORMATION,
        u"YORL is not correctly configured, verification of configuration settings failed.",
        u"CQzYorl::YorlInitializeCheck()", MSGSEV_ERROR, nullptr, u"QzYorl", __LINE__);
    raiseYorl(E_FAIL, "YORL is not correctly configured.");
}

// Reports a refused server twice: as a diagnostic message that carries the reason as a parameter,
// and as E_FAIL for the caller. The message has to go first, since the raise leaves the function.
// If the parameters cannot be built, that error is raised instead and no message is sent.
void CQzYorl::refuseInput(std::u16string_view reason, std::u16string_view text,
                          const char* function, const char* raised, int32_t line) {
    auto parameters = com::create<IQzMsgParams>("Halvard.MsgParams");
    com::check(parameters->AddParameter(com::Bstr("invalidInput"), com::Variant(reason).get()),
               parameters.get(), iidOf<IQzMsgParams>());
    SendDiagnosticMsg(messageFactory_.get(), MSG_DIAG_INV_INPUTPARAMETER, group_.load(),
                      MSG_ORIG_YORL, MSGREQ_INFORMATION, text, com::Bstr(function).view(),
                      MSGSEV_ERROR, parameters.get(), u"QzYorl", line);
    raiseYorl(E_FAIL, raised);
}

// Only the presence of an image is tested here, not its content.
void CQzYorl::CheckCalDataImage(IQzAmbrel* server) {
    log(u"Checking the CalBinImage Ambrel", __LINE__);
    progress(MSG_PROG_CHECK_CALCDS, u"Checking the image cal data server ...", MSGPROG_MINOR);
    if (!GetBinImage(server))
        refuseInput(u"NULL Binary Image Pointer", u"Invalid input argument:Image pointer.",
                    "CQzYorl::CheckCalDataImage", "Invalid image pointer", __LINE__);
}

void CQzYorl::CheckCalDataDevice(IQzAmbrel* server) {
    log(u"Checking the Device Ambrel", __LINE__);
    progress(MSG_PROG_CHECK_DEVCDS, u"Checking device control cal data server ...", MSGPROG_MINOR);
    com::Ptr<IQzWnxDevice> device = GetDevice(server);
    if (!device)
        refuseInput(u"NULL Device Control Pointer", u"Invalid input argument.Brastle pointer",
                    "CQzYorl::CheckCalDataDevice", "Invalid device control pointer", __LINE__);
    // Starts with a value that is refused below, so a state left unset by the device does not pass
    // as open. The device is non-null here because refuseInput does not return.
    tagDeviceStateEnum state = BRASTLE_UNINITIALIZE;
    com::check(device->get_State(&state), device.get(), iidOf<IQzWnxDevice>());
    // Closed, processing and uninitialised devices are all refused.
    if (state != BRASTLE_OPEN)
        refuseInput(u"The Device Control is not Opened.", u"Invalid input argument",
                    "CQzYorl::CheckCalDataDevice", "Device is not open", __LINE__);
}

}  // namespace transfer
