// CProductInfo: the product information record, one per ProductInformation element of the
// product database, made by the product table when the database is loaded (see
// metadata/metadata.h for what its callers see).
//
// Contract
// - The table gives the record its element (setItem), the provider (setProvider) and its
//   product identifier (setProductID); the record reads the element only when a question is
//   first asked and keeps the answer. A value that reads as "not yet known" (an empty text, a
//   word size 0, a packet size -1) is read again on the next call; a call that fails keeps
//   nothing.
// - IUnknown, IDispatch, IQzProductInfo, IQzProductInfo2 and IQzProductInfo3 are one pointer;
//   IQzAssignMsgGroup and ISupportErrorInfo have their own. IDispatch is one name space over
//   the four dual interfaces: a name is looked up in IQzProductInfo3, IQzProductInfo2,
//   IQzProductInfo, IQzAssignMsgGroup in that order and its DISPID marked 0x40000, 0x30000,
//   0x20000, 0x10000; Invoke of a DISPID without one of these marks is DISP_E_MEMBERNOTFOUND.
// - Every method traces its signature, raises E_POINTER "Invalid Pointer." for a null out
//   pointer and reports every failure under "CProductInfo::" and its name.
// - Child records (phase rules, application identifiers, data structures per phase, the
//   detection rule) are made once and handed out again; they take the record's provider and
//   its message group, and a group set later reaches those already made. A child record that
//   cannot be made fails its method with E_OUTOFMEMORY and nothing of that call is kept.
//
// Locks: the lists and child records have one lock each (1 device protocols, 2 ECM
// identifiers, 3 phases, 4 phase rules, 5 application identifiers, 6 data structures,
// 7 detection rule, 8 parameter lookups), held for the whole method; the single values share valuesLock_. A method
// holds at most one list lock, and may take valuesLock_ inside it (lock 6 for the default
// phase), never the other way round. put_Group takes the list locks one after the other.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "application_id.h"
#include "com/error_info.h"
#include "data_structure.h"
#include "detection_rule.h"
#include "information.h"
#include "kernel/assign_msg_group.h"
#include "metadata/metadata.h"
#include "phase_rule.h"

