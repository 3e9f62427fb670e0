// The product metadata component's interfaces as its callers hold them: IQzMetaData (the
// component, "Halvard.Metadata", which also implements IQzFile to replace its database) and
// IQzProductInfo with its extensions IQzProductInfo2 and IQzProductInfo3 (one product record,
// shared by every caller of the process), with the product enumerations of the metadata type
// library.
//
// IQzMetaData::GetProductInfo gives the record filed under exactly that identifier; an
// identifier the product database does not hold fails with E_FAIL and error information.
// IQzProductInfo::GetSupportedDataStructures gives a collection of the IQzDataStructure
// records (metadata/records.h) the database lists for that phase of the product. Every member
// returns an HRESULT; a failure leaves the error chain on the thread.
#pragma once

#include <cstdint>

#include "caldata/collection.h"
#include "com/automation.h"
#include "com/dispatch.h"
#include "com/guid.h"
#include "com/interface_parent.h"
#include "metadata/records.h"

enum tagQzMTDByteOrder : int32_t { BYTEORDER_INTEL = 1, BYTEORDER_MOTOROLA = 2 };
using QzByteOrderEnum = tagQzMTDByteOrder;

enum tagQzDeviceProtocols : int32_t { DEVICE_PROTOCOL_J1939 = 1, DEVICE_PROTOCOL_J1708 = 2 };
using QzDeviceProtocolEnum = tagQzDeviceProtocols;

enum tagQzInstProtocolEnum : int32_t {
    INSTRUCTION_PROTOCOL_MFPJ1708_16 = 1,
    INSTRUCTION_PROTOCOL_MFPJ1708_16_NOCRC = 2,
    INSTRUCTION_PROTOCOL_MFPJ1708_32 = 3,
    INSTRUCTION_PROTOCOL_MFPJ1939 = 4,
    INSTRUCTION_PROTOCOL_VORN = 5,
};
using QzInstProtocolEnum = tagQzInstProtocolEnum;

enum tagQzWriteMethods : int32_t {
    MODE_MFP_WRITE_SECURE_DATA = 1,
    MODE_MFP_WRITE_SCRATCH_MEM = 2,
    MODE_MFP_WRITE_SCRATCH_CRC_SWAP = 3,
    MODE_MFP_WRITE_AUTOMATIC = 4,
    MODE_MFP_WRITE_DEV_MEM = 5,
};
using QzWriteMethodsEnum = tagQzWriteMethods;

enum tagQzPhaseClass : int32_t {
    PHASECLASS_ZIVRA = 1,
    PHASECLASS_DORSK = 2,
    PHASECLASS_WEND45 = 3,
    PHASECLASS_SOLLAM = 4,
    PHASECLASS_NULL = 5,
};
using QzPhaseClassEnum = tagQzPhaseClass;

enum tagQzWendLevelEnum : int32_t { PREWEND = 1, WEND20 = 2, WEND38 = 3, WEND45 = 4 };
using QzWendLevelEnum = tagQzWendLevelEnum;

enum tagQzParameterDiscriminator : int32_t {
    PARAMETERDISCRIMINATOR_ADDRESS = 1,
    PARAMETERDISCRIMINATOR_NTN = 2,
    PARAMETERDISCRIMINATOR_ITN = 3,
    PARAMETERDISCRIMINATOR_PARAMETERID = 4,
};
using QzParameterDiscriminatorEnum = tagQzParameterDiscriminator;

