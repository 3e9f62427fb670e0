// CWend45Calibration: the download and its four phases; see transfer/wend45_calibration.h. The
// run location, the Mfp switch to the boot loader and the upload are in wend45_boot_loader.cpp.
#include "transfer/wend45_calibration.h"

#include <algorithm>

#include "base/clock.h"
#include "caldata/operation_entity.h"
#include "com/activation.h"
#include "com/com_error.h"
#include "com/safearray.h"
#include "com/variant.h"
#include "image/harnix.h"
#include "kernel/error_report.h"
#include "kernel/msg_constants.h"
#include "mfp_request_creation.h"
#include "trace_record.h"
#include "transfer/block_layouts.h"
#include "transfer/configuration_setting.h"
#include "transfer/download.h"
#include "transfer/header_record_generation.h"
#include "transfer/upload.h"
#include "transfer/vocabulary.h"
#include "transfer/yorl_helper.h"
#include "transfer/yorl_ids.h"
#include "transfer/yorl_messages.h"

namespace transfer {
namespace {

namespace v = vocabulary;

// The fixed wait after a change-lock request and after its release.
constexpr int32_t kChangeLockWaitMs = 1000;

// Looks the name up from the root of the server. A failing lookup is raised, so callers need no
// result code.
com::Ptr<IQzCalEntity> wend45Entity(IQzAmbrel* server, std::string_view name) {
    com::Ptr<IQzCalEntity> entity;
    com::check(server->GetEntityByName(nullptr, com::Bstr(name), entity.put()), server,
               iidOf<IQzAmbrel>());
    return entity;
}

// Runs the module operation `name` of the server with `inputs` (empty, or an array of input
// entities); its response code is not looked at. A failure is raised.
HRESULT processWend45Operation(IQzAmbrel* server, std::string_view name,
                               const com::Variant& inputs = com::Variant()) {
    // The entity must offer the operation interface. The error names the operation asked for,
    // which tells the several callers apart.
    auto operation = wend45Entity(server, name).as<IQzCalOperationEntity>();
    if (!operation)
        kernel::raiseError(E_NOINTERFACE, IID_IQzYorl, "%s is no operation.",
                           std::string(name).c_str());
    com::Variant outputs;
    int32_t response = 0;
    return com::check(operation->Process(inputs.get(), outputs.out(), &response), operation.get(),
                      iidOf<IQzCalOperationEntity>());
}

// A one-element array of VARIANT holding the entity.
com::Variant singleEntityArray(IQzCalEntity* entity) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, 1);
    if (!array) kernel::raiseError(E_OUTOFMEMORY, IID_IQzYorl, "Out of memory.");
    // The entity travels as IDispatch, one of the interface types a VARIANT can carry.
    com::Variant element(com::Ptr<IQzCalEntity>(entity).as<IDispatch>().get());
    const int32_t index = 0;
    com::Variant out = com::Variant::fromArray(array);
    // SafeArrayPutElement copies the VARIANT and takes its own reference to the object, so the
    // local element can be released on return.
    com::check(SafeArrayPutElement(out.get().parray, &index, element.ptr()));
    return out;
}

}  // namespace

CWend45Calibration::~CWend45Calibration() {
    configuration_ = nullptr;
    replaceUpload(nullptr, nullptr);
}

void CWend45Calibration::sleepMs(int32_t ms) const {
    // A negative wait becomes none. Without the clamp, -1 would turn into 4294967295 ms, a sleep
    // of over 49 days.
    base::sleepMs(uint32_t(std::max(ms, 0)));
}

IQzWnxDevice* CWend45Calibration::moduleDevice() {
    // The device is looked up once and then kept, so the process kind matters only for the first
    // call. prepareTransfer sets device_ itself, and later calls in a download return that one.
    if (!device_)
        device_ = GetDevice(processKind_.load() == kProcessKindUpload ? source_.get()
                                                                      : destination_.get());
    return device_.get();
}

bool CWend45Calibration::GetModuleSerialNumber() {
    // The argument is true only in secured application mode; the part number read below makes the
    // same distinction.
    return readSerialNumber(calibrationMode_ == kModeSecuredApplication);
}

bool CWend45Calibration::GetModulePartNumber() {
    return readPartNumber(calibrationMode_ == kModeSecuredApplication);
}

// Runs the base class's download, then closes it on the module: changes are saved only after a
// success, while the change lock is released after a failure too.
HRESULT CWend45Calibration::ExecuteDownload() {
    return kernel::guardRoutine("CWend45Calibration::ExecuteDownload", [&] {
        TraceRecord(logger_.get(), "HRESULT CCalibration::ExecuteDownload()", "Wend45Calibration",
                    __LINE__);
        HRESULT hr = CCalibration::ExecuteDownload();
        if (!cancelled() && SUCCEEDED(hr)) {
            logProgress(u"YORL saving changes", __LINE__);
            // Comes before the release below, so that the changes are saved while the change lock
            // is still held.
            hr = processWend45Operation(destination_.get(), v::saveChanges);
        }
        if (!cancelled()) {
            logProgress(u"YORL releasing Change Lock after download...", __LINE__);
            // The lock is released after a failed run too, which stays failed.
            const HRESULT released =
                processWend45Operation(destination_.get(), v::releaseChangeLock);
            // Keeps the first failure: a failed download followed by a clean release still returns
            // the download's code, and the release counts only when all before it succeeded.
            if (SUCCEEDED(hr)) hr = released;
            sleepMs(kChangeLockWaitMs);
        }
        return hr;
    });
}

