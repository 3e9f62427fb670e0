// Detection method 7: the system hands its port to the module-detection component
// ("Halvard.Scryden"), which opens the adapter through the device-control component
// ("Halvard.WnxDevice"), finds the modules and returns one device-information record each. The
// system types each record through the detection-rule table and adds the module.
//
// It runs on the detecting thread with the port locked (see system_detect.cpp); a module is
// made with the port let go (addFound), as every detection does. The session text carries the
// session's password for the component and is never logged.
#include <algorithm>
#include <new>
#include <string>

#include "com/activation.h"
#include "com/bstr.h"
#include "com/com_error.h"
#include "com/ptr.h"
#include "com/variant.h"
#include "commlib/byte_array_variant.h"
#include "commlib/detect_config_texts.h"
#include "commlib/detect_rule_table.h"
#include "commlib/port.h"
#include "commlib/port_imp.h"
#include "commlib/secured_module_error.h"
#include "commlib/system_imp.h"
#include "commlib/value.h"
#include "detection/scryden.h"
#include "device/vorn_request.h"
#include "device/wnx_device.h"
#include "metadata/metadata.h"
#include "quelt/quelt.h"

namespace {

// Turns one run of the detection component into modules of this system. detectWithComponent checks
// that there is something to detect, keeps a ComponentState between calls and turns exceptions
// into log lines and a status. runComponentDetection builds the configuration texts, runs the
// component and reads its records, and addComponentRecord picks how each one is added: plainly, or
// through the secured session of its device. The state's device and data-link text must stay in
// step, because the error path reopens the device with the text last stored.
constexpr int32_t kWend45Level = 4;
constexpr char kDeviceFailed[] = "Failed creating the Device Control object.";

bool componentTeskTwoAdapter(int32_t adapter) {
    // These two adapters start with the plain data-link text instead of the block-mode one, and a
    // lone record found behind them has the device reopened for its address when it reports the
    // default run location.
    return adapter == 1 || adapter == 8;
}

}  // namespace

struct tvlLocalSystem::ComponentState {
    std::string dataLinkText;
    std::string detectText;
    std::string sessionText;
    // Created once and used again by later detections of the same system.
    com::Ptr<IQzWnxDevice> device;
    // The module found behind a Tesk II adapter, the block-mode text's destination.
    uint32_t teskModuleAddress = 0;
};

// What one device-information record tells.
struct tvlLocalSystem::FoundRecord {
    std::string productId;
    std::string moduleId;
    int32_t runLocation = 0;
    uint32_t version = 0;
    uint32_t address = 0;
    int32_t harnessKeyStatus = 0;
    // Keeps the record's source alive after the record is released; the add asks it for the device
    // interface.
    com::Ptr<IUnknown> dataSource;
};

tvlLocalSystem::tvlLocalSystem(tvlSystem* facade)
    : tvlSystemImp(facade),
      detectRules_(tvlDetectRuleTable::acquire(tvlDetectRuleTable::defaultFolder())) {}

tvlLocalSystem::~tvlLocalSystem() = default;

namespace {

// libraryName is changed when the port has a local implementation; otherwise the text the caller
// passed in goes into the result.
tvlDataLinkPortInfo componentPortInfo(tvlPort& port, std::string& libraryName) {
    tvlDataLinkPortInfo info;
    info.adapterType = int32_t(port.getDLAType());
    info.portNumber = port.getDosNum();
    if (tvlLocalPort* local = port.obj() != nullptr ? port.obj()->localImp() : nullptr) {
        const tvlAdapterInfo settings = local->getAdapterSettings();
        libraryName = settings.secondText.at(0);
        info.deviceId = settings.deviceId;
    }
    info.rp1210Library = libraryName;
    return info;
}

// The record's fields; false when one cannot be read or the version does not convert.
bool readComponentRecord(IQzDeviceInfo& info, tvlLocalSystem::FoundRecord& out) {
    QzRunLocationEnum location = PYXEL_RL_UNKNOWN;
    int32_t address = 0;
    com::Bstr product;
    com::Bstr module;
    com::Variant version;
    // The harness-key status and the data source are written straight into out, so after a false
    // return out may be partly filled and must be dropped, as the caller does.
    if (FAILED(info.get_RunLocation(&location)) ||
        FAILED(info.get_HarnessKeyInputStatus(&out.harnessKeyStatus)) ||
        FAILED(info.get_Address(&address)) || FAILED(info.get_Version(version.out())) ||
        FAILED(info.get_ProductIdentifier(product.out())) ||
        FAILED(info.get_ModuleIdentifier(module.out())) ||
        FAILED(info.get_DataSource(out.dataSource.put())))
        return false;
    com::Variant number;
    // The version may arrive in another variant type: a string "12" becomes the integer 12.
    // Without the conversion lVal would be read from a variant that does not hold it.
    if (FAILED(VariantChangeType(number.ptr(), &version.get(), 0, VT_I4))) return false;
    out.runLocation = int32_t(location);
    out.address = uint32_t(address);
    out.version = uint32_t(number.get().lVal);
    out.productId = com::bstrToAnsi(product);
    out.moduleId = com::bstrToAnsi(module);
    return true;
}

}  // namespace

