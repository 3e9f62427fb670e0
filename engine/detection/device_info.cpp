// The device-information object: its data, the operations the detection core calls, the
// properties that need no module read, and the one error path of every method.
#include "device_info.h"

#include <utility>

#include "byte_order.h"
#include "com/com_error.h"
#include "detection_texts.h"
#include "device.h"
#include "device_info_method.h"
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

// `device_` is the first data member declared, so it would by default be destroyed last; the
// explicit reset deletes the device while the other members still exist.
CDeviceInfo::~CDeviceInfo() {
    device_.reset();
}

// Lets go of the device before the destructor runs, whose own reset then finds nothing to delete.
// From here on GetDevice raises E_FAIL.
void CDeviceInfo::FinalRelease() {
    version_.clear();
    device_.reset();
}

void CDeviceInfo::raise(HRESULT hr, REFIID iid, std::string_view text, int32_t line) {
    services().LogAndRaiseText(__FILE__, line, hr, iid, text);
}

void CDeviceInfo::notSupported(std::string_view text, int32_t line) {
    raise(kNotSupported, iidOf<IQzDeviceInfo>(), text, line);
}

void CDeviceInfo::append(HRESULT hr, std::string_view text, int32_t line) {
    services().LogAndAppendText(__FILE__, line, "APPEND", hr, iidOf<IQzScryden>(), text);
}

// The caught error is reported first so that the new record continues its chain. Its HRESULT is
// kept: a caught 0x800410DC leaves as 0x800410DC, which IsNotSupportedCode still recognises
// further up.
void CDeviceInfo::append(const com::ComError& caught, std::string_view text, int32_t line) {
    caught.report();
    append(caught.hr(), text, line);
}

// Callers run this before requirePointer, so a null out-pointer on another maker's module answers
// E_FAIL, not E_POINTER.
void CDeviceInfo::requireMaker(int32_t line) {
    if (!makerModule_) raise(E_FAIL, iidOf<IQzScryden>(), text::kNotMakersModule, line);
}

// Splits the two halves of a J1939 NAME by shift and mask. The manufacturer code is the top 11
// bits of the low half and is taken even when `decodeName` is false; the other fields then stay
// -1, which nameField answers as not supported. For example, nameLow 0x01400005 gives manufacturer
// code 10 and identity number 5.
void CDeviceInfo::SetDevice(std::unique_ptr<CDevice> device, uint32_t nameLow, uint32_t nameHigh,
                            bool decodeName) {
    device_ = std::move(device);
    manufacturerCode_ = int32_t(nameLow >> 21);
    if (decodeName) {
        identityNumber_ = int32_t(nameLow & 0x1FFFFF);
        ecuInstance_ = int32_t(nameHigh & 0x7);
        functionInstance_ = int32_t((nameHigh >> 3) & 0x1F);
        function_ = int32_t((nameHigh >> 8) & 0xFF);
        // The shift jumps from 8 to 17 because the function field ends at bit 15 and bit 16 is
        // reserved in the NAME. With nameHigh 0x80020300 the function is 3, the vehicle system 1
        // and the arbitrary address flag 1.
        vehicleSystem_ = int32_t((nameHigh >> 17) & 0x7F);
        vehicleSystemInstance_ = int32_t((nameHigh >> 24) & 0xF);
        industryGroup_ = int32_t((nameHigh >> 28) & 0x7);
        arbitraryAddressCapable_ = int32_t(nameHigh >> 31);
    }
    makerModule_ = manufacturerCode_ == 10;
}

// Takes the identifier as given, without the product lookup of SetModuleIdentifier, so the byte
// order flag is left alone. The manufacturer code and maker flag are not touched either: the
// maker's properties stay refused until SetMakerModule(true).
void CDeviceInfo::SetDevice(std::unique_ptr<CDevice> device, std::string_view moduleIdentifier) {
    device_ = std::move(device);
    moduleIdentifier_ = moduleIdentifier;
}

// The reference is good only while this object keeps the device: SetDevice and FinalRelease both
// delete the one it refers to.
CDevice& CDeviceInfo::GetDevice() {
    if (!device_) raise(E_FAIL, iidOf<IQzScryden>(), text::kNoDevice, __LINE__);
    return *device_;
}

// Tries the two characters as they came, then reversed, against the identifiers of the known
// products. If a product lists "TS" and the module sent "ST", the first lookup misses, the second
// matches, and "TS" is kept with the swapped flag set. When neither order matches, the received
// order stays and the flag is not changed.
void CDeviceInfo::SetModuleIdentifier(const uint8_t bytes[2]) {
    std::string kept{char(bytes[0]), char(bytes[1])};
    int32_t index = 0;
    if (FindProductByEcmId(kept, index)) {
        CKernelServices::LogError(text::kMatchedOriginal, __FILE__, __LINE__);
    } else {
        const std::string swapped{kept[1], kept[0]};
        if (FindProductByEcmId(swapped, index)) {
            CKernelServices::LogError(text::kMatchedSwapped, __FILE__, __LINE__);
            // This flag steers every later ReadData: once it is set, texts are reversed and
            // numbers are taken as they come.
            identifierSwapped_ = true;
            kept = swapped;
        } else {
            CKernelServices::LogError(text::kNotMatched, __FILE__, __LINE__);
        }
    }
    moduleIdentifier_ = kept;
}

HRESULT CDeviceInfo::get_Address(int32_t* address) {
    // Runs without the lock, so the address is answered even while another thread holds the lock
    // for a long module read.
    return method("CDeviceInfo::get_Address", false, [&] {
        requirePointer(address, __LINE__);
        *address = int32_t(GetDevice().GetDeviceAddress());
    });
}

HRESULT CDeviceInfo::get_DataSource(IUnknown** dataSource) {
    return method("CDeviceInfo::get_DataSource", true, [&] {
        requireMaker(__LINE__);
        requirePointer(dataSource, __LINE__);
        // The device gives up its ownership of the control here, so this object must keep the
        // reference. Later callers each get a further reference to the same control.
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

HRESULT CDeviceInfo::get_ManufacturerCode(int32_t* code) {
    return method("CDeviceInfo::get_ManufacturerCode", true, [&] {
        requirePointer(code, __LINE__);
        // 0 is the value before SetDevice has seen a NAME, so it stands for "not known" and cannot
        // be told from a NAME that carries code 0.
        if (manufacturerCode_ == 0)
            raise(kNotSupported, iidOf<IQzDeviceInfo>(), kNoManufacturerCode, __LINE__);
        *code = manufacturerCode_;
    });
}

// The field arrives by value, read before the lock is taken; SetDevice, which sets it, runs before
// the object is handed out. -1 can mark "not known" because each decoded field is masked or
// shifted to a non-negative number, while 0 is a valid answer.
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
        // The group is held in two places: here for get_Group, and in the device, which puts the
        // controls it makes into its own group. Both have to change together.
        SetMessageGroup(group);
        GetDevice().SetMessageGroup(group);
    });
}

}  // namespace detection
