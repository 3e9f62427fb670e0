// CQzBinImageRequest ("Halvard.QzBinImageRequest"): a request against a calibration image,
// carried out by the data access's own ReadData and WriteData. It names its target by
// addressing mode, location and offset and keeps the data server the access needs.
//
// New requests read ReqType BRASTLE_READ, ReqStatus REQUEST_NEED_PROCESS, ReqDataLength 0,
// ReqData empty, addressMode address, location 0, offset 0, ambrel null, Group 15.
// ReqProtocol is always REQUEST_BINARY; Timeout, Retries and WnxStatus are not supported
// (E_NOTIMPL); setters store any value. Every accessor holds the object's lock.
//
// One IDispatch serves IQzRequest (0x10000 in the DISPID's upper bits), IQzBinImageRequest
// (0x20000) and IQzAssignMsgGroup (0x30000).
#pragma once

#include <cstdint>
#include <mutex>

#include "com/error_info.h"
#include "com/object.h"
#include "com/ptr.h"
#include "com/registration.h"
#include "com/variant.h"
#include "image/harnix.h"
#include "kernel/assign_msg_group.h"

KAVO_DISPATCH_TABLE(IQzBinImageRequest,
                    com::get<&IQzBinImageRequest::get_addressMode>("addressMode", 1),
                    com::put<&IQzBinImageRequest::put_addressMode>("addressMode", 1),
                    com::get<&IQzBinImageRequest::get_location>("location", 2),
                    com::put<&IQzBinImageRequest::put_location>("location", 2),
                    com::get<&IQzBinImageRequest::get_offset>("offset", 3),
                    com::put<&IQzBinImageRequest::put_offset>("offset", 3));

namespace image {

class CQzBinImageRequest
    : public com::Object<CQzBinImageRequest, IQzRequest, IQzBinImageRequest, IQzAssignMsgGroup,
                         com::SupportErrorInfo<IQzRequest, IQzBinImageRequest,
                                               IQzAssignMsgGroup>> {
  public:
    static constexpr com::ClassInfo classInfo{CLSID_QzBinImageRequest,
                                              "Halvard.QzBinImageRequest.1",
                                              "Halvard.QzBinImageRequest",
                                              "Halvard QzBinImageRequest Class",
                                              "Both",
                                              LIBID_ZvelHARNIXLib};
    using dispatchMap = com::CombinedDispatchOf<com::Marked<0x10000, IQzRequest>,
                                                com::Marked<0x20000, IQzBinImageRequest>,
                                                com::Marked<0x30000, IQzAssignMsgGroup>>;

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

    HRESULT get_addressMode(tagQzAddressingMode* mode) override;
    HRESULT put_addressMode(tagQzAddressingMode mode) override;
    HRESULT get_location(int32_t* location) override;
    HRESULT put_location(int32_t location) override;
    HRESULT get_offset(int32_t* offset) override;
    HRESULT put_offset(int32_t offset) override;
    HRESULT get_ambrel(IQzAmbrel** ambrel) override;
    HRESULT put_ambrel(IQzAmbrel* ambrel) override;

    HRESULT get_Group(int32_t* group) override;
    HRESULT put_Group(int32_t group) override;

  protected:
    ~CQzBinImageRequest() = default;

  private:
    // A get of a field under the lock; a null out pointer fails with `nullText`.
    template <class T>
    HRESULT read(const char* member, const char* nullText, T* out, const T& field);
    template <class T>
    HRESULT store(T& field, T value);
    HRESULT unsupported(const char* member, const char* text);

    std::mutex lock_;
    tagRequestTypeEnum reqType_ = BRASTLE_READ;
    tagRequestStatusEnum reqStatus_ = REQUEST_NEED_PROCESS;
    int32_t reqDataLength_ = 0;
    com::Variant reqData_;
    tagQzAddressingMode addressMode_ = address;
    int32_t location_ = 0;
    int32_t offset_ = 0;
    com::Ptr<IQzAmbrel> ambrel_;
    int32_t group_ = 15;
};

}  // namespace image
