// CCommunicator: the communications-library session, through which the calibrators read and
// write tokens and which finds the module on the link.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "base/clock.h"
#include "base/text.h"
#include "caldata/ambrel.h"
#include "com/activation.h"
#include "com/com_error.h"
#include "com/variant.h"
#include "communicator.h"
#include "device/vorn_request.h"
#include "device/wnx_device.h"
#include "download/calibration_settings.h"
#include "download/logger.h"
#include "image/harnix.h"

namespace download {
namespace {

constexpr uint32_t kPasswordToken = 11;
constexpr uint32_t kEcmTypeToken = 15;
// What addItem returns when the token is already on the module; SendPassword then uses the
// existing item.
constexpr int32_t kItemAlreadyThere = 19;
// ReadToken's own answer for a token the module type does not have; no group is made and nothing
// is read.
constexpr int32_t kTokenUnknown = 3;
// This code and the next go to the log through EndTvlSetUp; callers of InitializeTvl see
// kCommunicatorFailed for both.
constexpr int32_t kSessionError = 41;
constexpr int32_t kNoModule = 13;

// Module types whose connected ECM type is read from the module's token 15.
bool ecmTypeFromToken(uint16_t moduleType) {
    // For any other type outside Wend 4.5, InitializeTvl takes the detected module type itself as
    // the connected ECM type.
    static constexpr uint16_t kTypes[] = {20, 21, 44, 99, 108, 114};
    return std::find(std::begin(kTypes), std::end(kTypes), moduleType) != std::end(kTypes);
}

std::string tokenText(const TvlApi::Value& value) {
    // The longest 64-bit decimal has 20 characters, sign included, so 32 bytes hold it with its
    // terminator.
    char text[32];
    // The integer flag is tested before the type, so a value marked this way is printed as signed
    // whatever its type says.
    if (value.integer) {
        std::snprintf(text, sizeof text, "%" PRId64, value.signedValue);
        return text;
    }
    // The type picks the member that is read: unsigned, signed or text. Any type not listed falls
    // back on the printed form.
    switch (value.type) {
        case 0:
        case 2:
        case 4:
        case -1:
        case -2:
        case -3:
            std::snprintf(text, sizeof text, "%" PRIu64, value.unsignedValue);
            return text;
        case 1:
        case 3:
        case 5:
            std::snprintf(text, sizeof text, "%" PRId64, value.signedValue);
            return text;
        case 8:
            return value.text;
        default:
            return value.printed;
    }
}

}  // namespace

// Undoes a session at whatever stage its set-up failed, so each object is deleted only if it was
// made, in the reverse of the order of creation. The code serves the log alone; the return value
// is the same for every failure.
int32_t CCommunicator::EndTvlSetUp(int32_t code, int32_t status) {
    TvlApi& api = currentTvlApi();
    if (calibrator_) {
        // A missing module is not a library error, so there is no status number to log.
        if (code == kNoModule)
            calibrator_->Log(1, code, "CCommunicator::InitializeTvl()");
        else
            calibrator_->Log(1, code, "CCommunicator::InitializeTvl(): TVL ERROR #: %d", status);
    }
    if (port_) api.deletePort(port_);
    if (system_) api.deleteSystem(system_);
    if (config_) api.deleteConfig(config_);
    port_ = nullptr;
    system_ = nullptr;
    config_ = nullptr;
    module_ = nullptr;
    // The objects are gone, so is the session: the next call builds a new one.
    tvlSessionOpen_ = false;
    return kCommunicatorFailed;
}

// Needs module_ to be set. The operations run in the order of the list, each with a request object
// of its own, and the first failing call throws, so the operations after it are not sent.
void CCommunicator::RunSecuredOperations(std::initializer_list<int32_t> operations) {
    // The secured module's device: the data source of its calibration data server's data
    // access. A failing call is raised to the calibrator.
    com::Ptr<IQzAmbrel> server;
    server.attach(
        static_cast<IQzAmbrel*>(currentTvlApi().getDataSource(module_, iidOf<IQzAmbrel>())));
    if (!server) throw com::ComError(E_POINTER);
    com::Ptr<IQzHarnix> access;
    com::check(server->get_Harnix(access.put()), server.get(), iidOf<IQzAmbrel>());
    if (!access) throw com::ComError(E_POINTER);
    com::Ptr<IDispatch> source;
    com::check(access->get_DataSource(source.put()), access.get(), iidOf<IQzHarnix>());
    com::Ptr<IQzWnxDevice> device = source.as<IQzWnxDevice>();
    if (!device) throw com::ComError(E_NOINTERFACE);
    for (int32_t operation : operations) {
        auto request = com::create<IQzVornRequest>("Halvard.VornRequest");
        com::Variant none;
        com::check(request->ExecuteOperation(operation, none.ptr()), request.get(),
                   iidOf<IQzVornRequest>());
        com::check(device->Process(request.get()), device.get(), iidOf<IQzWnxDevice>());
        // The pause follows every operation, the last one too: the list {14, 12} takes at least
        // two seconds.
        base::clock().sleepMs(1000);
    }
}

// Runs inside InitializeTvl. ReadToken calls that method again, which returns at once because
// tvlSessionOpen_ is already set, and it checks the token against moduleType_, so that must be set
// before. Four bytes hold three digits: "114" gives 114. If the token cannot be read the text
// stays empty and the type becomes 0, the value for which the next session reads the token again.
void CCommunicator::TakeEcmTypeFromToken() {
    char text[4] = {};
    ReadToken(kEcmTypeToken, text, sizeof text);
    moduleType_ = uint16_t(std::strtoul(text, nullptr, 10));
    settings_->SetConnectedEcmType(moduleType_);
}

// Closes the directly opened device before building the library session, so the two are not open
// together. Set-up failures go through EndTvlSetUp and return kCommunicatorFailed; a failing
// secured operation leaves as an exception.
int32_t CCommunicator::InitializeTvl(bool recordConfigFile, bool openSecuredDevice) {
    if (deviceOpen_) CloseDevice(true);
    // With a session already open both flags have no effect. A caller that needs the configuration
    // file recorded or the secured operation run must be the one that opens the session.
    if (tvlSessionOpen_) return 0;
    TvlApi& api = currentTvlApi();
    CCalibrationSettings& settings = *settings_;
    const bool wend45 = settings.IsWend45Type();

    config_ = api.createConfig(base::utf16ToAnsi(settings.GetTvlPath()));
    system_ = api.createSystem();
    if (int32_t status = api.verifyConfig(config_)) return EndTvlSetUp(kSessionError, status);

    // The first match decides the port: a named RP1210 library wins over the adapter type, and the
    // direct port is what remains.
    if (!settings.GetRp1210LibraryName().empty()) {
        port_ = api.createPort(255, 4);
        api.setDlaRp1210(port_, 11, base::utf16ToAnsi(settings.GetRpProtocolName()),
                         base::utf16ToAnsi(settings.GetRp1210LibraryName()),
                         uint8_t(settings.GetRp1210DeviceNumber()), settings.GetTvlProtocolCode(),
                         settings.GetEmulateTransport());
    } else if (settings.GetAdapterType() == 12) {
        port_ = api.createPort(255, 4);
        api.setDlaUsb(port_, 12, "0x00ff", 255, 8);
    } else {
        port_ =
            api.createPort(uint8_t(settings.GetPortCode()), uint8_t(settings.GetInterruptLine()));
        // On J1939 the direct adapter code is 8 for Wend 4.5 and 1 otherwise; other protocols take
        // the code from the settings.
        const int32_t adapter = settings.GetDataLinkProtocol() == kProtocolJ1939
                                    ? (wend45 ? 8 : 1)
                                    : settings.GetTvlDlaCode();
        api.setDlaDirect(port_, adapter, 9, 0xFFFF, 0xFFFFFFFF, 0, 0);
    }
    if (int32_t status = api.verifyPort(port_)) return EndTvlSetUp(kSessionError, status);

    if (wend45) {
        // The tool's identity for the module's secured session.
        api.setToolFamily(system_, 2);
        api.setToolId(system_, 15);
        api.setToolInstance(system_, ParseHex(settings.GetToolSerialNumber()));
        // Just the first eight characters are parsed, as many hex digits as 32 bits hold. A
        // shorter serial number is taken whole.
        api.setToolVersion(
            system_, ParseHex(std::string_view(settings.GetSoftwareSerialNumber()).substr(0, 8)));
        api.setPassword(system_, 1, settings.GetPassword());
        api.setSecurityLevel(system_, 0);
    }

    api.connect(system_, port_);
    int32_t status = api.detect(system_, 0xFFFFFFFF);
    // One more detection after a second; only a second failure ends the set-up.
    if (status != 0) {
        base::clock().sleepMs(1000);
        status = api.detect(system_, 0xFFFFFFFF);
    }
    if (status != 0) return EndTvlSetUp(kSessionError, status);

    // Set before the steps below because they may call ReadToken, which enters InitializeTvl again
    // and would otherwise start a second session. EndTvlSetUp clears it if no module is found.
    tvlSessionOpen_ = true;
    module_ = api.findModuleType(system_, settings.GetEcmType());
    if (!module_) {
        // With no module of the wanted type, the first one detected is taken, except on Wend 4.5
        // with two or more modules: there the configured remote address decides.
        module_ = !wend45 || api.numModules(system_) < 2
                      ? api.module(system_, 0)
                      : api.findModule(system_, ParseHex(settings.GetApplicationRemoteAddress()));
    }
    if (!module_) return EndTvlSetUp(kNoModule, 0);

    SetDeviceAddress(uint8_t(api.moduleAddress(module_)));
    SendPassword();

    const uint16_t type = api.moduleType(module_);
    moduleType_ = type;
    settings.SetModuleType(type);
    if (wend45) {
        // A connected ECM type of 0 means that none is known yet; one already in the settings is
        // kept.
        if (settings.GetConnectedEcmType() == 0) TakeEcmTypeFromToken();
        // The module's change lock, taken through its secured session.
        if (openSecuredDevice) RunSecuredOperations({11});
        if (recordConfigFile) settings.SetTempFile(base::ansiToUtf16(api.configFilePath(config_)));
    } else {
        // Replaces the address taken from the module above, and has to come before the J1708 copy
        // below.
        if (type == 110) SetDeviceAddress(1);
        if (settings.GetConnectedEcmType() == 0) {
            if (ecmTypeFromToken(type)) {
                TakeEcmTypeFromToken();
            } else {
                settings.SetConnectedEcmType(type);
            }
        }
        if (settings.GetDataLinkProtocol() == kProtocolJ1708) j1708Address_ = remoteAddress_;
    }
    return 0;
}

// Does nothing without an open session, so it can be called twice. The secured operations need the
// module and therefore run before the objects are deleted.
void CCommunicator::CloseTvl(bool endSecuredSession) {
    if (!tvlSessionOpen_) return;
    TvlApi& api = currentTvlApi();
    if (endSecuredSession && settings_->IsModuleType135()) {
        CCalibrationSettings& settings = *settings_;
        module_ = api.findModuleType(system_, settings.GetEcmType());
        if (!module_)
            module_ = api.findModule(system_, ParseHex(settings.GetApplicationRemoteAddress()));
        RunSecuredOperations({14, 12});
    }
    api.clearModules(system_);
    api.deletePort(port_);
    api.deleteSystem(system_);
    api.deleteConfig(config_);
    port_ = nullptr;
    system_ = nullptr;
    config_ = nullptr;
    module_ = nullptr;
    tvlSessionOpen_ = false;
}

// Opens the session if needed. After a failed set-up the result is null, since EndTvlSetUp clears
// the pointer.
TvlApi::Config* CCommunicator::GetTvlConfig() {
    InitializeTvl(false, false);
    return config_;
}

// May open the session as a side effect, and returns null when that fails, so callers must test
// the result.
TvlApi::Module* CCommunicator::GetTvlModule() {
    InitializeTvl(false, false);
    return module_;
}

// This is the ECM type from token 15 where TakeEcmTypeFromToken ran, otherwise the detected type.
// EndTvlSetUp does not reset it, so after a failed set-up an earlier value is returned.
uint16_t CCommunicator::GetModuleType() {
    InitializeTvl(false, false);
    return moduleType_;
}

int32_t CCommunicator::SendPassword() {
    const std::string& password = settings_->GetPassword();
    if (password.empty() || !module_) return 0;
    // Written to the module the session chose: the first detected module may be another ECM
    // on the link, which must never be handed this password.
    TvlApi& api = currentTvlApi();
    TvlApi::Item* item = nullptr;
    bool added = true;
    int32_t status = api.addItem(module_, kPasswordToken, &item);
    // An item that was there before this call is reused, and added keeps it from being removed at
    // the end.
    if (status == kItemAlreadyThere) {
        item = api.findItem(module_, kPasswordToken);
        added = false;
        status = item ? 0 : kItemAlreadyThere;
    }
    if (status != 0) return status;
    status = api.setDesiredText(item, password);
    if (status == 0) {
        status = api.writeModule(module_);
        // A status of 3 from this write is accepted as success.
        if (status == 3) status = 0;
    }
    if (added) status = api.removeItem(module_, kPasswordToken);
    return status;
}

// The buffer is cleared first and at most size - 1 characters are copied, so with a size above 0
// it holds a terminated string on every path, empty on failure. With a size of 4 the text "12345"
// is cut to "123".
int32_t CCommunicator::ReadToken(uint32_t token, char* buffer, size_t size) {
    if (size > 0) std::memset(buffer, 0, size);
    if (InitializeTvl(false, false) != 0 || !module_) return kCommunicatorFailed;
    TvlApi& api = currentTvlApi();
    if (!api.modSupportsToken(config_, moduleType_, token)) return kTokenUnknown;
    // A group of its own limits the read to this one token; it is removed again whether or not the
    // read worked.
    TvlApi::Group* group = api.addGroup(module_);
    TvlApi::Item* item = nullptr;
    int32_t status = api.groupAddItem(group, token, &item);
    if (status == 0) {
        status = api.readGroup(group);
        if (status == 0 && size > 0) {
            const std::string text = tokenText(api.itemValue(item));
            const size_t length = std::min(text.size(), size - 1);
            std::memcpy(buffer, text.data(), length);
        }
        api.groupRemoveItem(group, token);
    }
    api.removeGroup(module_, group);
    return status;
}

}  // namespace download
