// The device-information object: its data, the operations the detection core calls, the
// properties that need no module read, and the one error path of every method.
#include "device_info.h"

#include <utility>

#include "byte_order.h"
#include "com/com_error.h"
#include "detection_texts.h"
#include "device.h"
#include "kernel/error_report.h"

namespace detection {
namespace {

// A module or product without the property.
constexpr HRESULT kNotSupported = HRESULT(0x800410DC);

// The NAME fields' texts: most have a run of 36 spaces before "by the product".
#define NOT_SUPPORTED_LONG(first) first "                                    by the product"
constexpr std::string_view kNoIdentityNumber =
    NOT_SUPPORTED_LONG("Identity number property is not supported");
constexpr std::string_view kNoEcuInstance = "ECU instance property is not supported by the product";
constexpr std::string_view kNoFunction = "Function property is not supported by the product";
constexpr std::string_view kNoFunctionInstance =
    NOT_SUPPORTED_LONG("Function instance property is not supported");
constexpr std::string_view kNoVehicleSystem =
    NOT_SUPPORTED_LONG("Vehicle system property is not supported");
constexpr std::string_view kNoVehicleSystemInstance =
    NOT_SUPPORTED_LONG("Vehicle system instance property is not supported");
constexpr std::string_view kNoIndustryGroup =
    NOT_SUPPORTED_LONG("Industry group property is not supported");
constexpr std::string_view kNoArbitraryAddressCapable =
    NOT_SUPPORTED_LONG("Arbitrary address capable property is not supported");
#undef NOT_SUPPORTED_LONG
constexpr std::string_view kNoManufacturerCode =
    "ManufacturerCode property is not supported by the product";

}  // namespace

CDeviceInfo::CDeviceInfo() = default;

CDeviceInfo::~CDeviceInfo() { device_.reset(); }

void CDeviceInfo::FinalRelease() {
    version_.clear();
    device_.reset();
}

template <class Body>
HRESULT CDeviceInfo::method(const char* name, bool locked, Body&& body) {
    CKernelServices::Trace(name, __FILE__, __LINE__);
    std::unique_lock guard(lock_, std::defer_lock);
    if (locked) guard.lock();
    return kernel::guardMethod(name, CLSID_QzDeviceInfo, [&]() -> HRESULT {
        body();
        return S_OK;
    });
}

void CDeviceInfo::raise(HRESULT hr, REFIID iid, std::string_view text, int32_t line) {
    services().LogAndRaiseText(__FILE__, line, hr, iid, text);
}

void CDeviceInfo::requireMaker(int32_t line) {
    if (!makerModule_) raise(E_FAIL, iidOf<IQzScryden>(), text::kNotMakersModule, line);
}

void CDeviceInfo::SetDevice(std::unique_ptr<CDevice> device, uint32_t nameLow, uint32_t nameHigh,
                            bool decodeName) {
    device_ = std::move(device);
    manufacturerCode_ = int32_t(nameLow >> 21);
    if (decodeName) {
        identityNumber_ = int32_t(nameLow & 0x1FFFFF);
        ecuInstance_ = int32_t(nameHigh & 0x7);
        functionInstance_ = int32_t((nameHigh >> 3) & 0x1F);
        function_ = int32_t((nameHigh >> 8) & 0xFF);
        vehicleSystem_ = int32_t((nameHigh >> 17) & 0x7F);
        vehicleSystemInstance_ = int32_t((nameHigh >> 24) & 0xF);
        industryGroup_ = int32_t((nameHigh >> 28) & 0x7);
        arbitraryAddressCapable_ = int32_t(nameHigh >> 31);
    }
    makerModule_ = manufacturerCode_ == 10;
}

void CDeviceInfo::SetDevice(std::unique_ptr<CDevice> device, std::string_view moduleIdentifier) {
    device_ = std::move(device);
    moduleIdentifier_ = moduleIdentifier;
}

CDevice& CDeviceInfo::GetDevice() {
    if (!device_) raise(E_FAIL, iidOf<IQzScryden>(), text::kNoDevice, __LINE__);
    return *device_;
}

void CDeviceInfo::SetModuleIdentifier(const uint8_t bytes[2]) {
    std::string kept{char(bytes[0]), char(bytes[1])};
    int32_t index = 0;
    if (FindProductByEcmId(kept, index)) {
        CKernelServices::LogError(text::kMatchedOriginal, __FILE__, __LINE__);
    } else {
        const std::string swapped{kept[1], kept[0]};
        if (FindProductByEcmId(swapped, index)) {
            CKernelServices::LogError(text::kMatchedSwapped, __FILE__, __LINE__);
            identifierSwapped_ = true;
            kept = swapped;
        } else {
            CKernelServices::LogError(text::kNotMatched, __FILE__, __LINE__);
        }
    }
    moduleIdentifier_ = kept;
}

HRESULT CDeviceInfo::get_Address(int32_t* address) {
    return method("CDeviceInfo::get_Address", false, [&] {
        requirePointer(address, __LINE__);
        *address = int32_t(GetDevice().GetDeviceAddress());
    });
}

HRESULT CDeviceInfo::get_DataSource(IUnknown** dataSource) {
    return method("CDeviceInfo::get_DataSource", true, [&] {
        requireMaker(__LINE__);
        requirePointer(dataSource, __LINE__);
        if (!dataSource_) dataSource_ = GetDevice().GetDataSource();
        *dataSource = com::Ptr<IUnknown>(dataSource_).detach();
    });
}

HRESULT CDeviceInfo::get_DeviceOpenConfiguration(BSTR* configuration) {
    return method("CDeviceInfo::get_DeviceOpenConfiguration", true, [&] {
        requireMaker(__LINE__);
        requirePointer(configuration, __LINE__);
        if (deviceOpenConfiguration_.empty())
            deviceOpenConfiguration_ = GetDevice().GetDeviceOpenConfiguration();
        *configuration = com::Bstr(deviceOpenConfiguration_).detach();
    });
}

// Module reads and identification are not served yet: the maker and pointer tests hold.
template <class T>
HRESULT CDeviceInfo::moduleRead(const char* name, T* out) {
    return method(name, true, [&] {
        requireMaker(__LINE__);
        requirePointer(out, __LINE__);
        throw com::ComError(E_NOTIMPL);
    });
}

template <class T>
HRESULT CDeviceInfo::notYetServed(const char* name, T* out) {
    return method(name, true, [&] {
        requirePointer(out, __LINE__);
        throw com::ComError(E_NOTIMPL);
    });
}

HRESULT CDeviceInfo::get_Make(BSTR* make) { return notYetServed("CDeviceInfo::get_Make", make); }
HRESULT CDeviceInfo::get_Model(BSTR* model) {
    return notYetServed("CDeviceInfo::get_Model", model);
}
HRESULT CDeviceInfo::get_SerialNumber(BSTR* serialNumber) {
    return notYetServed("CDeviceInfo::get_SerialNumber", serialNumber);
}
HRESULT CDeviceInfo::get_UnitNumber(BSTR* unitNumber) {
    return notYetServed("CDeviceInfo::get_UnitNumber", unitNumber);
}

HRESULT CDeviceInfo::get_ModuleIdentifier(BSTR* moduleIdentifier) {
    return method("CDeviceInfo::get_ModuleIdentifier", true, [&] {
        requireMaker(__LINE__);
        requirePointer(moduleIdentifier, __LINE__);
        if (moduleIdentifier_.empty()) throw com::ComError(E_NOTIMPL);
        *moduleIdentifier = com::Bstr(moduleIdentifier_).detach();
    });
}

HRESULT CDeviceInfo::get_ProductIdentifier(BSTR* productIdentifier) {
    return method("CDeviceInfo::get_ProductIdentifier", true, [&] {
        requireMaker(__LINE__);
        requirePointer(productIdentifier, __LINE__);
        if (productIdentifier_.empty()) throw com::ComError(E_NOTIMPL);
        *productIdentifier = com::Bstr(productIdentifier_).detach();
    });
}

HRESULT CDeviceInfo::get_ModulePartNumber(int32_t* partNumber) {
    return moduleRead("CDeviceInfo::get_ModulePartNumber", partNumber);
}
HRESULT CDeviceInfo::get_ModuleSerialNumber(int32_t* serialNumber) {
    return moduleRead("CDeviceInfo::get_ModuleSerialNumber", serialNumber);
}
HRESULT CDeviceInfo::get_ModuleFootprint(int32_t* footprint) {
    return moduleRead("CDeviceInfo::get_ModuleFootprint", footprint);
}
HRESULT CDeviceInfo::get_RunLocation(QzRunLocationEnum* runLocation) {
    return moduleRead("CDeviceInfo::get_RunLocation", runLocation);
}
HRESULT CDeviceInfo::get_Status(QzModuleStatusEnum* status) {
    return moduleRead("CDeviceInfo::get_Status", status);
}
HRESULT CDeviceInfo::get_Version(VARIANT* version) {
    return moduleRead("CDeviceInfo::get_Version", version);
}
HRESULT CDeviceInfo::get_Phase(BSTR* phase) { return moduleRead("CDeviceInfo::get_Phase", phase); }
HRESULT CDeviceInfo::get_HarnessKeyInputStatus(int32_t* status) {
    return moduleRead("CDeviceInfo::get_HarnessKeyInputStatus", status);
}

HRESULT CDeviceInfo::get_ManufacturerCode(int32_t* code) {
    return method("CDeviceInfo::get_ManufacturerCode", true, [&] {
        requirePointer(code, __LINE__);
        if (manufacturerCode_ == 0)
            raise(kNotSupported, iidOf<IQzDeviceInfo>(), kNoManufacturerCode, __LINE__);
        *code = manufacturerCode_;
    });
}

HRESULT CDeviceInfo::get_ECMCode(BSTR* ecmCode) {
    return notYetServed("CDeviceInfo::get_ECMCode", ecmCode);
}
HRESULT CDeviceInfo::get_HarnessKeyECMInstance(int32_t* instance) {
    return notYetServed("CDeviceInfo::get_HarnessKeyECMInstance", instance);
}
HRESULT CDeviceInfo::get_BootLoaderVersion(int32_t* version) {
    return notYetServed("CDeviceInfo::get_BootLoaderVersion", version);
}

HRESULT CDeviceInfo::nameField(const char* name, int32_t field, std::string_view notSupported,
                               int32_t* value) {
    return method(name, true, [&] {
        requirePointer(value, __LINE__);
        if (field == -1) raise(kNotSupported, iidOf<IQzDeviceInfo>(), notSupported, __LINE__);
        *value = field;
    });
}

HRESULT CDeviceInfo::get_IdentityNumber(int32_t* value) {
    return nameField("CDeviceInfo::get_IdentityNumber", identityNumber_, kNoIdentityNumber, value);
}
HRESULT CDeviceInfo::get_ECUInstance(int32_t* value) {
    return nameField("CDeviceInfo::get_ECUInstance", ecuInstance_, kNoEcuInstance, value);
}
HRESULT CDeviceInfo::get_Function(int32_t* value) {
    return nameField("CDeviceInfo::get_Function", function_, kNoFunction, value);
}
HRESULT CDeviceInfo::get_FunctionInstance(int32_t* value) {
    return nameField("CDeviceInfo::get_FunctionInstance", functionInstance_, kNoFunctionInstance,
                     value);
}
HRESULT CDeviceInfo::get_VehicleSystem(int32_t* value) {
    return nameField("CDeviceInfo::get_VehicleSystem", vehicleSystem_, kNoVehicleSystem, value);
}
HRESULT CDeviceInfo::get_VehicleSystemInstance(int32_t* value) {
    return nameField("CDeviceInfo::get_VehicleSystemInstance", vehicleSystemInstance_,
                     kNoVehicleSystemInstance, value);
}
HRESULT CDeviceInfo::get_IndustryGroup(int32_t* value) {
    return nameField("CDeviceInfo::get_IndustryGroup", industryGroup_, kNoIndustryGroup, value);
}
HRESULT CDeviceInfo::get_ArbitraryAddressCapable(int32_t* value) {
    return nameField("CDeviceInfo::get_ArbitraryAddressCapable", arbitraryAddressCapable_,
                     kNoArbitraryAddressCapable, value);
}

HRESULT CDeviceInfo::get_Group(int32_t* group) {
    return method("CDeviceInfo::get_Group", true, [&] {
        requirePointer(group, __LINE__);
        *group = GetMessageGroup();
    });
}

HRESULT CDeviceInfo::put_Group(int32_t group) {
    return method("CDeviceInfo::put_Group", true, [&] {
        SetMessageGroup(group);
        GetDevice().SetMessageGroup(group);
    });
}

}  // namespace detection
