// CCalibration: finding the job's module through module detection and reading its part and
// serial numbers; see transfer/calibration.h.
#include <string>

#include "caldata/collection.h"
#include "com/activation.h"
#include "com/com_error.h"
#include "com/safearray.h"
#include "com/variant.h"
#include "config/symbolic_init.h"
#include "detection/scryden.h"
#include "image/harnix.h"
#include "kernel/error_report.h"
#include "transfer/calibration.h"
#include "transfer/configuration_setting.h"
#include "transfer/transfer_utilities.h"
#include "transfer/vocabulary.h"
#include "transfer/yorl_ids.h"
#include "util/byte_order.h"

namespace transfer {
namespace {

// The module's parameters holding its part and serial number.
constexpr int32_t kPartNumberParameter = 0x01002295;
constexpr int32_t kSerialNumberParameter = 0x01001380;

// A failure also passes when its low 16 bits equal those of kDetectionTimedOut, whatever its
// severity or facility bits are. Callers therefore have to be ready for a null or partly filled
// collection even after this returns true.
bool detectionSucceeded(HRESULT hr) {
    return SUCCEEDED(hr) ||
           (uint32_t(hr) & 0xFFFF) == (uint32_t(detection::kDetectionTimedOut) & 0xFFFF);
}

// The entry at `index` of a detection result as device information (null when it is none).
com::Ptr<IQzDeviceInfo> detectedEntry(IQzCollection* collection, int32_t index) {
    // The variant owns the interface pointer read from it below, so it has to stay alive until the
    // conversion to IQzDeviceInfo on the last line is done. A failing get_Item, an item of another
    // variant type, a null pointer and an object without IQzDeviceInfo all give null, so callers
    // test just one condition.
    com::Variant item;
    if (FAILED(collection->get_Item(com::Variant(index).get(), item.out()))) return nullptr;
    IUnknown* unknown = nullptr;
    if (item.vt() == VT_DISPATCH) unknown = item.get().pdispVal;
    if (item.vt() == VT_UNKNOWN) unknown = item.get().punkVal;
    return unknown ? com::Ptr<IUnknown>(unknown).as<IQzDeviceInfo>() : nullptr;
}

}  // namespace

// Two kinds of failure leave here differently. If the detection object can't be created, an error
// is raised; the result of Detect itself is handed back through `failed`, which is also written on
// success. `by` is optional and gives the caller the object that com::check needs to fetch the
// matching error description.
com::Ptr<IQzCollection> CCalibration::detectModules(HRESULT* failed, com::Ptr<IQzScryden>* by) {
    com::Ptr<IQzScryden> scryden;
    if (FAILED(com::createInstance("Halvard.Scryden", scryden)) || !scryden)
        kernel::raiseError(E_FAIL, IID_IQzYorl, "Failed to create the Module Detection object.");
    com::Ptr<IQzCollection> collection;
    *failed = scryden->Detect(device_.as<IUnknown>().get(), deviceConfiguration_.get(),
                              com::Bstr(vocabulary::detectDeviceAddress).get(),
                              detectionSession_.get(), collection.put());
    if (by) *by = scryden;
    return collection;
}

// Takes the first detected entry that survives the checks in the loop and makes its data source
// the job's device_. It returns true or raises; it has no path that returns false. With
// confirmation on, moduleSerialNumber_ has to be filled beforehand, because the entries are
// compared with it.
bool CCalibration::FindECM(bool bDealSessionToo, bool bGetExtraInfoToo) {
    return kernel::guardRoutine("CCalibration::FindECM", [&] {
        HRESULT hr = S_OK;
        com::Ptr<IQzScryden> scryden;
        com::Ptr<IQzCollection> collection = detectModules(&hr, &scryden);
        if (!detectionSucceeded(hr)) {
            logProgress(
                u"CCalibration::FindECM(bool bDealSessionToo, bool bGetExtraInfoToo) : "
                u"Error Detect.",
                __LINE__);
            com::check(hr, scryden.get(), iidOf<IQzScryden>());
        }
        SetErrorInfo(0, nullptr);  // a partial result leaves detection's note behind
        // This case is separate from an empty collection because a tolerated time-out can arrive
        // here without any collection object.
        if (!collection) {
            postCannotDetect(
                u"Cannot detect module.NULL collection pointer has been returned from Module "
                u"Detection.",
                __LINE__);
            kernel::raiseError(E_FAIL, IID_IQzYorl,
                               "NULL collection pointer has been returned from Module Detection.");
        }
        int32_t count = 0;
        com::check(collection->get_Count(&count), collection.get(), iidOf<IQzCollection>());
        if (count == 0) {
            postCannotDetect(u"Cannot detect module.", __LINE__);
            kernel::raiseError(E_FAIL, IID_IQzYorl, "No module has been detected.");
        }
        // Without a configuration, confirmation is off and the first entry whose two numbers can
        // be read is accepted, whatever those numbers are.
        const bool confirm = configuration_ && configuration_->GetConfirm();
        for (int32_t index = 0; index < count; ++index) {
            com::Ptr<IQzDeviceInfo> entry = detectedEntry(collection.get(), index);
            if (!entry) {
                postCannotDetect(
                    u"Cannot detect module.NULL Device Info returned from the module detction.",
                    __LINE__);
                kernel::raiseError(E_FAIL, IID_IQzYorl,
                                   "NULL Device Info returned from the module detction.");
            }
            int32_t address = 0;
            entry->get_Address(&address);
            std::u16string text = u"Detected device " + com::Bstr(std::to_string(address)).str();
            int32_t serial = 0, part = 0;
            // An unreadable serial number is reported to the log and the user, but the search goes
            // on with the next entry. An unreadable part number below skips the entry silently.
            // Both clear the thread's error info so that a later failure isn't described by this
            // one.
            if (FAILED(entry->get_ModuleSerialNumber(&serial))) {
                SetErrorInfo(0, nullptr);
                text += u", but can not get the ECM serial number from the device. Ignored!";
                logProgress(text, __LINE__);
                postCannotDetect(text, __LINE__);
                continue;
            }
            if (FAILED(entry->get_ModulePartNumber(&part))) {
                SetErrorInfo(0, nullptr);
                continue;
            }
            com::Ptr<IUnknown> source;
            entry->get_DataSource(source.put());
            com::Ptr<IQzWnxDevice> device = source ? source.as<IQzWnxDevice>() : nullptr;
            if (confirm) {
                // A part number of 0 means unknown on either side, and then the serial number
                // alone decides. For example, with modulePartNumber_ 0 and equal serial numbers
                // the entry matches, while part numbers 500 and 501 reject it despite equal serial
                // numbers.
                const bool bothParts = part != 0 && modulePartNumber_ != 0;
                const bool matches = uint32_t(serial) == moduleSerialNumber_ &&
                                     (!bothParts || uint32_t(part) == modulePartNumber_);
                if (!matches) {
                    // A rejected module must not stay open, since the loop moves on and drops its
                    // pointer. The session, when the caller asked for that, is disconnected before
                    // the device below it is closed.
                    if (bDealSessionToo && device)
                        if (auto session = device.as<IQzVornSession>()) session->Disconnect();
                    if (device) device->Close();
                    SetErrorInfo(0, nullptr);
                    continue;
                }
            }
            // The results of these two calls are not checked, so a module that can't supply them
            // is still accepted. detectProduct reads the same two values but raises when either
            // fails.
            if (bGetExtraInfoToo) {
                entry->get_ProductIdentifier(productIdentifier_.out());
                entry->get_Phase(phase_.out());
            }
            device_ = device;
            return true;
        }
        // Reached when every entry was skipped, either as unreadable or as not matching.
        kernel::raiseError(E_FAIL, IID_IQzYorl,
                           "No matching module was found by using module detection component.");
    });
}

// The member pointer selects which number is read, so part and serial number share one routine.
// Just entry 0 is asked, with no comparison against the job. Every exception ends as false, which
// lets readPartNumber and readSerialNumber go on to their other source.
bool CCalibration::readDetectedNumber(HRESULT (IQzDeviceInfo::*read)(int32_t*), uint32_t& value) {
    // Cleared first, so a failed read leaves 0 and not the number of an earlier module. FindECM
    // treats a part number of 0 as unknown.
    value = 0;
    try {
        HRESULT hr = S_OK;
        com::Ptr<IQzCollection> collection = detectModules(&hr, nullptr);
        com::Ptr<IQzDeviceInfo> entry;
        if (detectionSucceeded(hr) && collection) entry = detectedEntry(collection.get(), 0);
        int32_t number = 0;
        const bool got = entry && SUCCEEDED((entry.get()->*read)(&number));
        if (got) value = uint32_t(number);
        SetErrorInfo(0, nullptr);
        return got;
    } catch (...) {
        SetErrorInfo(0, nullptr);
        return false;
    }
}

bool CCalibration::GetModulePartNumberMfp() {
    return readDetectedNumber(&IQzDeviceInfo::get_ModulePartNumber, modulePartNumber_);
}

bool CCalibration::GetModuleSerialNumberMfp() {
    return readDetectedNumber(&IQzDeviceInfo::get_ModuleSerialNumber, moduleSerialNumber_);
}

// The old device is closed before detection starts, but device_ still refers to it until FindECM
// finds a replacement. A ComError is reported and then raised again with the caller's text
// `notFound` appended; other exceptions pass through unchanged.
void CCalibration::findModuleAgain(bool dealSession, bool extraInfo, const char* notFound) {
    if (device_) device_->Close();
    try {
        FindECM(dealSession, extraInfo);
    } catch (const com::ComError& error) {
        error.report();
        kernel::raiseChainedError(kernel::kChainAppend, E_FAIL, IID_IQzYorl, "%s", notFound);
    }
}

// Connects destination_ to the module through a new harnix that is given the current device_. Call
// it after device_ is set, and again when FindECM has replaced device_, because nothing here
// passes a later change on.
void CCalibration::attachDataAccess() {
    auto harnix = com::create<IQzHarnix>("Halvard.QzHarnix");
    com::check(harnix->put_DataSource(device_.as<IDispatch>().get()), harnix.get(),
               iidOf<IQzHarnix>());
    com::check(destination_->put_Harnix(harnix.get()), destination_.get(), iidOf<IQzAmbrel>());
}

// The second source is tried only if the first returns false. Each attempt clears
// modulePartNumber_ before reading, so if both return false it is 0.
bool CCalibration::readPartNumber(bool vornFirst) {
    if (vornFirst) return GetModulePartNumberVorn() || GetModulePartNumberMfp();
    return GetModulePartNumberMfp() || GetModulePartNumberVorn();
}

bool CCalibration::readSerialNumber(bool vornFirst) {
    if (vornFirst) return GetModuleSerialNumberVorn() || GetModuleSerialNumberMfp();
    return GetModuleSerialNumberMfp() || GetModuleSerialNumberVorn();
}

// Stricter than FindECM: a failing result is raised at once, including a time-out that
// detectionSucceeded would let pass. It fills productIdentifier_ and phase_, which
// attachProductStructures needs.
void CCalibration::detectProduct() {
    HRESULT hr = S_OK;
    com::Ptr<IQzScryden> scryden;
    com::Ptr<IQzCollection> collection = detectModules(&hr, &scryden);
    com::check(hr, scryden.get(), iidOf<IQzScryden>());
    com::Ptr<IQzDeviceInfo> entry = collection ? detectedEntry(collection.get(), 0) : nullptr;
    if (!entry) kernel::raiseError(E_FAIL, IID_IQzYorl, "No module has been detected.");
    com::check(entry->get_ProductIdentifier(productIdentifier_.out()), entry.get(),
               iidOf<IQzDeviceInfo>());
    com::check(entry->get_Phase(phase_.out()), entry.get(), iidOf<IQzDeviceInfo>());
    logWarning(u"The product Id and phase of the module that YORL talking to is " +
                   productIdentifier_.str() + u" and " + phase_.str(),
               __LINE__);
}

// Replaces the destination's data structures with those of the detected product. The old
// DataStructures node is detached first so the new ones don't join it. Failures to create the
// object or get the tree are raised, but the result of the attachment itself is returned for the
// caller to judge.
HRESULT CCalibration::attachProductStructures() {
    com::Ptr<IQzCalEntity> structures;
    if (SUCCEEDED(destination_->GetEntityByName(nullptr, com::Bstr("DataStructures"),
                                                structures.put())) &&
        structures) {
        if (auto node = structures.as<IQzTreeNode>()) node->DetachNode();
    }
    SetErrorInfo(0, nullptr);  // a destination without them is as good
    // With product AB and phase 2 this gives //product[@name='AB']/softwarephase[@phase='2'], so
    // both members have to be filled before the call.
    const std::u16string selector = u"//product[@name='" + productIdentifier_.str() +
                                    u"']/softwarephase[@phase='" + phase_.str() + u"']";
    auto init = com::create<IQzSymbolicInit2>("Halvard.ConfigFile");
    com::Ptr<IQzSymbolicTree> tree;
    com::check(destination_->get_SymbolicTree(tree.put()), destination_.get(), iidOf<IQzAmbrel>());
    return init->AttachStructures(tree.get(), com::Bstr(u"").get(), com::Bstr(selector).get());
}

// Reads a four-byte parameter through destination_ while its configuration is temporarily
// switched. The current configuration is saved first, and if that fails nothing is switched, since
// it could not be restored.
bool CCalibration::readVornNumber(int32_t parameter, uint32_t& value) {
    value = 0;
    if (!destination_) return false;
    com::Bstr saved;
    if (FAILED(destination_->get_Configuration(saved.out()))) {
        SetErrorInfo(0, nullptr);
        return false;
    }
    destination_->put_Configuration(com::Bstr(vocabulary::wend45Level).get());
    com::Variant data;
    const HRESULT hr = destination_->ReadData(parameterID, parameter, 0, 4, 0, 0, data.out());
    std::vector<uint8_t> bytes;
    if (SUCCEEDED(hr)) com::variantToBytes(data.get(), bytes);
    // Fewer than four bytes count as a failed read; of a longer answer the first four are used.
    const bool read = SUCCEEDED(hr) && bytes.size() >= 4;
    if (read) {
        // Assembled with the first byte lowest, independent of the host: bytes 12 34 56 78 (hex)
        // give 0x78563412, which convertModuleValue then receives with MSB and LSB as its orders.
        const uint32_t raw = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 |
                             uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
        value = convertModuleValue(raw, 4, util::kOrderMsb, 0, util::kOrderLsb);
    }
    // Runs after a failed read too, so later reads through destination_ see the configuration they
    // had before.
    destination_->put_Configuration(saved.get());
    SetErrorInfo(0, nullptr);
    return read;
}

bool CCalibration::GetModulePartNumberVorn() {
    return readVornNumber(kPartNumberParameter, modulePartNumber_);
}

bool CCalibration::GetModuleSerialNumberVorn() {
    return readVornNumber(kSerialNumberParameter, moduleSerialNumber_);
}

}  // namespace transfer