// Runs the four phases in order, looking for a cancel before each. They depend on one another:
// prepareTransfer sets the device, the download object and the session data that the later ones
// use.
HRESULT CWend45Calibration::XferProcess() {
    return kernel::guardRoutine("CWend45Calibration::XferProcess", [&] {
        logProgress(u"CWend45Calibration::XferProcess()", __LINE__);
        HRESULT hr = S_OK;
        if (!cancelled()) prepareTransfer();
        if (!cancelled()) hr = toBootLoader();
        if (!cancelled()) hr = transferBlocks();
        // Blocks that did not all arrive must not be followed by the closing operations.
        if (!cancelled() && SUCCEEDED(hr)) hr = backToApplication();
        // Lets go of the CDownload made in prepareTransfer. Only transferBlocks uses it, so
        // nothing after this point needs it.
        replaceDownload(nullptr);
        return hr;
    });
}

void CWend45Calibration::prepareTransfer() {
    // Has to exist before transferBlocks, which calls download_ directly.
    replaceDownload(std::make_unique<CDownload>())->SetGroup(group_);
    com::check(source_->put_DefaultCacheMode(readWrite), source_.get(), iidOf<IQzAmbrel>());
    com::check(destination_->put_DefaultCacheMode(dataVolatile), destination_.get(),
               iidOf<IQzAmbrel>());
    // Replaces any device held so far with the destination's, so that later module requests reach
    // the module being written.
    device_ = GetDevice(destination_.get());
    // Only the secured mode has a session at this stage. The pointer may be null, which
    // toBootLoader tests before disconnecting.
    if (calibrationMode_ == kModeSecuredApplication) vornSession_ = device_.as<IQzVornSession>();
    com::check(device_->get_DeviceConfiguration(deviceConfiguration_.out()), device_.get(),
               iidOf<IQzWnxDevice>());
    // The one test of configuration_ in the four phases: the later ones use it without asking, so
    // this phase must run first.
    if (!configuration_) kernel::raiseError(E_POINTER, IID_IQzYorl, "Invalid Configuration.");
    // Module detection is told the job's session parameters through the job's text.
    detectionSession_ = GetNodeXml(configuration_->GetConfigurationNode());
    // Kept, along with the session configuration, until backToApplication opens the secured
    // session with them.
    toolContext_ =
        GetToolContext(configuration_->GetConfigurationItem(v::sessionContextItem).get());
    sessionConfiguration_ =
        GetNodeXml(configuration_->GetConfigurationItem(v::sessionConfigurationItem).get());
    // The numbers are read now, while the module still runs as it was found; toBootLoader restarts
    // it afterwards.
    if (configuration_->GetNeedDetect()) {
        GetModulePartNumber();
        GetModuleSerialNumber();
    }
}

