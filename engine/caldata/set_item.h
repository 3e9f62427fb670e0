// CQzSetItem: the coclass QzSetItem, one request of a set of requests with its outcome and
// the links the set processing gives it (see caldata/sets_of_requests.h for the contract).
//
// Plain storage under one lock: setters store unchecked, getters hand out references and
// copies. Failures (null out-pointers) are raised with the error chain under the hop
// "CQzSetItem::<operation>" and the class's CLSID as source.
#pragma once

#include <cstdint>
#include <mutex>

#include "caldata/sets_of_requests.h"
#include "caldata/sor_results.h"
#include "com/bstr.h"
#include "com/error_info.h"
#include "com/object.h"
#include "com/registration.h"
#include "kernel/assign_msg_group.h"
#include "kernel/msg_constants.h"

namespace ambrel {

class CQzSetItem
    : public com::Object<CQzSetItem, IQzSetItem, IQzManageSetItem, IQzAssignMsgGroup,
                         com::SupportErrorInfo<IQzSetItem, IQzAssignMsgGroup, IQzManageSetItem>> {
  public:
    static constexpr com::ClassInfo classInfo{caldata::CLSID_QzSetItem,
                                              "Halvard.QzSetItem.1",
                                              "Halvard.QzSetItem",
                                              "Halvard QzSetItem Class",
                                              "Free",
                                              caldata::LIBID_QzLAMBRELLib};
    using dispatchMap = com::CombinedDispatchOf<com::Marked<0x10000, IQzSetItem>,
                                                com::Marked<0x20000, IQzAssignMsgGroup>,
                                                com::Marked<0x30000, IQzManageSetItem>>;

    // IQzSetItem
    HRESULT get_request(IUnknown** request) override;
    HRESULT put_request(IUnknown* request) override;
    HRESULT get_RequestType(tagRequestTypeEnum* requestType) override;
    HRESULT put_RequestType(tagRequestTypeEnum requestType) override;
    HRESULT get_Result(HRESULT* result) override;
    HRESULT put_Result(HRESULT result) override;
    HRESULT get_ResultText(BSTR* resultText) override;
    HRESULT put_ResultText(BSTR resultText) override;

    // IQzManageSetItem
    HRESULT get_ProcessSetItem(IQzSetItem** processSetItem) override;
    HRESULT put_ProcessSetItem(IQzSetItem* processSetItem) override;
    HRESULT get_DataPosition(int32_t* dataPosition) override;
    HRESULT put_DataPosition(int32_t dataPosition) override;
    HRESULT get_DataSize(int32_t* dataSize) override;
    HRESULT put_DataSize(int32_t dataSize) override;
    HRESULT get_MappingType(tagQzMappingType* mappingType) override;
    HRESULT put_MappingType(tagQzMappingType mappingType) override;

    // IQzAssignMsgGroup
    HRESULT get_Group(int32_t* pVal) override;
    HRESULT put_Group(int32_t newVal) override;

  protected:
    ~CQzSetItem() = default;

  private:
    std::mutex lock_;
    com::Ptr<IUnknown> request_;
    tagRequestTypeEnum requestType_ = BRASTLE_READ;
    HRESULT result_ = SOR_S_UNPROCESSED;
    com::Bstr resultText_{caldata::sorResultText(SOR_S_UNPROCESSED)};
    int32_t group_ = MSG_ORIG_SETSOFREQUESTS;
    com::Ptr<IQzSetItem> processSetItem_;
    int32_t dataPosition_ = 0;
    int32_t dataSize_ = 0;
    tagQzMappingType mappingType_ = SOR_MT_NA;
};

}  // namespace ambrel
