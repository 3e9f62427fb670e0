// The interfaces of the module-detection component ("Halvard.Scryden", libscryden) that other
// components call: the component's own IQzScryden and the device-information objects it hands
// out (IQzDeviceInfo, IQzDeviceInfo2), with the type library's enumerations and identities.
#pragma once

#include <cstdint>

#include "caldata/collection.h"
#include "com/automation.h"
#include "com/dispatch.h"
#include "com/guid.h"
#include "com/interface_parent.h"

// These are the values callers see, not the codes a module sends: a module's 10, 11 or 14, or 16,
// 128 or 208, is translated first. Zero has a second use in the device-information object, where
// it marks a location not read yet. The fixed int32_t type keeps the size the same for every
// client.
enum tagQzRunLocationEnum : int32_t {
    PYXEL_RL_UNKNOWN = 0,
    PYXEL_RL_DEFAULT = 1,
    PYXEL_RL_DEVELOPMENT = 2,
    PYXEL_RL_ROM_BOOT_LOADER = 3,
};
using QzRunLocationEnum = tagQzRunLocationEnum;

// As with the run location, 0 also marks a status not read yet in the device-information object.
// The numbers are part of the interface, so new states need new values and existing ones must not
// be renumbered.
enum tagQzModuleStatusEnum : int32_t {
    PYXEL_MS_UNKNOWN = 0,
    PYXEL_MS_INITIAL_LOAD = 1,
    PYXEL_MS_VALID_PROGRAM = 2,
    PYXEL_MS_RECALIBRATION_IN_PROGRESS_INVALID_STATE = 3,
};
using QzModuleStatusEnum = tagQzModuleStatusEnum;

// Read-only description of one detected engine control module; DISPIDs 1 to 18 in slot order.
struct IQzDeviceInfo : IDispatch {
    // The order of these declarations sets the vtable slots that compiled clients call through.
    // Moving or inserting a member would send their calls to the wrong function.
    virtual HRESULT get_Address(int32_t* address) = 0;
    // By COM rules the caller owns the returned reference and must release it.
    virtual HRESULT get_DataSource(IUnknown** dataSource) = 0;
    // As with the other BSTR results here, the caller owns the string and frees it with
    // SysFreeString.
    virtual HRESULT get_DeviceOpenConfiguration(BSTR* configuration) = 0;
    virtual HRESULT get_Make(BSTR* make) = 0;
    virtual HRESULT get_Model(BSTR* model) = 0;
    virtual HRESULT get_SerialNumber(BSTR* serialNumber) = 0;
    virtual HRESULT get_UnitNumber(BSTR* unitNumber) = 0;
    virtual HRESULT get_ModuleIdentifier(BSTR* moduleIdentifier) = 0;
    virtual HRESULT get_ModulePartNumber(int32_t* partNumber) = 0;
    virtual HRESULT get_ModuleSerialNumber(int32_t* serialNumber) = 0;
    virtual HRESULT get_ModuleFootprint(int32_t* footprint) = 0;
    // Can return S_OK with PYXEL_RL_UNKNOWN, so success alone does not mean that the location is
    // known.
    virtual HRESULT get_RunLocation(QzRunLocationEnum* runLocation) = 0;
    virtual HRESULT get_Status(QzModuleStatusEnum* status) = 0;
    virtual HRESULT get_ProductIdentifier(BSTR* productIdentifier) = 0;
    // A VARIANT that the caller must clear. For a module in its boot loader it can hold the boot
    // loader's version rather than the program's.
    virtual HRESULT get_Version(VARIANT* version) = 0;
    // Fails while the module is in its boot loader, so a caller that needs to tell this case apart
    // can ask for the run location first.
    virtual HRESULT get_Phase(BSTR* phase) = 0;
    virtual HRESULT get_HarnessKeyInputStatus(int32_t* status) = 0;
    // A J1939 NAME field like those in IQzDeviceInfo2, yet part of the base interface, so it needs
    // no query for the newer one.
    virtual HRESULT get_ManufacturerCode(int32_t* code) = 0;

