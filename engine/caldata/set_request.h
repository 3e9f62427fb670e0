// CQzSetRequest: the coclass QzSetRequest, a set of requests handed to a processor as one
// request of type BRASTLE_SET (see caldata/sets_of_requests.h for the contract).
//
// Lock order: the set request's lock (re-entrant: put Requests, put SetProcessingMode and put
// Configuration mark the set dirty through its own IQzManageSetRequest while holding it), then
// the Requests collection's. Failures are raised with the error chain under the hop
// "CQzSetRequest::<operation>" and the class's CLSID as source.
//
// set_request.cpp holds the request, set, management and group members;
// set_request_configuration.cpp the optimisations configuration and its checks.
#pragma once

#include <cstdint>
#include <mutex>

#include "caldata/sets_of_requests.h"
#include "com/bstr.h"
#include "com/error_info.h"
#include "com/object.h"
#include "com/registration.h"
#include "device/configuration.h"
#include "device/request.h"
#include "kernel/assign_msg_group.h"
#include "kernel/msg_constants.h"

namespace ambrel {

// The error source and the source path every failure of a set request is raised with.
inline constexpr const CLSID& kSetRequestClsid = caldata::CLSID_QzSetRequest;
inline constexpr const char* kSetRequestSource = "SetsOfRequests\\QzSetRequest";

class CQzSetRequest
    : public com::Object<
          CQzSetRequest, IQzRequest, IQzSetRequest, IQzManageSetRequest, IQzAssignMsgGroup,
          com::SupportErrorInfo<IQzRequest, IQzSetRequest, IQzAssignMsgGroup, IQzManageSetRequest>,
          IQzConfiguration> {
  public:
    static constexpr com::ClassInfo classInfo{caldata::CLSID_QzSetRequest,
                                              "Halvard.QzSetRequest.1",
                                              "Halvard.QzSetRequest",
                                              "Halvard QzSetRequest Class",
                                              "Free",
                                              caldata::LIBID_QzLAMBRELLib};
    using dispatchMap = com::CombinedDispatchOf<
        com::Marked<0x10000, IQzRequest>, com::Marked<0x20000, IQzSetRequest>,
        com::Marked<0x30000, IQzAssignMsgGroup>, com::Marked<0x40000, IQzManageSetRequest>>;

    // IQzRequest
    HRESULT get_Timeout(int32_t* val) override;
    HRESULT put_Timeout(int32_t val) override;
    HRESULT get_Retries(int16_t* val) override;
    HRESULT put_Retries(int16_t val) override;
    HRESULT get_ReqProtocol(tagReqProtocolEnum* val) override;
    HRESULT put_ReqProtocol(tagReqProtocolEnum val) override;
    HRESULT get_ReqType(tagRequestTypeEnum* val) override;
    HRESULT put_ReqType(tagRequestTypeEnum val) override;
    HRESULT get_ReqStatus(tagRequestStatusEnum* val) override;
    HRESULT put_ReqStatus(tagRequestStatusEnum val) override;
    HRESULT get_ReqDataLength(int32_t* val) override;
    HRESULT put_ReqDataLength(int32_t val) override;
    HRESULT get_ReqData(VARIANT* val) override;
    HRESULT put_ReqData(VARIANT val) override;
    HRESULT get_WnxStatus(int32_t* val) override;
    HRESULT put_WnxStatus(int32_t val) override;
    HRESULT get_WnxStatusDescription(BSTR* val) override;

    // IQzSetRequest
    HRESULT get_Requests(IQzCollection** requests) override;
    HRESULT put_Requests(IQzCollection* requests) override;
    HRESULT get_SetProcessingMode(tagQzSetProcessingMode* setProcessingMode) override;
    HRESULT put_SetProcessingMode(tagQzSetProcessingMode setProcessingMode) override;

    // IQzManageSetRequest
    HRESULT get_Dirty(VARIANT_BOOL* dirty) override;
    HRESULT put_Dirty(VARIANT_BOOL dirty) override;
    HRESULT get_ProcessRequests(IQzCollection** processRequests) override;
    HRESULT put_ProcessRequests(IQzCollection* processRequests) override;
    HRESULT get_WnxSet(IQzWnxSet** wnxSet) override;
    HRESULT put_WnxSet(IQzWnxSet* wnxSet) override;

    // IQzAssignMsgGroup
    HRESULT get_Group(int32_t* pVal) override;
    HRESULT put_Group(int32_t newVal) override;

    // IQzConfiguration (set_request_configuration.cpp)
    HRESULT put_Configuration(BSTR configuration) override;
    HRESULT get_Configuration(BSTR* configuration) override;

  protected:
    ~CQzSetRequest() = default;

  private:
    // Marks the set request dirty through its own IQzManageSetRequest.
    void markDirty();
    // The Requests collection's management part (null without a collection), read under the
    // object's lock; a collection without one is raised E_POINTER.
    com::Ptr<IQzManageCollection> manageOfRequests();

    std::recursive_mutex lock_;
    com::Ptr<IQzCollection> requests_;
    tagQzSetProcessingMode mode_ = SOR_SPM_CONTROLLED;
    int32_t group_ = MSG_ORIG_SETSOFREQUESTS;
    int32_t timeout_ = 0;
    int32_t wnxStatus_ = 0;
    int32_t dirty_ = VARIANT_FALSE;  // a VARIANT_BOOL, sign-extended
    com::Ptr<IQzCollection> processRequests_;
    com::Ptr<IQzWnxSet> wnxSet_;
    int32_t reqDataLength_ = 0;
    com::Bstr configuration_{u""};
};

}  // namespace ambrel
