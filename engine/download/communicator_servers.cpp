// CCommunicator: the two calibration data servers of a Wend 4.5 transfer. The source server
// reads the calibration file through a calibration image, the destination server the module
// through a device of device control; both share one symbolic tree, built from the
// communications library's configuration file and the calibration file.
#include <string>

#include "base/text.h"
#include "caldata/ambrel.h"
#include "com/activation.h"
#include "com/bstr.h"
#include "com/com_error.h"
#include "communicator.h"
#include "config/file_interface.h"
#include "config/symbolic_init.h"
#include "device/vorn_request.h"
#include "device/wnx_device.h"
#include "download/calibration_settings.h"
#include "download/logger.h"
#include "download/xml_config_settings.h"
#include "image/harnix.h"
#include "symtree/symbolic_tree.h"
#include "traced_steps.h"

namespace download {
namespace {

// Creates `progId` as I; a failure is the step's text.
template <class I>
com::Ptr<I> createServerPart(const char* progId, const char* failure) {
    // The pointer is tested as well as the HRESULT, so a creation that reports success without an
    // object also throws. Callers can therefore use the result unchecked.
    com::Ptr<I> made;
    if (FAILED(com::createInstance(progId, made)) || !made) throw TracedStepFailed{failure};
    return made;
}

void attachServerTree(IUnknown* object, IQzSymbolicTree* tree) {
    // An object without symbols has nothing to attach.
    com::Ptr<IQzSymbolicInit> symbols = com::Ptr<IUnknown>(object).as<IQzSymbolicInit>();
    if (!symbols) return;
    com::check(symbols->AttachToTree(tree, com::Bstr(""), com::Bstr("")), symbols.get(),
               iidOf<IQzSymbolicInit>());
}

// The source server is given the first text; the destination server gets either one, chosen by
// IsModuleType135.
constexpr char kServerWend45Level[] = "<Wend_Level>Wend45</Wend_Level>";
constexpr char kServerWend2Level[] = "<Wend_Level>Wend2</Wend_Level>";

}  // namespace

// Hands the code back unchanged so that a caller can return it in the same expression. The text is
// moved into the member first, which is why the log line reads the member and not the parameter.
int32_t CCommunicator::TraceServerFailure(int32_t code, std::string text) {
    serverErrorText_ = std::move(text);
    if (calibrator_) calibrator_->Log(1, code, serverErrorText_);
    return code;
}

std::string CCommunicator::DeviceConfiguration() const {
    // Without a builder there is no configuration, and the device refuses to open.
    return xmlSettings_ ? xmlSettings_->GetBrastleCofig() : std::string();
}

// Walks back along the wiring made by InitializeAmbrels: destination server, its data access, that
// access's data source, and the device interface of that source. A missing link throws E_POINTER,
// so callers get a usable pointer or an exception, not null.
com::Ptr<IQzWnxDevice> CCommunicator::DestinationDevice() const {
    if (!destinationServer_) throw com::ComError(E_POINTER);
    com::Ptr<IQzHarnix> access;
    com::check(destinationServer_->get_Harnix(access.put()), destinationServer_.get(),
               iidOf<IQzAmbrel>());
    if (!access) throw com::ComError(E_POINTER);
    com::Ptr<IDispatch> source;
    com::check(access->get_DataSource(source.put()), access.get(), iidOf<IQzHarnix>());
    com::Ptr<IQzWnxDevice> device = source ? source.as<IQzWnxDevice>() : nullptr;
    if (!device) throw com::ComError(E_POINTER);
    return device;
}

// Creates all the parts, loads the two files, opens the device and only then connects the pieces.
// Both server members are assigned before the later steps can fail, so a server pointer that is
// set does not prove the wiring was finished; the return value does.
int32_t CCommunicator::InitializeAmbrels() {
    serverErrorText_.clear();
    std::string error = "CCommunicator::InitializeAmbrels: ";
    const bool built = runTracedSteps(error, false, [&] {
        sourceServer_ = createServerPart<IQzAmbrel>(
            "Halvard.QzAmbrel", "Failed to create Halvard.QzAmbrel for Calibration File.");
        destinationServer_ = createServerPart<IQzAmbrel>(
            "Halvard.QzAmbrel", "Failed to create Halvard.QzAmbrel for ECM.");
        // These parts are held in locals only. Later calls reach the device again through the
        // destination server, as DestinationDevice does.
        auto fileAccess = createServerPart<IQzHarnix>(
            "Halvard.QzHarnix", "Failed to create Halvard.QzHarnix for Calibration File.");
        auto ecmAccess = createServerPart<IQzHarnix>("Halvard.QzHarnix",
                                                     "Failed to create Halvard.QzHarnix for ECM.");
        auto configuration =
            createServerPart<IQzFile>("Halvard.ConfigFile", "Failed to create Halvard.ConfigFile.");
        auto device = createServerPart<IQzWnxDevice>("Halvard.WnxDevice",
                                                     "Failed to create Halvard.WnxDevice.");
        auto image = createServerPart<IQzFile>("Halvard.QzCalBinImage",
                                               "Failed to create Halvard.QzCalBinImage.");
        auto tree = createServerPart<IQzSymbolicTree>("Halvard.SymbolicTree",
                                                      "Failed to create Halvard.SymbolicTree.");

        // The configuration file the library session recorded; without it the calibration
        // file is not read.
        const std::u16string& configurationFile = settings_->GetTempFile();
        // InitializeTvl stores this path through SetTempFile when it is asked to record the file
        // in a Wend 4.5 session.
        if (FAILED(configuration->ReadFile(com::Bstr(configurationFile))))
            throw TracedStepFailed{
                "Failed to load configuration file: " + base::utf16ToAnsi(configurationFile) + "."};
        const std::u16string& calibrationFile = settings_->GetCalibrationFileList();
        if (FAILED(image->ReadFile(com::Bstr(calibrationFile))))
            throw TracedStepFailed{
                "Failed to load calibration file: " + base::utf16ToAnsi(calibrationFile) + "."};
        const std::string deviceConfiguration = DeviceConfiguration();
        if (FAILED(device->Open(com::Bstr(deviceConfiguration))))
            throw TracedStepFailed{"Failed to open the device with the configuration as: " +
                                   deviceConfiguration + "."};

        com::check(fileAccess->put_DataSource(image.as<IDispatch>().get()), fileAccess.get(),
                   iidOf<IQzHarnix>());
        com::check(sourceServer_->put_Harnix(fileAccess.get()), sourceServer_.get(),
                   iidOf<IQzAmbrel>());
        // The image and the configuration both put their symbols into the one tree before either
        // server receives it.
        attachServerTree(image.get(), tree.get());
        attachServerTree(configuration.get(), tree.get());
        com::check(sourceServer_->put_SymbolicTree(tree.get()), sourceServer_.get(),
                   iidOf<IQzAmbrel>());
        // The results of the level and byte-order settings are not looked at; every other
        // call of the wiring must succeed.
        sourceServer_->put_Configuration(com::Bstr(kServerWend45Level));

        // The module's side mirrors the file's side, with the opened device as data source in
        // place of the image.
        com::check(ecmAccess->put_DataSource(device.as<IDispatch>().get()), ecmAccess.get(),
                   iidOf<IQzHarnix>());
        com::check(destinationServer_->put_Harnix(ecmAccess.get()), destinationServer_.get(),
                   iidOf<IQzAmbrel>());
        com::check(destinationServer_->put_SymbolicTree(tree.get()), destinationServer_.get(),
                   iidOf<IQzAmbrel>());
        destinationServer_->put_ByteOrder(tagQzByteOrder::MSB);
        destinationServer_->put_Configuration(
            com::Bstr(settings_->IsModuleType135() ? kServerWend45Level : kServerWend2Level));
    });
    // The string goes in holding the method's name and is then kept as the failure text.
    return built ? 0 : TraceServerFailure(kCommunicatorServersFailed, error);
}

// Needs the destination server wired by InitializeAmbrels; without it DestinationDevice throws
// inside the traced steps. With connectSession false the work ends once the device is open and has
// its password.
int32_t CCommunicator::ConnectDestAmbrel(bool connectSession) {
    serverErrorText_.clear();
    std::string error = "CCommunicator::ConnectDestAmbrel: ";
    // This operation's text has no space before "with error: ".
    const bool connected = runTracedSteps(error, false, "with error: ", [&] {
        com::Ptr<IQzWnxDevice> device = DestinationDevice();
        tagDeviceStateEnum state = BRASTLE_UNINITIALIZE;
        com::check(device->get_State(&state), device.get(), iidOf<IQzWnxDevice>());
        // InitializeAmbrels leaves the device open and EndDestinationSession closes it, so the
        // device is opened here only when its state asks for it.
        if (state != BRASTLE_OPEN && FAILED(device->Open(com::Bstr(DeviceConfiguration()))))
            throw TracedStepFailed{"Failed to open the device."};

        // The device keeps the low byte of each character: widen byte by byte.
        std::u16string password;
        // The cast to uint8_t comes first because char may be signed: the byte 0xE9 becomes
        // 0x00E9, while widening it directly could give 0xFFE9.
        for (char c : settings_->GetSessionPassword(0)) password.push_back(char16_t(uint8_t(c)));
        com::check(device->put_Password(com::Bstr(password)), device.get(), iidOf<IQzWnxDevice>());
        if (!connectSession) return;

        // The session is a second interface of the same device object, so no other object has to
        // be created or kept.
        com::Ptr<IQzVornSession> session = device.as<IQzVornSession>();
        if (!session)
            throw TracedStepFailed{
                "Failed to cast the VornSetion pointer from the device control."};
        com::Ptr<IQzDictionary> context;
        // Without a settings builder the context stays null and the next check throws, which is
        // what allows xmlSettings_ to be used unchecked below.
        if (xmlSettings_) context = xmlSettings_->GetToolContextDictionary();
        if (!context) throw TracedStepFailed{"Failed to get the session context dictionary."};
        const std::string level = xmlSettings_->GetSessionConfigLevel();
        if (FAILED(session->Connect(context.get(), com::Bstr(level))))
            throw TracedStepFailed{"Failed to connect the Vorn session."};
    });
    return connected ? 0 : TraceServerFailure(kCommunicatorFailed, error);
}

// With no destination server there is nothing to end, and the result is S_OK. This method does not
// run in traced steps: an exception from DestinationDevice or from a check goes to the caller and
// leaves serverErrorText_ as it was.
HRESULT CCommunicator::EndDestinationSession() {
    if (!destinationServer_) return S_OK;
    com::Ptr<IQzWnxDevice> device = DestinationDevice();
    // The session is ended while the device is still open. A device without the session interface
    // is just closed.
    if (com::Ptr<IQzVornSession> session = device.as<IQzVornSession>())
        com::check(session->Disconnect(), session.get(), iidOf<IQzVornSession>());
    return com::check(device->Close(), device.get(), iidOf<IQzWnxDevice>());
}

}  // namespace download
