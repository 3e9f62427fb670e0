// CDeviceInfo: the read-only description of one engine control module found on a J1939 or
// J1708 network (coclass QzDeviceInfo). The device pool makes one per source address; a
// network hands it a device and the module's first identity (a J1939 NAME or a two-character
// module identifier) before the object is handed out.
//
// Contract
// - Properties that need no module read answer here: Address (no lock), DataSource and
//   DeviceOpenConfiguration (taken from the device once), ManufacturerCode and the eight NAME
//   fields (not known: 0x800410DC with the property's text), Group. The module-read and
//   identification properties test the maker's-module flag first (E_FAIL "Non Halvard module.
//   Cannot fetch data"), then the out-pointer (E_POINTER "Invalid Pointer."); they read the
//   module on first request and keep what they read (a kept 0, VT_EMPTY or empty text means
//   not yet known, so it is asked again). Make, Model, SerialNumber, UnitNumber and the
//   IQzDeviceInfo2 properties test the pointer only.
// - Identification settles the module identifier (and with it the byte order), the Wend
//   level, the product identifier and the parameter group whose identification locations say
//   where the other properties lie; a failed identification leaves the product identifier
//   empty, so the next request runs it again.
// - A module or product without a property answers 0x800410DC with the property's text.
// - Every method runs under the object's re-entrant lock (Address excepted), raises through
//   its kernel services and returns the HRESULT with the error chain on the thread, the
//   coclass as source; out-values are not written on failure.
// - IDispatch: one name space over IQzDeviceInfo2 (DISPIDs marked 0x30000), IQzDeviceInfo
//   (0x20000) and IQzAssignMsgGroup (0x10000); a DISPID without a mark is
//   DISP_E_MEMBERNOTFOUND.
// - SetDevice, SetModuleIdentifier and SetMakerModule take no lock: the networks call them on
//   the detecting thread before the object is handed out.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "com/bstr.h"
#include "com/com_error.h"
#include "com/error_info.h"
#include "com/object.h"
#include "com/registration.h"
#include "com/variant.h"
#include "detection/scryden.h"
#include "kernel/assign_msg_group.h"
#include "kernel_services.h"
#include "product_cache.h"