// Dual; DISPIDs 1 to 21 in slot order.
struct IQzProductInfo : IDispatch {
    virtual HRESULT get_ProductID(BSTR* bstrProductID) = 0;
    virtual HRESULT get_ByteOrder(QzByteOrderEnum* pByteOrder) = 0;
    virtual HRESULT get_WordSize(int32_t* lWordSize) = 0;
    virtual HRESULT get_DeviceProtocols(IQzCollection** pDeviceProtocols) = 0;
    virtual HRESULT GetInstructionProtocols(QzDeviceProtocolEnum deviceProtocol,
                                            IQzCollection** pInstProtocols) = 0;
    virtual HRESULT get_SupportsWriteDevMem(int32_t* pbSupportsWriteDevMem) = 0;
    virtual HRESULT GetProductionWriteMethod(QzInstProtocolEnum instructionProtocol,
                                             QzWriteMethodsEnum* pProductionWriteMethod) = 0;
    virtual HRESULT get_PhasesSupported(IQzCollection** pPhasesSupported) = 0;
    virtual HRESULT get_PhaseClass(QzPhaseClassEnum* pPhaseClass) = 0;
    virtual HRESULT get_SupportedECM_IDs(IQzCollection** pSupportedECM_IDs) = 0;
    virtual HRESULT get_BootGroup(BSTR* pBootGroup) = 0;
    virtual HRESULT get_ApplicationGroup(BSTR* pApplicationGroup) = 0;
    virtual HRESULT get_WendLevel(QzWendLevelEnum* pWendLevel) = 0;
    virtual HRESULT GetParameterInfo(BSTR groupID, BSTR bstrParameterName, int32_t* lLocation,
                                     int32_t* lOffset, int32_t* lLength,
                                     QzParameterDiscriminatorEnum* discriminator) = 0;
    virtual HRESULT GetPhaseRules(IQzCollection** pPhaseRulesCollection) = 0;
    virtual HRESULT get_DefaultPhase(BSTR* bstrDefaultPhase) = 0;
    virtual HRESULT GetSupportedApplicationIDs(IQzCollection** pApplicationIDsCollection) = 0;
    virtual HRESULT GetSupportedDataStructures(BSTR bstrPhase,
                                               IQzCollection** pDataStructuresCollection) = 0;
    virtual HRESULT GetDetectionRule(IQzDetectionRule** pDetectionRule) = 0;
    virtual HRESULT get_YorlDownloadAlgorithm(BSTR* pYorlDownloadAlgorithm) = 0;
    virtual HRESULT get_NonProductionDownloadPacketSize(
        int32_t* pNonProductionDownloadPacketSize) = 0;

  protected:
    ~IQzProductInfo() = default;
};
KAVO_DECLARE_IID(IQzProductInfo, "A3A57D8E-A1EB-406A-B097-9428EF6FEB3D");

// Dual; DISPIDs 1 to 3. The IID is declared in metadata/records.h.
struct IQzMetaData : IDispatch {
    virtual HRESULT GetProductInfo(BSTR bstrProductID, IQzProductInfo** pProductInfo) = 0;
    virtual HRESULT GetAllProductInfo(IQzCollection** pProductInfos) = 0;
    virtual HRESULT GetSupportedProductIDs(IQzCollection** pProductIDList) = 0;

  protected:
    ~IQzMetaData() = default;
};
KAVO_DISPATCH_TABLE(IQzMetaData, com::method<&IQzMetaData::GetProductInfo>("GetProductInfo", 1),
                    com::method<&IQzMetaData::GetAllProductInfo>("GetAllProductInfo", 2),
                    com::method<&IQzMetaData::GetSupportedProductIDs>("GetSupportedProductIDs", 3));