// Failures end in level 0, which callers treat like any level other than kWend45Level, so a
// product without readable metadata takes the ordinary path.
int32_t tvlLocalSystem::getModuleWendLevel(const std::string& productId) {
    try {
        com::Ptr<IQzMetaData> metadata = com::create<IQzMetaData>("Halvard.Metadata");
        com::Ptr<IQzProductInfo> product;
        com::check(metadata->GetProductInfo(com::Bstr(productId), product.put()));
        // A call that succeeds without giving a product joins the same failure path instead of
        // being dereferenced.
        if (product == nullptr) throw com::ComError(E_POINTER);
        QzWendLevelEnum level = QzWendLevelEnum(0);
        com::check(product->get_WendLevel(&level));
        return int32_t(level);
    } catch (...) {
        tvlError("Exception occured in tvlLocalSystem::getModuleWendLevel()");
        return 0;
    }
}

namespace {

// The adapter's firmware id from the device's information text becomes the port's version.
void setComponentVersionFromDevice(tvlPort& port, IUnknown* source) {
    com::Ptr<IQzWnxDevice> device;
    if (source == nullptr || FAILED(com::Ptr<IUnknown>(source).query(device)) || device == nullptr)
        return;
    com::Bstr info;
    if (FAILED(device->get_DeviceInfo(info.out()))) return;
    const std::string text = com::bstrToAnsi(info);
    const size_t open = text.find("<DPAfirmwareId>");
    const size_t close = text.find("</DPAfirmwareId>");
    // A tag at position 0 is refused just like a missing one; the text is expected to have
    // something before it.
    if (open == std::string::npos || close == std::string::npos || open == 0 || close == 0) return;
    // The opening tag is 15 characters long, so in "<x><DPAfirmwareId>A1</DPAfirmwareId>" open is
    // 3, start is 18, close is 20 and the id is "A1".
    const size_t start = open + std::string_view("<DPAfirmwareId>").size();
    // With the closing tag ahead of the opening one, close - start would wrap to a huge unsigned
    // length and substr would take the rest of the text.
    if (close < start) return;
    port.setDLAVersionInfo(tvlValue(text.substr(start, close - start).c_str()));
}

}  // namespace

TVLStatus tvlLocalSystem::addComponentRecord(const FoundRecord& record, bool single, int32_t level,
                                             uint32_t instance, uint16_t& type,
                                             TVLStatus previous) {
    // Without a rule table the record counts as unmatched.
    const tvlDetectRule* row =
        detectRules_ == nullptr
            ? nullptr
            : detectRules_->match({record.productId, record.moduleId, record.runLocation,
                                   record.version, instance});
    // A record no rule types adds nothing, and leaves the last add's result as it was.
    if (row == nullptr) return previous;
    // The first record that a rule types decides the type reported for the detection; later ones
    // still add their modules.
    if (type == 0) type = row->moduleType;
    // A lone module behind a Tesk II adapter is added with status 0 and instance 1, whatever the
    // record says.
    const int32_t status = single ? 0 : record.harnessKeyStatus;
    const uint32_t addInstance = single ? 1 : instance;
    // A boot-loader record is added before the level is looked at, and leaves vornConnection_ as
    // it was.
    if (record.runLocation == kTvlRunLocationBootLoader)
        return addFound(row->moduleType, record.address, status, addInstance);
    // A negative level means that the caller has not asked for it yet.
    if (level < 0) level = getModuleWendLevel(record.productId);
    if (level == kWend45Level) {
        // Reached through the secured session of the record's device.
        com::Ptr<IQzWnxDevice> device;
        // The device stays null when the record has no source or the source lacks the interface,
        // and is passed on like that.
        if (record.dataSource != nullptr) com::Ptr<IUnknown>(record.dataSource).query(device);
        const TVLStatus s =
            addFoundSecured(row->moduleType, record.address, row->productId, device, status);
        // Set after the add, so with several records the last one that is not in its boot loader
        // decides between 1 here and 0 below.
        vornConnection_ = 1;
        return s;
    }
    if (!single)
        if (tvlPort* port = port_) setComponentVersionFromDevice(*port, record.dataSource.get());
    vornConnection_ = 0;
    return addFound(row->moduleType, record.address, status, addInstance);
}