namespace metadata {

class CProductInfo : public com::Object<CProductInfo, IQzProductInfo3, IQzAssignMsgGroup,
                                        com::SupportErrorInfo<IQzAssignMsgGroup, IQzProductInfo,
                                                              IQzProductInfo2, IQzProductInfo3>>,
                     public CInformation {
  public:
    using dispatchMap = com::CombinedDispatchOf<
        com::Marked<0x40000, IQzProductInfo3>, com::Marked<0x30000, IQzProductInfo2>,
        com::Marked<0x20000, IQzProductInfo>, com::Marked<0x10000, IQzAssignMsgGroup>>;

    // `classes` (may be null) makes the record's kernel services; see CKernelServiceClasses.
    static HRESULT CreateInstance(CProductInfo** record, CKernelServiceClasses* classes = nullptr) {
        return createRecord(record, classes);
    }

    void setProductID(BSTR productId) { productId_ = com::Bstr::copyOf(productId); }

    // IQzProductInfo: single values (product_info.cpp)
    HRESULT get_ProductID(BSTR* bstrProductID) override;
    HRESULT get_ByteOrder(QzByteOrderEnum* pByteOrder) override;
    HRESULT get_WordSize(int32_t* lWordSize) override;
    HRESULT get_SupportsWriteDevMem(int32_t* pbSupportsWriteDevMem) override;
    HRESULT get_PhaseClass(QzPhaseClassEnum* pPhaseClass) override;
    HRESULT get_BootGroup(BSTR* pBootGroup) override;
    HRESULT get_ApplicationGroup(BSTR* pApplicationGroup) override;
    HRESULT get_WendLevel(QzWendLevelEnum* pWendLevel) override;
    HRESULT get_DefaultPhase(BSTR* bstrDefaultPhase) override;
    HRESULT get_YorlDownloadAlgorithm(BSTR* pYorlDownloadAlgorithm) override;
    HRESULT get_NonProductionDownloadPacketSize(int32_t* pNonProductionDownloadPacketSize) override;
    // IQzProductInfo2, IQzProductInfo3
    HRESULT GetDataCollectorBaseRate(BSTR bstrPhase, int32_t* lDataCollectorBaseRate) override;
    HRESULT GetNonProductionDownLoadPacketSizeByProtocol(
        QzDeviceProtocolEnum deviceProtocol, int32_t* nonProductionDataPacketSize) override;

    // IQzProductInfo: lists, child records and lookups (product_info_lists.cpp)
    HRESULT get_DeviceProtocols(IQzCollection** pDeviceProtocols) override;
    HRESULT GetInstructionProtocols(QzDeviceProtocolEnum deviceProtocol,
                                    IQzCollection** pInstProtocols) override;
    HRESULT GetProductionWriteMethod(QzInstProtocolEnum instructionProtocol,
                                     QzWriteMethodsEnum* pProductionWriteMethod) override;
    HRESULT get_PhasesSupported(IQzCollection** pPhasesSupported) override;
    HRESULT get_SupportedECM_IDs(IQzCollection** pSupportedECM_IDs) override;
    HRESULT GetParameterInfo(BSTR groupID, BSTR bstrParameterName, int32_t* lLocation,
                             int32_t* lOffset, int32_t* lLength,
                             QzParameterDiscriminatorEnum* discriminator) override;
    HRESULT GetPhaseRules(IQzCollection** pPhaseRulesCollection) override;
    HRESULT GetSupportedApplicationIDs(IQzCollection** pApplicationIDsCollection) override;
    HRESULT GetSupportedDataStructures(BSTR bstrPhase,
                                       IQzCollection** pDataStructuresCollection) override;
    HRESULT GetDetectionRule(IQzDetectionRule** pDetectionRule) override;

    // IQzAssignMsgGroup: the group of the record's messages and of its child records.
    HRESULT get_Group(int32_t* pVal) override;
    HRESULT put_Group(int32_t newVal) override;

  protected:
    explicit CProductInfo(CKernelServiceClasses* classes = nullptr)
        : CInformation(CLSID_QzProductInfo, iidOf<IQzProductInfo>(), classes) {}
    ~CProductInfo() override = default;

  private:
    using Structures = std::vector<com::Ptr<CDataStructure>>;

    // A parameter group record's keys, read once; its place once a lookup has found it.
    struct ParameterRecord {
        std::string group;  // ANSI, compared without regard to case
        std::u16string name;
        com::Variant item;
        bool placed = false;
        int32_t location = 0, offset = 0, length = 0;
        QzParameterDiscriminatorEnum discriminator{};
    };
    // The index in parameterRecords_ of the first record of `group` named `name`, reading the
    // keys of records not read yet as far as needed; -1 when none is.
    int32_t findParameterLocked(const std::string& group, std::u16string_view name);

    // A text child of the element, kept in `cache` under valuesLock_.
    HRESULT keptText(const kernel::CatchSite& site, const char* signature, BSTR* out,
                     com::Bstr& cache, std::u16string_view child);
    // The GroupID of the parameter group whose IsApplicationGroup flag is `application`.
    com::Bstr parameterGroup(bool application);
    com::Bstr defaultPhaseLocked();
    // The text of child `child` of every `records` element of the product, in order.
    std::vector<com::Bstr> childTexts(std::u16string_view records, std::u16string_view child);
    int32_t dataCollectorBaseRate(BSTR phase);
    // A new child record of class R over `item`, with the provider and the record's group.
    template <class R>
    com::Ptr<R> makeChild(const VARIANT& item);
    Structures makeStructures(IQzCollection* locations);
    void postDefaultStructuresMessage();

    com::Bstr productId_;

    std::mutex valuesLock_;
    QzByteOrderEnum byteOrder_{};
    com::Bstr byteOrderText_;
    int32_t wordSize_ = 0;
    QzPhaseClassEnum phaseClass_{};
    com::Bstr phaseClassText_;
    com::Bstr bootGroup_;
    com::Bstr applicationGroup_;
    QzWendLevelEnum wendLevel_{};
    com::Bstr wendLevelText_;
    com::Bstr defaultPhase_;
    com::Variant writeDevMem_;
    bool writeDevMemFlag_ = false;
    com::Bstr downloadAlgorithm_;
    int32_t packetSize_ = -1;

    std::mutex deviceProtocolsLock_;  // 1
    std::vector<int32_t> deviceProtocols_;
    std::mutex ecmIdsLock_;  // 2
    std::vector<com::Bstr> ecmIds_;
    std::mutex phasesLock_;  // 3
    std::vector<com::Bstr> phases_;
    std::mutex phaseRulesLock_;  // 4
    std::vector<com::Ptr<CPhaseRule>> phaseRules_;
    std::mutex applicationIdsLock_;  // 5
    std::vector<com::Ptr<CApplicationID>> applicationIds_;
    std::mutex structuresLock_;  // 6
    std::map<std::u16string, Structures> structures_;
    std::mutex detectionRuleLock_;  // 7
    com::Ptr<CDetectionRule> detectionRule_;
    // The database's parameter group records, and the keys of the first ones in order: a
    // lookup reads further only past the last key read, so a record that cannot be read fails
    // exactly the lookups that reach it.
    std::mutex parametersLock_;  // 8
    com::Ptr<IQzCollection> parameterGroups_;
    std::vector<ParameterRecord> parameterRecords_;
};

}  // namespace metadata