// Brings the module to its boot loader by one of two routes: the secured mode runs a module
// operation, the Mfp mode uses RombootByMfp. In other modes no command is sent, and only the
// search at the end may take place.
HRESULT CWend45Calibration::toBootLoader() {
    HRESULT hr = S_OK;
    if (calibrationMode_ == kModeSecuredApplication) {
        // The secured operations below are looked up on the destination, so its level is selected
        // before the first of them.
        com::check(destination_->put_Configuration(com::Bstr(v::wend45Level).get()),
                   destination_.get(), iidOf<IQzAmbrel>());
        logProgress(u"YORL requesting Change Lock before download ...", __LINE__);
        hr = processWend45Operation(destination_.get(), v::requestChangeLock);
        sleepMs(kChangeLockWaitMs);
        SendProgressMsg(messageFactory_.get(), MSG_PROG_RUNFROMBL, group_, MSG_ORIG_YORL,
                        u"Issuing run from boot loader command...", MSGPROG_MINOR, nullptr);
        com::Ptr<IQzCalEntity> location = wend45Entity(destination_.get(), v::runLocationValue);
        // prepareTransfer made dataVolatile the destination's default. This one entity is switched
        // to readWrite before its value is set, because it then serves as input to the operation.
        if (auto addressable = location.as<IQzCalAddressableEntity>())
            com::check(addressable->put_CacheMode(readWrite), addressable.get(),
                       iidOf<IQzCalAddressableEntity>());
        auto value = location.as<IQzCalValueEntity>();
        if (!value)
            kernel::raiseError(E_NOINTERFACE, IID_IQzYorl, "%s is no value.",
                               std::string(v::runLocationValue).c_str());
        // This only prepares the input. The switch itself is requested by the setRunLocation
        // operation, which receives this same entity in a one-element array.
        com::check(value->put_ScaledValue(com::Bstr(v::bootRunLocation).get()), value.get(),
                   iidOf<IQzCalValueEntity>());
        try {
            hr = processWend45Operation(destination_.get(), v::setRunLocation,
                                        singleEntityArray(location.get()));
        } catch (...) {
            // The module usually drops the session as it restarts: it may be there already.
            SetErrorInfo(0, nullptr);
            // Set to unknown first, so a module that does not answer is not mistaken for one that
            // reached the boot loader; the error below is then raised.
            int32_t runLocation = kRunLocationUnknown;
            GetRunLocation(&runLocation);
            if (runLocation != kRunLocationBootLoader)
                kernel::raiseError(E_FAIL, IID_IQzYorl,
                                   "Unable to set the run location to boot loader.");
            hr = S_OK;
        }
        // The session belongs to the application that has just been left. Its result is not looked
        // at, and the line below clears whatever error object it left behind.
        if (vornSession_) vornSession_->Disconnect();
        SetErrorInfo(0, nullptr);
        // Gives the module time to restart before it is searched for or written to.
        sleepMs(configuration_->GetReconnectTimeout());
    } else if (calibrationMode_ == kModeMfpApplication) {
        SendProgressMsg(messageFactory_.get(), MSG_PROG_RUNFROMBL, group_, MSG_ORIG_YORL,
                        u"Issuing run from boot loader command...", MSGPROG_MINOR, nullptr);
        hr = RombootByMfp();
        sleepMs(configuration_->GetReconnectTimeout());
    }
    // Tests the member runLocation_, not the local variable of similar name above. A module
    // already recorded as being in the boot loader needs no new search.
    if (runLocation_ != kRunLocationBootLoader && configuration_->GetNeedDetect()) {
        findModuleAgain(calibrationMode_ == kModeSecuredApplication, false,
                        "Failed to find the matching module after set run location to boot "
                        "loader.");
        // Follows the search, so that data access is attached to the module just found.
        attachDataAccess();
    }
    return hr;
}

HRESULT CWend45Calibration::transferBlocks() {
    // The secured route of toBootLoader left the destination at wend45Level, so the level for the
    // block transfer has to be selected here.
    com::check(destination_->put_Configuration(com::Bstr(v::wend2Level).get()), destination_.get(),
               iidOf<IQzAmbrel>());
    auto command = createMfpRequest<IQzMfpCommandRequest>(
        "Halvard.MfpCommandRequest", "Can not create the commandRequest object.");
    com::check(command->put_MfpInstProtocol(tagMfpInstProtocolEnum(instructionProtocol_)));
    // Read from the source image, which decides how the blocks are cut. TransferBlocks gets only
    // its address, so it must live until that call returns.
    CWend45BlockDataStructure layout;
    com::check(layout.Initialize(CAL_PROCESS_DOWNLOAD, source_.get()));
    logProgress(u"YORL transfer blocks begin...", __LINE__);
    // Held back until after the wait below, so a transfer that returns a failure is also followed
    // by the pause before the module is addressed again.
    const HRESULT hr = download_->TransferBlocks(&layout, source_.get(), destination_.get(),
                                                 configuration_, command.get());
    logProgress(u"YORL transfer blocks end.", __LINE__);
    sleepMs(configuration_->GetReconnectTimeout());
    return hr;
}

// Finds the application again after the transfer, restores secured access and takes the change
// lock. It returns with the lock held; ExecuteDownload saves the changes and releases it.
HRESULT CWend45Calibration::backToApplication() {
    // With detection the module is searched for again and the session is taken from the device.
    // Without it the device from prepareTransfer is still in use, so the session has to be
    // connected here with the saved tool context and session configuration.
    if (configuration_->GetNeedDetect()) {
        findModuleAgain(true, false, "Failed to find the matching module after download.");
        vornSession_ = device_.as<IQzVornSession>();
    } else {
        vornSession_ = device_.as<IQzVornSession>();
        if (!vornSession_)
            kernel::raiseError(E_NOINTERFACE, IID_IQzYorl, "The device has no secured session.");
        com::check(vornSession_->Connect(toolContext_.get(), sessionConfiguration_.get()),
                   vornSession_.get(), iidOf<IQzVornSession>());
    }
    // Comes after the session is in place and before the operations below, which go through the
    // destination.
    attachDataAccess();
    takeSourceDescription();
    logProgress(u"YORL requesting Change Lock after download...", __LINE__);
    // The lock is requested anew, since the module has been restarted since toBootLoader asked for
    // it. The wait after it comes before setSuperUser, so that operation is not sent straight
    // after the request.
    processWend45Operation(destination_.get(), v::requestChangeLock);
    sleepMs(kChangeLockWaitMs);
    logProgress(u"YORL executing setSuperUser operation after download", __LINE__);
    return processWend45Operation(destination_.get(), v::setSuperUser);
}

}  // namespace transfer