// Asks the module behind source for its harness instance and returns the last byte of the answer.
// An unsuccessful request or an empty answer gives 0, while failed calls throw; the caller
// replaces its instance with a 0 but keeps its own after a ComError.
uint32_t tvlLocalSystem::getHarnessForWend45(IUnknown* source) {
    com::Ptr<IQzVornRequest> request;
    if (FAILED(com::createInstance("Halvard.VornRequest", request)) || request == nullptr)
        throw tvlSecuredModuleError(
            "tvlLocalSystem::getHarnessForWend45 - Error in creating Halvard.VornRequest");
    com::Ptr<IQzWnxDevice> device;
    com::check(com::Ptr<IUnknown>(source).query(device));
    // The harness-key parameter, asked by its identifier.
    static constexpr uint8_t kHarnessParameters[] = {0x01, 0x01, 0x00, 0x29, 0x25};
    // Copies nothing back: the answer is read from the request's data further down, not from this
    // array.
    tvlByteArrayVariant parameters(uint32_t(sizeof kHarnessParameters), kHarnessParameters);
    com::check(request->GetParametersByID(parameters.variant()));
    com::Ptr<IQzRequest> asked;
    com::check(request.query(asked));
    com::check(asked->put_Retries(3));
    com::check(asked->put_Timeout(500));
    com::check(asked->put_ReqDataLength(1));
    com::check(device->Process(asked));
    tagRequestStatusEnum status = REQUEST_FAIL;
    com::check(asked->get_ReqStatus(&status));
    if (status != REQUEST_SUCCESS) return 0;
    int32_t length = 0;
    com::check(asked->get_ReqDataLength(&length));
    com::Variant data;
    com::check(asked->get_ReqData(data.out()));
    // The last of the elements the length counts, and never past the end of the array.
    tvlByteArrayVariant bytes(data.get());
    const uint32_t held = bytes.size();
    // With length 5 and 3 bytes held this gives 3, and the byte at index 2 is read. A zero or
    // negative length gives 0, which also keeps counted - 1 from wrapping.
    const uint32_t counted = length > 0 ? std::min(uint32_t(length), held) : 0;
    if (counted == 0) return 0;
    uint8_t last = 0;
    if (!bytes.read(counted - 1, 1, &last)) return 0;
    return last;
}

void tvlLocalSystem::reconnectSecuredDevice() {
    // The detection left the device in an open session; the module's own session replaces it,
    // at the system's security level.
    ComponentState& state = *component_;
    com::Ptr<IQzVornSession2> session;
    com::check(state.device.query(session));
    // Read before Disconnect, because the new connection below is made with the tool context of
    // the old session.
    com::Bstr toolContext;
    com::check(session->get_ToolContext(toolContext.out()));
    com::check(session->Disconnect(VARIANT_TRUE));
    com::check(state.device->Close());
    std::string library;
    tvlPort* port = port_;
    if (port == nullptr) return;
    // Stored before the Open, so that if it fails the error path of runComponentDetection tries
    // the same text again. The address must already be in teskModuleAddress.
    state.dataLinkText =
        tvlBlockModeConfigText(componentPortInfo(*port, library), state.teskModuleAddress);
    com::check(state.device->Open(com::Bstr(state.dataLinkText)));
    com::Ptr<IQzVornSession2> fresh;
    com::check(session->CreateNewSession(fresh.put()));
    fresh.reset();
    com::check(
        session->Connect(toolContext, com::Bstr(tvlVornSessionConfigText(session_.securityLevel))));
}