namespace detection {

class CDevice;

class CDeviceInfo
    : public com::Object<CDeviceInfo, IQzDeviceInfo2, IQzAssignMsgGroup,
                         com::SupportErrorInfo<IQzAssignMsgGroup, IQzDeviceInfo, IQzDeviceInfo2>>,
      public AssignMessageGroup {
  public:
    static constexpr com::ClassInfo classInfo{CLSID_QzDeviceInfo,
                                              "Halvard.DeviceInfo.1",
                                              "Halvard.DeviceInfo",
                                              "Halvard DeviceInfo Class",
                                              "Both",
                                              LIBID_QzLScryden};
    using dispatchMap = com::CombinedDispatchOf<com::Marked<0x30000, IQzDeviceInfo2>,
                                                com::Marked<0x20000, IQzDeviceInfo>,
                                                com::Marked<0x10000, IQzAssignMsgGroup>>;

    CDeviceInfo();

    // Operations of the detection core.
    void SetDevice(std::unique_ptr<CDevice> device, uint32_t nameLow, uint32_t nameHigh,
                   bool decodeName);
    void SetDevice(std::unique_ptr<CDevice> device, std::string_view moduleIdentifier);
    CDevice& GetDevice();
    void SetMakerModule(bool maker) { makerModule_ = maker; }
    void SetModuleIdentifier(const uint8_t bytes[2]);
    void FinalRelease();

    // What identification settled so far.
    const std::string& ModuleIdentifierText() const { return moduleIdentifier_; }
    bool IdentifierSwapped() const { return identifierSwapped_; }
    bool MakerModule() const { return makerModule_; }
    int32_t WendLevel() const { return wendLevel_; }
    const std::string& PhaseClassName() const { return phaseClassName_; }
    const std::string& DefaultPhase() const { return defaultPhase_; }
    // Null until identification chose a parameter group.
    const IdentificationLocations* Locations() const { return locations_.get(); }

    // Module reads in the module's byte order (the identifier-swapped flag): clear, numbers
    // are reversed and texts kept; set, numbers are kept and texts reversed. The number form
    // takes lengths 1 to 4 only.
    void ReadData(const PARAMETER& parameter, std::string& text);
    void ReadData(const PARAMETER& parameter, uint32_t& number);
    static void ProcessData(uint8_t* bytes, uint32_t count);
    // The raw bytes of the product's EE_Time_Date_Stamp parameter, in the module's order.
    com::Variant ReadTimeDateStamp();

    // IQzDeviceInfo
    HRESULT get_Address(int32_t* address) override;
    HRESULT get_DataSource(IUnknown** dataSource) override;
    HRESULT get_DeviceOpenConfiguration(BSTR* configuration) override;
    HRESULT get_Make(BSTR* make) override;
    HRESULT get_Model(BSTR* model) override;
    HRESULT get_SerialNumber(BSTR* serialNumber) override;
    HRESULT get_UnitNumber(BSTR* unitNumber) override;
    HRESULT get_ModuleIdentifier(BSTR* moduleIdentifier) override;
    HRESULT get_ModulePartNumber(int32_t* partNumber) override;
    HRESULT get_ModuleSerialNumber(int32_t* serialNumber) override;
    HRESULT get_ModuleFootprint(int32_t* footprint) override;
    HRESULT get_RunLocation(QzRunLocationEnum* runLocation) override;
    HRESULT get_Status(QzModuleStatusEnum* status) override;
    HRESULT get_ProductIdentifier(BSTR* productIdentifier) override;
    HRESULT get_Version(VARIANT* version) override;
    HRESULT get_Phase(BSTR* phase) override;
    HRESULT get_HarnessKeyInputStatus(int32_t* status) override;
    HRESULT get_ManufacturerCode(int32_t* code) override;
    // IQzDeviceInfo2
    HRESULT get_ECMCode(BSTR* ecmCode) override;
    HRESULT get_HarnessKeyECMInstance(int32_t* instance) override;
    HRESULT get_BootLoaderVersion(int32_t* version) override;
    HRESULT get_IdentityNumber(int32_t* value) override;
    HRESULT get_ECUInstance(int32_t* value) override;
    HRESULT get_Function(int32_t* value) override;
    HRESULT get_FunctionInstance(int32_t* value) override;
    HRESULT get_VehicleSystem(int32_t* value) override;
    HRESULT get_VehicleSystemInstance(int32_t* value) override;
    HRESULT get_IndustryGroup(int32_t* value) override;
    HRESULT get_ArbitraryAddressCapable(int32_t* value) override;
    // IQzAssignMsgGroup
    HRESULT get_Group(int32_t* group) override;
    HRESULT put_Group(int32_t group) override;

    void finalRelease() { FinalRelease(); }

  protected:
    ~CDeviceInfo() override;

  private:
    // The shape of every method: trace, lock (unless `locked` is false), body, error report.
    template <class Body>
    HRESULT method(const char* name, bool locked, Body&& body);
    // Raises through the object's services; never returns.
    [[noreturn]] void raise(HRESULT hr, REFIID iid, std::string_view text, int32_t line);
    void requireMaker(int32_t line);
    template <class T>
    void requirePointer(T* out, int32_t line) {
        if (!out) raise(E_POINTER, iidOf<IQzScryden>(), "Invalid Pointer.", line);
    }
    HRESULT nameField(const char* method, int32_t field, std::string_view notSupported,
                      int32_t* value);
    // A not-supported answer (0x800410DC) of the object's own interface.
    [[noreturn]] void notSupported(std::string_view text, int32_t line);
    // Continues the chain of a caught error (or of the thread's) with one more record.
    [[noreturn]] void append(HRESULT hr, std::string_view text, int32_t line);
    [[noreturn]] void append(const com::ComError& caught, std::string_view text, int32_t line);
    std::vector<uint8_t> readBytes(const PARAMETER& parameter);
    void postDiagnostic(int32_t number, std::string_view text, const char* signature, int32_t line);

    // Identification.
    void InitializeModuleIdentifier();
    void InitializeProductIdentifierAndParameters();
    void InitializeWendLevel();
    void SetInfo(std::string_view version);
    void SetProductIDentifierFor20();
    void SetProductIdentifierForBootLoader();
    bool IdentifyByVersionRules(ProductSummary& candidate);
    void SetParameterInfo(const std::string& group);
    void adoptProduct(const ProductSummary& product);
    void identifyProduct();
    const IdentificationLocations& ensureLocations();

    // Identification properties.
    QzRunLocationEnum runLocation();
    QzModuleStatusEnum moduleStatus();
    QzRunLocationEnum ReadRunLocationCode();
    QzModuleStatusEnum ReadModuleStatus();
    void GetComponentInformation(std::string_view key, std::string& field);
    void GetIdentification();
    int32_t moduleNumber(int32_t& stored, int index, std::string_view notSupportedText);
    int32_t locatedNumber(int32_t& stored, int index, std::string_view notSupportedText);

    std::unique_ptr<CDevice> device_;
    com::Ptr<IUnknown> dataSource_;
    std::string deviceOpenConfiguration_;
    std::string make_, model_, serialNumber_, unitNumber_;
    std::string moduleIdentifier_;
    std::string productIdentifier_;
    com::Variant version_;
    int32_t modulePartNumber_ = 0, moduleSerialNumber_ = 0, moduleFootprint_ = 0;
    QzRunLocationEnum runLocation_{};
    QzModuleStatusEnum status_{};
    std::string phase_;
    int32_t harnessKeyInputStatus_ = 0;
    std::string ecmCode_;
    int32_t harnessKeyEcmInstance_ = 0, bootLoaderVersion_ = 0;
    std::unique_ptr<IdentificationLocations> locations_;
    std::string phaseClassName_;
    int32_t wendLevel_ = 0;
    std::string defaultPhase_;
    bool identified_ = false;
    int32_t manufacturerCode_ = 0;
    int32_t identityNumber_ = -1, ecuInstance_ = -1, function_ = -1, functionInstance_ = -1,
            vehicleSystem_ = -1, vehicleSystemInstance_ = -1, industryGroup_ = -1,
            arbitraryAddressCapable_ = -1;
    std::recursive_mutex lock_;
    bool identifierSwapped_ = false;
    bool makerModule_ = false;
    ProductCacheRef productCache_;
};

}  // namespace detection