// The members of IQzProductInfo, also those of the interfaces that extend it.
#define KAVO_QZPRODUCTINFO_DISPATCH_MEMBERS(I)                                                \
    com::get<&I::get_ProductID>("ProductID", 1), com::get<&I::get_ByteOrder>("ByteOrder", 2), \
        com::get<&I::get_WordSize>("WordSize", 3),                                            \
        com::get<&I::get_DeviceProtocols>("DeviceProtocols", 4),                              \
        com::method<&I::GetInstructionProtocols>("GetInstructionProtocols", 5),               \
        com::get<&I::get_SupportsWriteDevMem>("SupportsWriteDevMem", 6),                      \
        com::method<&I::GetProductionWriteMethod>("GetProductionWriteMethod", 7),             \
        com::get<&I::get_PhasesSupported>("PhasesSupported", 8),                              \
        com::get<&I::get_PhaseClass>("PhaseClass", 9),                                        \
        com::get<&I::get_SupportedECM_IDs>("SupportedECM_IDs", 10),                           \
        com::get<&I::get_BootGroup>("BootGroup", 11),                                         \
        com::get<&I::get_ApplicationGroup>("ApplicationGroup", 12),                           \
        com::get<&I::get_WendLevel>("WendLevel", 13),                                         \
        com::methodByRef<&I::GetParameterInfo>("GetParameterInfo", 14),                       \
        com::method<&I::GetPhaseRules>("GetPhaseRules", 15),                                  \
        com::get<&I::get_DefaultPhase>("DefaultPhase", 16),                                   \
        com::method<&I::GetSupportedApplicationIDs>("GetSupportedApplicationIDs", 17),        \
        com::method<&I::GetSupportedDataStructures>("GetSupportedDataStructures", 18),        \
        com::method<&I::GetDetectionRule>("GetDetectionRule", 19),                            \
        com::get<&I::get_YorlDownloadAlgorithm>("YorlDownloadAlgorithm", 20),                 \
        com::get<&I::get_NonProductionDownloadPacketSize>("NonProductionDownloadPacketSize", 21)
KAVO_DISPATCH_TABLE(IQzProductInfo, KAVO_QZPRODUCTINFO_DISPATCH_MEMBERS(IQzProductInfo));

// Dual; IQzProductInfo's members and DISPID 22.
struct IQzProductInfo2 : IQzProductInfo {
    // The data collector's base rate of the phase (of the default phase for a null or unknown
    // phase); a rate of -1 fails with "Data collector base rate is not supported by this
    // product".
    virtual HRESULT GetDataCollectorBaseRate(BSTR bstrPhase, int32_t* lDataCollectorBaseRate) = 0;

  protected:
    ~IQzProductInfo2() = default;
};
KAVO_DECLARE_IID(IQzProductInfo2, "A4DFE494-0BE9-4FF3-B8F2-EC5EF63EBCB2");
KAVO_DECLARE_INTERFACE_PARENT(IQzProductInfo2, IQzProductInfo);
KAVO_DISPATCH_TABLE(
    IQzProductInfo2, KAVO_QZPRODUCTINFO_DISPATCH_MEMBERS(IQzProductInfo2),
    com::method<&IQzProductInfo2::GetDataCollectorBaseRate>("GetDataCollectorBaseRate", 22));

// Dual; IQzProductInfo2's members and DISPID 23.
struct IQzProductInfo3 : IQzProductInfo2 {
    // The packet size of non-production downloads over the device protocol. A size of -1 (not
    // available) returns E_NOTIMPL with -1 written; a protocol other than J1939 and J1708
    // returns S_OK and leaves the output as it was.
    virtual HRESULT GetNonProductionDownLoadPacketSizeByProtocol(
        QzDeviceProtocolEnum deviceProtocol, int32_t* nonProductionDataPacketSize) = 0;

  protected:
    ~IQzProductInfo3() = default;
};
KAVO_DECLARE_IID(IQzProductInfo3, "E9D0C3E8-C15A-467E-92AE-9B4EFEABEEDF");
KAVO_DECLARE_INTERFACE_PARENT(IQzProductInfo3, IQzProductInfo2);
KAVO_DISPATCH_TABLE(
    IQzProductInfo3, KAVO_QZPRODUCTINFO_DISPATCH_MEMBERS(IQzProductInfo3),
    com::method<&IQzProductInfo3::GetDataCollectorBaseRate>("GetDataCollectorBaseRate", 22),
    com::method<&IQzProductInfo3::GetNonProductionDownLoadPacketSizeByProtocol>(
        "GetNonProductionDownLoadPacketSizeByProtocol", 23));

namespace metadata {

// The component: "Halvard.Metadata" ("Halvard.Metadata.1"), one object per process while
// anyone holds it; and the product record's class, which is not registered.
inline constexpr CLSID CLSID_QzMetadata = com::makeGuid("ED36D53B-223A-42AD-8083-62C1AAE73411");
inline constexpr CLSID CLSID_QzProductInfo = com::makeGuid("2080631B-4EE2-4F77-BA72-F14AB5B45C54");

}  // namespace metadata