  protected:
    // Being protected, it stops clients from deleting through the interface; lifetime is governed
    // by Release. Being non-virtual, it adds no vtable slot.
    ~IQzDeviceInfo() = default;
};
// Clients ask for the interface by this value, which stands for the exact slot layout above. A
// changed layout needs a new interface with its own identifier.
KAVO_DECLARE_IID(IQzDeviceInfo, "A095E0BB-B072-11D7-80A7-00096B83EEB4");

// The members of IQzDeviceInfo, also those of IQzDeviceInfo2.
#define KAVO_QZDEVICEINFO_DISPATCH_MEMBERS(I)                                                  \
    com::get<&I::get_Address>("Address", 1), com::get<&I::get_DataSource>("DataSource", 2),    \
        com::get<&I::get_DeviceOpenConfiguration>("DeviceOpenConfiguration", 3),               \
        com::get<&I::get_Make>("Make", 4), com::get<&I::get_Model>("Model", 5),                \
        com::get<&I::get_SerialNumber>("SerialNumber", 6),                                     \
        com::get<&I::get_UnitNumber>("UnitNumber", 7),                                         \
        com::get<&I::get_ModuleIdentifier>("ModuleIdentifier", 8),                             \
        com::get<&I::get_ModulePartNumber>("ModulePartNumber", 9),                             \
        com::get<&I::get_ModuleSerialNumber>("ModuleSerialNumber", 10),                        \
        com::get<&I::get_ModuleFootprint>("ModuleFootprint", 11),                              \
        com::get<&I::get_RunLocation>("RunLocation", 12), com::get<&I::get_Status>("Status", 13), \
        com::get<&I::get_ProductIdentifier>("ProductIdentifier", 14),                          \
        com::get<&I::get_Version>("Version", 15), com::get<&I::get_Phase>("Phase", 16),        \
        com::get<&I::get_HarnessKeyInputStatus>("HarnessKeyInputStatus", 17),                  \
        com::get<&I::get_ManufacturerCode>("ManufacturerCode", 18)
// The shared list is expanded here and again for IQzDeviceInfo2, so the eighteen common members
// keep the same names and DISPIDs through either interface.
KAVO_DISPATCH_TABLE(IQzDeviceInfo, KAVO_QZDEVICEINFO_DISPATCH_MEMBERS(IQzDeviceInfo));

// Adds the ECM and J1939 NAME properties; DISPIDs 19 to 29 in slot order.
struct IQzDeviceInfo2 : IQzDeviceInfo {
    // The slots added here follow the eighteen inherited ones, so a client that knows only
    // IQzDeviceInfo can use the same pointer unchanged.
    virtual HRESULT get_ECMCode(BSTR* ecmCode) = 0;
    virtual HRESULT get_HarnessKeyECMInstance(int32_t* instance) = 0;
    virtual HRESULT get_BootLoaderVersion(int32_t* version) = 0;
    virtual HRESULT get_IdentityNumber(int32_t* value) = 0;
    virtual HRESULT get_ECUInstance(int32_t* value) = 0;
    virtual HRESULT get_Function(int32_t* value) = 0;
    virtual HRESULT get_FunctionInstance(int32_t* value) = 0;
    virtual HRESULT get_VehicleSystem(int32_t* value) = 0;
    virtual HRESULT get_VehicleSystemInstance(int32_t* value) = 0;
    virtual HRESULT get_IndustryGroup(int32_t* value) = 0;
    // A single bit in a J1939 NAME, passed as int32_t like the other fields.
    virtual HRESULT get_ArbitraryAddressCapable(int32_t* value) = 0;