// type and result are references so that what was reached before an exception survives it; a
// returned status would be lost.
void tvlLocalSystem::runComponentDetection(ComponentState& state, uint16_t& type,
                                           TVLStatus& result) {
    tvlPort* port = port_;
    if (port == nullptr) {
        result = TVL_NO_PORT;
        return;
    }
    std::string library;
    const tvlDataLinkPortInfo info = componentPortInfo(*port, library);
    const bool teskTwo = componentTeskTwoAdapter(info.adapterType);
    // In the block-mode case the address is 0 until a detection behind a Tesk II adapter has
    // stored one.
    state.dataLinkText = teskTwo ? tvlDataLinkConfigText(info)
                                 : tvlBlockModeConfigText(info, state.teskModuleAddress);
    state.detectText = tvlDetectConfigText();
    state.sessionText = tvlSessionConfigText(session_);
    if (state.device == nullptr) {
        com::Ptr<IUnknown> made;
        if (FAILED(com::createInstance(
                "Halvard.WnxDevice", made, nullptr,
                CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER)))
            throw tvlDetectConfigError(kDeviceFailed);
        made.query(state.device);
    }
    com::Ptr<IQzScryden> scryden;
    try {
        scryden = com::create<IQzScryden>("Halvard.Scryden");
        com::Ptr<IQzCollection> found;
        com::check(scryden->Detect(state.device.get(), com::Bstr(state.dataLinkText),
                                   com::Bstr(state.detectText), com::Bstr(state.sessionText),
                                   found.put()));
        tvlError("\nDetection completed");
        // Without a collection, type and result keep the values they came with, which
        // detectOnSetups reads as nothing found.
        if (found == nullptr) return;
        int32_t count = 0;
        com::check(found->get_Count(&count));
        for (int32_t i = 0; i < count; ++i) {
            com::Variant item;
            com::check(found->get_Item(com::Variant(i).get(), item.out()));
            com::Ptr<IQzDeviceInfo> record;
            // punkVal is valid for these two variant types alone; another type leaves record null,
            // and the item is skipped below.
            if (item.vt() == VT_DISPATCH || item.vt() == VT_UNKNOWN)
                com::Ptr<IUnknown>(item.get().punkVal).query(record);
            FoundRecord fields;
            if (record == nullptr || !readComponentRecord(*record, fields)) continue;
            // Example: adapter type 8 with one record comes here, while the same adapter with two
            // records takes the general path below.
            if (count == 1 && teskTwo) {
                state.teskModuleAddress = fields.address;
                int32_t level = -1;
                if (fields.runLocation == PYXEL_RL_DEFAULT) {
                    // The collection, the record and the component are let go before the device is
                    // closed and opened again. The loop cannot go on after this, which is why the
                    // branch ends in a return.
                    found->Clear();
                    record.reset();
                    item.clear();
                    found.reset();
                    scryden.reset();
                    // Asked here because it decides how to reopen the device; passing it on saves
                    // addComponentRecord a second lookup.
                    level = getModuleWendLevel(fields.productId);
                    if (level == kWend45Level) {
                        tvlError("Entered in WEND45 Level\n");
                        reconnectSecuredDevice();
                    } else {
                        // The device is open with the plain data-link text and must be closed
                        // before it can be opened for the module's address.
                        com::check(state.device->Close());
                        state.dataLinkText = tvlBlockModeConfigText(info, state.teskModuleAddress);
                        com::check(state.device->Open(com::Bstr(state.dataLinkText)));
                    }
                }
                result = addComponentRecord(fields, true, level,
                                            tvlHarnessInstanceOf(fields.moduleId, fields.address),
                                            type, result);
                return;
            }
            int32_t level = -1;
            uint32_t instance = tvlHarnessInstanceOf(fields.moduleId, fields.address);
            // A lone record keeps level -1, so addComponentRecord asks for the level itself. With
            // several records it is needed earlier, to correct the instance before the rule is
            // matched.
            if (fields.runLocation != kTvlRunLocationBootLoader && count > 1) {
                level = getModuleWendLevel(fields.productId);
                // A failed read leaves the instance found so far; the record is still
                // matched, and the records after it too.
                if (level == kWend45Level) {
                    try {
                        instance = getHarnessForWend45(fields.dataSource);
                    } catch (const com::ComError&) {
                    }
                }
            }
            // result goes in as well as out: a record that no rule types hands back the status of
            // the record before it.
            result = addComponentRecord(fields, false, level, instance, type, result);
        }
    } catch (const com::ComError&) {
        // When the device opens again the result becomes TVL_DL_TIME, after which the caller tries
        // its next entry; otherwise the result reached so far stands.
        if (state.device != nullptr && SUCCEEDED(state.device->Open(com::Bstr(state.dataLinkText))))
            result = TVL_DL_TIME;
    }
}

TVLStatus tvlLocalSystem::detectWithComponent(uint16_t& type) {
    type = 0;
    // Modules already found end this at once with type 0. detectOnSetups makes TVL_COMP_ERR of
    // that and goes on to its next entry.
    if (!modules_.empty()) return TVL_NO_ERROR;
    tvlPort* port = port_;
    if (port == nullptr) return TVL_NO_PORT;
    // Comes before the component is started, since the component opens the adapter on its own.
    port->yieldResources(nullptr);
    vornConnection_ = 0;
    if (component_ == nullptr) {
        // The state outlives this call, so a later detection finds the device and the module
        // address again.
        component_.reset(new (std::nothrow) ComponentState);
        if (component_ == nullptr) return TVL_MEM_ERR;
    }
    TVLStatus result = TVL_NO_ERROR;
    try {
        runComponentDetection(*component_, type, result);
    } catch (const tvlDetectConfigError& e) {
        tvlError("%s", e.what());
    } catch (const tvlSecuredModuleError& e) {
        tvlError("%s", e.what());
    } catch (const com::ComError&) {
    } catch (const std::exception&) {
    }
    // An exception ends the detection with the result reached before it.
    return result;
}
