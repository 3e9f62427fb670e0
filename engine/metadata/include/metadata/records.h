// The small records of the product metadata: what a product's detection rule, phase rules,
// application identifiers and data structures tell their readers (module detection, the
// configuration-file component).
//
// A caller never creates a record: the metadata component hands them out, and a record stays
// valid after the component is gone (it keeps its database element and the data it is read
// from). Every record is free-threaded, reads a value from the product database on its first
// request and keeps it; a value that reads as 0, empty or VT_EMPTY is asked for again on the next
// request. A failed call returns its HRESULT with the thread's error information holding the
// error chain (kernel/error_report.h): a null out pointer gives E_POINTER "Invalid Pointer.", a
// missing database element E_FAIL "Invalid Pointer.", an empty one E_FAIL "The requested
// information is not available with Metadata", each followed by the method's own record
// ("CPhaseRule::get_ECM_ID" ...).
//
// Every record answers IUnknown, IDispatch (its own interface), its own interface and
// ISupportErrorInfo (S_OK for its own interface only); nothing else.
#pragma once

#include <cstdint>

#include "caldata/collection.h"
#include "com/automation.h"
#include "com/dispatch.h"
#include "com/guid.h"

// How the modules of a product are found on J1939 (single bits); 0 stands for a database text
// that names none of them.
enum tagQzDetectionMode : int32_t {
    DETECTIONMODE_J1939_DDR_AM_STATIC = 1,
    DETECTIONMODE_J1939_DDR_AM_DYNAMIC = 2,
    DETECTIONMODE_J1939_DDR_AM_STATIC_DYNAMIC = 4,
    DETECTIONMODE_J1939_DDR_AM_DYNAMIC_STATIC = 8,
};
using QzDetectionModeEnum = tagQzDetectionMode;

// Dual; DISPIDs 1 and 2.
struct IQzDetectionRule : IDispatch {
    virtual HRESULT get_DetectionMode(QzDetectionModeEnum* pDetectionMode) = 0;
    // A new collection on every call: the static source addresses, VT_I4, in database order.
    virtual HRESULT get_StaticAddresses(IQzCollection** pStaticAddresses) = 0;

  protected:
    ~IQzDetectionRule() = default;
};
KAVO_DECLARE_IID(IQzDetectionRule, "E5A42348-2082-4534-974A-10C9CB9D4343");
KAVO_DISPATCH_TABLE(IQzDetectionRule,
                    com::get<&IQzDetectionRule::get_DetectionMode>("DetectionMode", 1),
                    com::get<&IQzDetectionRule::get_StaticAddresses>("StaticAddresses", 2));

// Dual; DISPIDs 1 to 3. Binds a software phase to a version value and an ECM identifier.
struct IQzPhaseRule : IDispatch {
    virtual HRESULT get_Phase(BSTR* pbstrPhase) = 0;
    // VT_I4: the database's decimal text, longer numbers keeping their low 32 bits.
    virtual HRESULT get_Version(VARIANT* pVersion) = 0;
    virtual HRESULT get_ECM_ID(BSTR* bstrECM_ID) = 0;

  protected:
    ~IQzPhaseRule() = default;
};
KAVO_DECLARE_IID(IQzPhaseRule, "FCF2A3BA-70B1-46AD-8D22-B227D56EC879");
KAVO_DISPATCH_TABLE(IQzPhaseRule, com::get<&IQzPhaseRule::get_Phase>("Phase", 1),
                    com::get<&IQzPhaseRule::get_Version>("Version", 2),
                    com::get<&IQzPhaseRule::get_ECM_ID>("ECM_ID", 3));

// Dual; DISPIDs 1 and 2. One application identifier of a product and where a module holds it.
struct IQzApplicationID : IDispatch {
    // As the database writes it ("NULL" for a product without one).
    virtual HRESULT get_ApplicationID(BSTR* pbstrApplicationID) = 0;
    // All three out pointers are required; none is written on failure.
    virtual HRESULT GetApplicationIDDetails(int32_t* plLocation, int32_t* plOffset,
                                            int32_t* plLength) = 0;

  protected:
    ~IQzApplicationID() = default;
};
KAVO_DECLARE_IID(IQzApplicationID, "BD1A18C0-64CA-4CEB-9EF9-68173C4195B2");
KAVO_DISPATCH_TABLE(IQzApplicationID,
                    com::get<&IQzApplicationID::get_ApplicationID>("ApplicationID", 1),
                    com::methodByRef<&IQzApplicationID::GetApplicationIDDetails>(
                        "GetApplicationIDDetails", 2));

// Dual; DISPIDs 1 to 4. One data structure of a software phase: where it is attached in the
// configuration tree and the two parameter-definition documents that describe it.
struct IQzDataStructure : IDispatch {
    virtual HRESULT get_Phase(BSTR* bstrPhase) = 0;
    // The definition documents of the structure's definition record; a null text (and S_OK)
    // when the database has no record of the structure's identifier (compared case included).
    virtual HRESULT get_ParameterDefinition(BSTR* bstrParameterDefinition) = 0;
    virtual HRESULT get_BitMapping(BSTR* bstrBitMapping) = 0;
    // A dotted path such as "ConfigFile.DAT_PLAT".
    virtual HRESULT get_Location(BSTR* bstrLocation) = 0;

  protected:
    ~IQzDataStructure() = default;
};
KAVO_DECLARE_IID(IQzDataStructure, "7711B383-D1B6-44E4-A125-26AC2C6E7C4F");
KAVO_DISPATCH_TABLE(IQzDataStructure, com::get<&IQzDataStructure::get_Phase>("Phase", 1),
                    com::get<&IQzDataStructure::get_ParameterDefinition>("ParameterDefinition", 2),
                    com::get<&IQzDataStructure::get_BitMapping>("BitMapping", 3),
                    com::get<&IQzDataStructure::get_Location>("Location", 4));

// The metadata component's default interface; the errors of the product database name it as
// their source interface.
struct IQzMetaData;
KAVO_DECLARE_IID(IQzMetaData, "6982CA46-610A-4EF3-9EAC-717453C55407");

namespace metadata {

// The type library QzLMetadata, which describes the record coclasses below. The records are
// not registered: they have no class factory.
inline constexpr GUID LIBID_QzLMetadata = com::makeGuid("36F7AF8A-5DDE-48E6-9995-FFCE2AE6649D");
inline constexpr CLSID CLSID_QzPhaseRule = com::makeGuid("08822FC9-B1DC-4912-9360-3085B91264DF");
inline constexpr CLSID CLSID_QzDetectionRule =
    com::makeGuid("991E0147-9F5E-4D50-AD59-4BE7B725D52D");
inline constexpr CLSID CLSID_QzApplicationID =
    com::makeGuid("313A4663-B605-4FC2-9DFC-AF1D40715C40");
inline constexpr CLSID CLSID_QzDataStructure =
    com::makeGuid("74952C24-F4FA-403B-81E3-91C861EE2607");

}  // namespace metadata
