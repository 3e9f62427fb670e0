// The module double's stand-in for the secured-session request ("Halvard.VornRequest"): a
// property bag that records one instruction at a time (IQzVornRequest) and its answer, for the
// double's device to carry out (module_double/vorn_record.h). The answers of a request marked
// asynchronous are fired to the sinks of its two event connection points; reading ReqData
// meanwhile does not wait for them.
#pragma once

#include <cstdint>
#include <mutex>

#include "com/connection_point.h"
#include "com/error_info.h"
#include "com/object.h"
#include "com/registration.h"
#include "com/variant.h"
#include "device/vorn_request.h"
#include "kernel/assign_msg_group.h"
#include "module_double/vorn_record.h"

namespace moduledouble {

// Client and device work on the same object: the client through the request interfaces, the device
// through IModuleDoubleVornRecord. The plain properties go through the get and put helpers below;
// methods that must change or read several fields together take the lock themselves.
class CVornRequestDouble
    : public com::Object<CVornRequestDouble, IQzVornRequest, IQzRequest2, IQzAssignMsgGroup,
                         IModuleDoubleVornRecord,
                         com::SupportErrorInfo<IQzVornRequest, IQzRequest2, IQzAssignMsgGroup>,
                         com::ConnectionPoints<_IQzVornInterimResponseEvent,
                                               _IQzVornFinalResponseEvent>> {
  public:
    static constexpr com::ClassInfo classInfo{device::CLSID_VornRequest,
                                              "Halvard.VornRequest.1",
                                              "Halvard.VornRequest",
                                              "Halvard VornRequest Class",
                                              "Both",
                                              GUID{}};
    using dispatchMap = com::CombinedDispatchOf<com::Marked<0x30000, IQzRequest>,
                                                com::Marked<0x10000, IQzAssignMsgGroup>>;

    HRESULT get_Timeout(int32_t* val) override { return get(val, timeout_); }
    HRESULT put_Timeout(int32_t val) override { return put(timeout_, val); }
    HRESULT get_Retries(int16_t* val) override { return get(val, retries_); }
    HRESULT put_Retries(int16_t val) override { return put(retries_, val); }
    // Protocol and type are constants of this class, so their setters refuse any value and store
    // nothing.
    HRESULT get_ReqProtocol(tagReqProtocolEnum* val) override { return get(val, REQUEST_VORN); }
    HRESULT put_ReqProtocol(tagReqProtocolEnum) override { return E_ACCESSDENIED; }
    HRESULT get_ReqType(tagRequestTypeEnum* val) override { return get(val, BRASTLE_VORN); }
    HRESULT put_ReqType(tagRequestTypeEnum) override { return E_NOTIMPL; }
    HRESULT get_ReqStatus(tagRequestStatusEnum* val) override { return get(val, status_); }
    // Can be set from outside as well; record and Finish overwrite whatever was put here.
    HRESULT put_ReqStatus(tagRequestStatusEnum val) override { return put(status_, val); }
    HRESULT get_ReqDataLength(int32_t* val) override { return get(val, dataLength_); }
    // Stored apart from the data: put_ReqData does not adjust it. Finish sets both when the answer
    // has data.
    HRESULT put_ReqDataLength(int32_t val) override { return put(dataLength_, val); }
    HRESULT get_ReqData(VARIANT* val) override;
    HRESULT put_ReqData(VARIANT val) override;
    HRESULT get_WnxStatus(int32_t* val) override { return get(val, wnxStatus_); }
    HRESULT put_WnxStatus(int32_t val) override { return put(wnxStatus_, val); }
    HRESULT get_WnxStatusDescription(BSTR* val) override;

    HRESULT get_ResponseCode(int16_t* code) override { return get(code, responseCode_); }
    HRESULT get_ResponseCodeDescription(BSTR* text) override;
    HRESULT GetParametersByID(VARIANT* parameters) override;
    HRESULT SetParametersByID(VARIANT* parametersAndData) override;
    HRESULT GetDataByAddress(int32_t address, int16_t length) override;
    HRESULT SetDataByAddress(int32_t address, int16_t length, VARIANT* data) override;
    HRESULT GetAddressByParameterID(int32_t parameterId) override;
    HRESULT ExecuteOperation(int32_t operation, VARIANT* args) override;

    // The flag is stored as given and changes nothing in this class; acting on it is left to
    // whoever processes the request.
    HRESULT put_Asynchronous(int32_t asynchronous) override { return put(async_, asynchronous); }
    HRESULT get_Asynchronous(int32_t* asynchronous) override { return get(asynchronous, async_); }

    HRESULT get_Group(int32_t* group) override { return get(group, group_); }
    HRESULT put_Group(int32_t group) override { return put(group_, group); }

    HRESULT GetInstruction(tagQzVornInstructionEnum* instruction, uint32_t* number,
                           uint16_t* length, VARIANT* data) override;
    // Changes the response code alone: no event is fired, and status and data stay as they are.
    // Finish is the call that completes a request.
    HRESULT SetResponse(int16_t code) override { return put(responseCode_, code); }
    HRESULT FireInterim(int16_t code, double time, VARIANT* data) override;
    HRESULT Finish(int16_t code, double time, VARIANT* data, tagRequestStatusEnum status,
                   int32_t wnxStatus) override;

  protected:
    // Protected, so that a request cannot be deleted directly through this class by its users.
    ~CVornRequestDouble() = default;

  private:
    // Value and output have separate types, so constants and enumerations can be returned through
    // the same helper. A null output gives E_POINTER and nothing is written.
    template <class T, class V>
    HRESULT get(T* out, V value) {
        if (!out) return E_POINTER;
        std::lock_guard hold(lock_);
        *out = T(value);
        return S_OK;
    }
    // Field and value must have exactly the same type, as both deduce T. It takes the lock for
    // this one assignment, so it must not be called with lock_ held: the mutex is not recursive
    // and the thread would block itself. For that reason record and put_ReqData assign their
    // fields directly.
    template <class T>
    HRESULT put(T& field, T value) {
        std::lock_guard hold(lock_);
        field = value;
        return S_OK;
    }
    HRESULT record(tagQzVornInstructionEnum instruction, uint32_t number, uint16_t length,
                   const VARIANT* data);

    // Guards the fields below, which the client's thread and the double's answering thread both
    // use. Release it before firing events or calling get, put or put_ReqData.
    std::mutex lock_;
    int32_t timeout_ = 0;
    int16_t retries_ = 0;
    // Starts as REQUEST_NEED_PROCESS and returns to it with each recorded instruction, so one
    // request object can be used again.
    tagRequestStatusEnum status_ = REQUEST_NEED_PROCESS;
    int32_t dataLength_ = 0;
    // The answer's data, kept apart from instructionData_ so that storing an answer does not alter
    // the recorded instruction.
    com::Variant data_;
    int32_t wnxStatus_ = 0;
    int16_t responseCode_ = 0;
    int32_t async_ = 0;
    // Stays -1 until a group is put.
    int32_t group_ = -1;
    // Zero until the first instruction is recorded; GetInstruction succeeds even then and returns
    // this value.
    tagQzVornInstructionEnum instruction_{};
    // Holds the address, parameter identifier or operation number, depending on the instruction.
    // It is 0 for GetParametersByID and SetParametersByID, whose identifiers are in
    // instructionData_.
    uint32_t number_ = 0;
    // Used by the two instructions that work by address; the others record 0.
    uint16_t length_ = 0;
    // A copy of the caller's list, data or arguments, owned by the request; empty for instructions
    // that carry none.
    com::Variant instructionData_;
};

}  // namespace moduledouble