  protected:
    ~IQzDeviceInfo2() = default;
};
KAVO_DECLARE_IID(IQzDeviceInfo2, "BA967230-55CA-4BC6-BB10-1F6ABBDC5512");
// Repeats the C++ inheritance for the COM helpers; the two must name the same parent.
KAVO_DECLARE_INTERFACE_PARENT(IQzDeviceInfo2, IQzDeviceInfo);
// The DISPIDs are written out and not derived from position, so late-bound callers depend on these
// numbers, while early-bound ones depend on the slot order. Both have to be kept in step.
KAVO_DISPATCH_TABLE(IQzDeviceInfo2, KAVO_QZDEVICEINFO_DISPATCH_MEMBERS(IQzDeviceInfo2),
                    com::get<&IQzDeviceInfo2::get_ECMCode>("ECMCode", 19),
                    com::get<&IQzDeviceInfo2::get_HarnessKeyECMInstance>("HarnessKeyECMInstance",
                                                                         20),
                    com::get<&IQzDeviceInfo2::get_BootLoaderVersion>("BootLoaderVersion", 21),
                    com::get<&IQzDeviceInfo2::get_IdentityNumber>("IdentityNumber", 22),
                    com::get<&IQzDeviceInfo2::get_ECUInstance>("ECUInstance", 23),
                    com::get<&IQzDeviceInfo2::get_Function>("Function", 24),
                    com::get<&IQzDeviceInfo2::get_FunctionInstance>("FunctionInstance", 25),
                    com::get<&IQzDeviceInfo2::get_VehicleSystem>("VehicleSystem", 26),
                    com::get<&IQzDeviceInfo2::get_VehicleSystemInstance>("VehicleSystemInstance",
                                                                         27),
                    com::get<&IQzDeviceInfo2::get_IndustryGroup>("IndustryGroup", 28),
                    com::get<&IQzDeviceInfo2::get_ArbitraryAddressCapable>(
                        "ArbitraryAddressCapable", 29));

// The detection component: Detect (DISPID 1), Cancel (2), Device (3).
struct IQzScryden : IDispatch {
    // A failure code does not always mean an empty result: with kDetectionTimedOut the collection
    // is still worth reading. The caller releases the collection it receives.
    virtual HRESULT Detect(IUnknown* pDataSource, BSTR xmlDataLinkConfiguration,
                           BSTR xmlDetectConfiguration, BSTR xmlSessionConfiguration,
                           IQzCollection** pDeviceCollection) = 0;
    virtual HRESULT Cancel() = 0;
    // A property with an argument: the address selects the module. It hands out the base
    // interface, so the ECM and NAME properties need a QueryInterface for IQzDeviceInfo2.
    virtual HRESULT get_Device(int32_t lAddress, IQzDeviceInfo** pDeviceInfo) = 0;

  protected:
    ~IQzScryden() = default;
};
KAVO_DECLARE_IID(IQzScryden, "1C3354CD-AADA-11D7-80A7-00096B83EEB4");
// Detect and Cancel are called as methods, while Device is a property read that takes the address
// as its argument.
KAVO_DISPATCH_TABLE(IQzScryden, com::method<&IQzScryden::Detect>("Detect", 1),
                    com::method<&IQzScryden::Cancel>("Cancel", 2),
                    com::get<&IQzScryden::get_Device>("Device", 3));

namespace detection {

// What Detect answers when its time ran out with modules still to look at; what it found so far
// is in the collection. Callers match its code part (0x05B4) to take such a result as found.
inline constexpr HRESULT kDetectionTimedOut = HRESULT(0x800405B4);

// Published identities that clients use to find the type library and classes, so they must stay
// fixed. The class identifier of QzScryden differs from the IQzScryden interface identifier only
// in the last digit of its first group, 1C3354CE against 1C3354CD, which makes them easy to mix
// up.
inline constexpr GUID LIBID_QzLScryden = com::makeGuid("1C3354BF-AADA-11D7-80A7-00096B83EEB4");
inline constexpr CLSID CLSID_QzScryden = com::makeGuid("1C3354CE-AADA-11D7-80A7-00096B83EEB4");
inline constexpr CLSID CLSID_QzDeviceInfo = com::makeGuid("08BE39F1-B1CF-11D7-80A7-00096B83EEB4");

}  // namespace detection
