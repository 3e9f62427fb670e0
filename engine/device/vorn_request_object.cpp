// CVornRequest; see vorn_request_object.h.
#include "vorn_request_object.h"

#include <string>

#include "com/automation.h"
#include "com/bstr.h"
#include "com/com_error.h"
#include "com/safearray.h"
#include "kernel/error_report.h"
#include "win/sync.h"

namespace brastle {

namespace {

// Holds one instruction at a time for a secured session and serves its results once a session
// layer has carried it out. The instruction methods check their arguments and hand them to record,
// which stores them under recordLock_ and resets the completion event; the general properties are
// forwarded to an inner base request under baseLock_. A layer can read the instruction with
// get_VornData, store results through baseRequest and put_VornData, and then call setCompletion.
// Members that depend on results first pass through CheckAndWaitTillRequestIsProcessed. Neither
// lock is held during that wait, because the layer needs both to finish.
constexpr char kNotArray[] = "Input is not of SafeArray type.";

// A one-dimensional array with a non-zero element size (the variant's references resolved).
bool isOneDimensionalArray(const VARIANT& value) {
    const VARIANT* v = &value;
    // A variant may point at another variant, as script callers pass arguments by reference; one
    // such level is followed. With a null pvarVal v stays on the outer variant, whose type has no
    // VT_ARRAY bit, so the next test returns false.
    if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) v = v->pvarVal;
    if ((v->vt & VT_ARRAY) == 0) return false;
    // By reference the variant holds a pointer to the SAFEARRAY pointer, and either may be null;
    // both cases end as a null array and a false result. VT_ARRAY | VT_BYREF | VT_UI1 is read
    // through pparray, VT_ARRAY | VT_UI1 through parray.
    SAFEARRAY* array = (v->vt & VT_BYREF) ? (v->pparray ? *v->pparray : nullptr) : v->parray;
    return array && SafeArrayGetDim(array) == 1 && SafeArrayGetElemsize(array) != 0;
}

[[noreturn]] void raise(HRESULT hr, const char* text) {
    // The text goes in as an argument of "%s", so a percent sign in it is not taken for a format
    // directive.
    kernel::raiseError(hr, iidOf<IQzVornRequest>(), "%s", text);
}

// Members call this before they wait or lock, so a null pointer fails at once even while the
// request is processing.
void requireOut(const void* out, const char* text = "Null pointer.") {
    if (!out) raise(E_POINTER, text);
}

// A copy of `value` with references resolved.
com::Variant resolvedCopy(const VARIANT& value) {
    com::Variant copy;
    // VariantCopyInd follows VT_BYREF and copies the array itself, so the record stays valid after
    // the caller changes or frees its argument.
    com::check(VariantCopyInd(copy.ptr(), &value));
    return copy;
}

}  // namespace

// Codes are unsigned 16-bit values here, while get_ResponseCode hands them out signed: 0xFFFF
// reaches a client as -1 and 0xFFF4 as -12. The texts are string literals, so a caller must not
// free them. A code outside the cases, such as 1 or 0xFFF3, gets the default text.
const char* vornResponseCodeText(uint16_t code) {
    switch (code) {
        case 0:
            return "operation successfully completed.";
        case 0xFFF4:
            return "Client is not authorized to perform the operation.";
        case 0xFFF5:
            return "Operation is in process.";
        case 0xFFF6:
            return "One or more parameters violate adjustment rule.";
        case 0xFFF7:
            return "The specified parameter is not memory mapped.";
        case 0xFFF8:
            return "Memory range does not correspond to physical memory.";
        case 0xFFF9:
            return "Error encountered while processing the encoded parameter values.";
        case 0xFFFA:
            return "Unrecognized paramter ID.";
        case 0xFFFB:
            return "Unrecognized operation ID.";
        case 0xFFFC:
            return "The tool is not authorized to perform the requested action.";
        case 0xFFFD:
            return "Server application is in a state unable to perform the command.";
        case 0xFFFE:
            return "Protocol incompatible.";
        case 0xFFFF:
            return "Command not implemented yet.";
        default:
            return "The response code is not recognized.";
    }
}

// Runs before any other member can be called, which is why the base request is used here without
// baseLock_. A failure is returned as an HRESULT; a ComError from creating the base is turned into
// its code instead of leaving the method.
HRESULT CVornRequest::finalConstruct() {
    completion_ = win::createEvent(true, false);
    if (completion_ == 0) return E_FAIL;
    try {
        base_ = com::make<CRequest>();
    } catch (const com::ComError& e) {
        return e.hr();
    }
    // Type and protocol are set on the base directly, because this class's own put_ReqType and
    // put_ReqProtocol refuse every caller.
    HRESULT hr = base_->put_ReqType(BRASTLE_VORN);
    if (SUCCEEDED(hr)) hr = base_->put_ReqProtocol(REQUEST_VORN);
    return hr;
}

void CVornRequest::finalRelease() {
    data_.clear();
    if (completion_) {
        // Signalled before the handle is closed, so that a wait still in progress ends instead of
        // staying on a closed handle.
        win::setEvent(completion_);
        win::closeHandle(completion_);
        completion_ = 0;
    }
    base_ = nullptr;
}

template <class Body>
HRESULT CVornRequest::guarded(const char* member, Body&& body) {
    // The string must live until guardMethod returns, since the catch site is built from its
    // character pointer.
    const std::string name = std::string("CVornRequest::") + member;
    return kernel::guardMethod(kernel::CatchSite(name.c_str()), classInfo.clsid,
                               std::forward<Body>(body));
}

// Gives the base request or raises E_POINTER. Some members call it just for that check, before
// they wait, so that a missing base is reported under their own name.
CRequest& CVornRequest::base() {
    if (!base_) raise(E_POINTER, "The base request was empty.");
    return *base_;
}

// Blocks without a time limit while the request is asynchronous and REQUEST_PROCESSING. A
// synchronous request passes straight through whatever its status, and so does an asynchronous one
// in any other status.
void CVornRequest::CheckAndWaitTillRequestIsProcessed() {
    kernel::guardRoutine("CVornRequest::CheckAndWaitTillRequestIsProcessed", [&] {
        int32_t asynchronous = 0;
        tagRequestStatusEnum status{};
        {
            // The lock covers the two reads and is released before the wait. Were it held longer,
            // a layer storing results through baseRequest would block on it and never reach
            // setCompletion.
            std::lock_guard guard(*baseLock_);
            com::check(base().get_Asynchronous(&asynchronous));
            com::check(base().get_ReqStatus(&status));
        }
        // If the layer signals between the status check and this call, the event is already set
        // and the wait returns at once.
        if (asynchronous && status == REQUEST_PROCESSING)
            win::waitForSingleObject(completion_, win::INFINITE);
    });
}

// ---- IQzRequest -----------------------------------------------------------------------------

#define BRASTLE_VORN_GET(Name, Type, wait)                                           \
    HRESULT CVornRequest::get_##Name(Type* val) {                                    \
        return guarded("get_" #Name, [&] {                                           \
            requireOut(val, "The pointer supplied for the return value was empty."); \
            IQzRequest& request = base();                                            \
            if (wait) CheckAndWaitTillRequestIsProcessed();                          \
            std::lock_guard guard(*baseLock_);                                       \
            return request.get_##Name(val);                                          \
        });                                                                          \
    }
// The refusal is tested first, so a bad value fails at once instead of after a long wait. The base
// is then checked, the wait done without a lock, and the value stored under baseLock_.
#define BRASTLE_VORN_PUT(Name, Type, refused, text) \
    HRESULT CVornRequest::put_##Name(Type val) {    \
        return guarded("put_" #Name, [&] {          \
            if (refused) raise(E_INVALIDARG, text); \
            IQzRequest& request = base();           \
            CheckAndWaitTillRequestIsProcessed();   \
            std::lock_guard guard(*baseLock_);      \
            return request.put_##Name(val);         \
        });                                         \
    }

// The third argument of a GET says whether it waits; ReqStatus must not, or a client could not
// poll a running request. The third argument of a PUT is the refusal test: a Timeout of 0 is
// accepted and -1 refused, while a ReqDataLength of 0 is refused already.
BRASTLE_VORN_GET(Timeout, int32_t, false)
BRASTLE_VORN_PUT(Timeout, int32_t, val < 0, "Timeout should not be negative value.")
BRASTLE_VORN_GET(Retries, int16_t, false)
BRASTLE_VORN_PUT(Retries, int16_t, val < 0, "Retries should not be negative value.")
BRASTLE_VORN_GET(ReqProtocol, tagReqProtocolEnum, false)
BRASTLE_VORN_GET(ReqType, tagRequestTypeEnum, false)
BRASTLE_VORN_GET(ReqStatus, tagRequestStatusEnum, false)
BRASTLE_VORN_GET(ReqDataLength, int32_t, true)
BRASTLE_VORN_PUT(ReqDataLength, int32_t, val <= 0, "DataLength should be greater than zero.")
BRASTLE_VORN_GET(ReqData, VARIANT, true)
BRASTLE_VORN_PUT(ReqData, VARIANT, (val.vt & VT_ARRAY) == 0,
                 "VARIANT newVal is  not a valid array.")
BRASTLE_VORN_GET(WnxStatus, int32_t, true)
BRASTLE_VORN_PUT(WnxStatus, int32_t, false, "")
BRASTLE_VORN_GET(WnxStatusDescription, BSTR, true)

#undef BRASTLE_VORN_GET
#undef BRASTLE_VORN_PUT

HRESULT CVornRequest::put_ReqProtocol(tagReqProtocolEnum) {
    // The lambda needs its return type spelled out, because raise does not return and there is no
    // return statement to deduce HRESULT from.
    return guarded("put_ReqProtocol", [&]() -> HRESULT {
        raise(E_ACCESSDENIED, "This method is not available to clients.");
    });
}

HRESULT CVornRequest::put_ReqType(tagRequestTypeEnum) {
    return E_NOTIMPL;
}

HRESULT CVornRequest::put_ReqStatus(tagRequestStatusEnum val) {
    const HRESULT hr = guarded("put_ReqStatus", [&] {
        IQzRequest& request = base();
        CheckAndWaitTillRequestIsProcessed();
        std::lock_guard guard(*baseLock_);
        return request.put_ReqStatus(val);
    });
    // Fired after guarded has returned and baseLock_ is free, so a sink does not run under the
    // lock. A put that failed fires nothing.
    if (SUCCEEDED(hr)) fireRequestStatus(val);
    return hr;
}

// ---- IQzVornRequest -------------------------------------------------------------------------

HRESULT CVornRequest::get_ResponseCode(int16_t* code) {
    return guarded("get_ResponseCode", [&] {
        requireOut(code);
        CheckAndWaitTillRequestIsProcessed();
        std::lock_guard guard(recordLock_);
        *code = static_cast<int16_t>(responseCode_);
        return S_OK;
    });
}

HRESULT CVornRequest::get_ResponseCodeDescription(BSTR* text) {
    return guarded("get_ResponseCodeDescription", [&] {
        requireOut(text);
        CheckAndWaitTillRequestIsProcessed();
        uint16_t code = 0;
        {
            // The code is copied out under the lock, and the string is allocated after the lock is
            // released.
            std::lock_guard guard(recordLock_);
            code = responseCode_;
        }
        *text = com::Bstr(vornResponseCodeText(code)).detach();
        return S_OK;
    });
}

// Common last step of the instruction methods. It describes the work but does not start it; a
// layer picks the description up through get_VornData. The wait comes first, so a running
// instruction is not overwritten while its layer may still read it.
void CVornRequest::record(tagQzVornInstructionEnum instruction, const VARIANT* data,
                          uint32_t address, uint32_t operation, uint32_t parameterId,
                          uint16_t length) {
    CheckAndWaitTillRequestIsProcessed();
    com::Variant copy;
    // Copied before the lock is taken: the copy can be large and can fail, and a failure here
    // leaves the previous record whole.
    if (data) copy = resolvedCopy(*data);
    {
        std::lock_guard guard(recordLock_);
        instruction_ = instruction;
        if (data) data_ = std::move(copy);
        // Fields that the instruction does not use keep their earlier values. After
        // GetDataByAddress(0x100, 4), an ExecuteOperation(7, args) sets operationId_ to 7 and
        // leaves address_ at 0x100 and length_ at 4, so a reader must go by instruction_ to know
        // which fields count.
        if (instruction == VORN_GET_DATA_BY_ADDRESS || instruction == VORN_SET_DATA_BY_ADDRESS) {
            address_ = address;
            length_ = length;
        }
        if (instruction == VORN_EXECUTE_OPERATION) operationId_ = operation;
        if (instruction == VORN_GET_ADDRESS_BY_PARAMETER_ID) parameterId_ = parameterId;
    }
    // Clears the signal left by the previous instruction; without this the next wait would end at
    // once and hand out old results.
    win::resetEvent(completion_);
}

// The array of identifiers is read here but not written to: the record gets a copy, and the
// caller's variant stays as it was.
HRESULT CVornRequest::GetParametersByID(VARIANT* parameters) {
    return guarded("GetParametersByID", [&] {
        requireOut(parameters);
        if (!isOneDimensionalArray(*parameters)) raise(E_INVALIDARG, kNotArray);
        record(VORN_GET_PARAMETERS_BY_ID, parameters, 0, 0, 0, 0);
        return S_OK;
    });
}

HRESULT CVornRequest::SetParametersByID(VARIANT* parametersAndData) {
    return guarded("SetParametersByID", [&] {
        requireOut(parametersAndData);
        if (!isOneDimensionalArray(*parametersAndData)) raise(E_INVALIDARG, kNotArray);
        record(VORN_SET_PARAMETERS_BY_ID, parametersAndData, 0, 0, 0, 0);
        return S_OK;
    });
}

// The address is passed on bit for bit, so -1 becomes 0xFFFFFFFF and the upper half of the 32-bit
// range can be reached. The length must be 1 to 32767, which makes its cast to unsigned lossless.
HRESULT CVornRequest::GetDataByAddress(int32_t address, int16_t length) {
    return guarded("GetDataByAddress", [&] {
        if (length < 1) raise(E_POINTER, "Invalid data length.");
        record(VORN_GET_DATA_BY_ADDRESS, nullptr, static_cast<uint32_t>(address), 0, 0,
               static_cast<uint16_t>(length));
        return S_OK;
    });
}

// The length and the array are checked separately; the number of elements is not compared with
// length here.
HRESULT CVornRequest::SetDataByAddress(int32_t address, int16_t length, VARIANT* data) {
    return guarded("SetDataByAddress", [&] {
        if (length < 1) raise(E_POINTER, "Invalid data length.");
        requireOut(data);
        if (!isOneDimensionalArray(*data)) raise(E_INVALIDARG, kNotArray);
        record(VORN_SET_DATA_BY_ADDRESS, data, static_cast<uint32_t>(address), 0, 0,
               static_cast<uint16_t>(length));
        return S_OK;
    });
}

// Has no data argument, so record gets a null pointer and data_ keeps what an earlier instruction
// put there.
HRESULT CVornRequest::GetAddressByParameterID(int32_t parameterId) {
    return guarded("GetAddressByParameterID", [&] {
        record(VORN_GET_ADDRESS_BY_PARAMETER_ID, nullptr, 0, 0, static_cast<uint32_t>(parameterId),
               0);
        return S_OK;
    });
}

// Unlike the other instructions with data, this one also takes VT_EMPTY, for an operation without
// arguments.
HRESULT CVornRequest::ExecuteOperation(int32_t operation, VARIANT* args) {
    return guarded("ExecuteOperation", [&] {
        requireOut(args);
        const bool accepted =
            args->vt == VT_EMPTY || (args->vt & 1) != 0 || isOneDimensionalArray(*args);
        if (!accepted) raise(E_INVALIDARG, kNotArray);
        record(VORN_EXECUTE_OPERATION, args, 0, static_cast<uint32_t>(operation), 0, 0);
        return S_OK;
    });
}

// ---- IQzVornRequestData ---------------------------------------------------------------------

HRESULT CVornRequest::get_VornData(tagQzVornRequestDataStruct* data) {
    return guarded("get_VornData", [&] {
        requireOut(data);
        std::lock_guard guard(recordLock_);
        // The caller's variant is treated as uninitialised: its old content is not released. After
        // success the caller owns the copy and must clear it.
        VariantInit(&data->data);
        com::check(VariantCopy(&data->data, &data_.get()));
        data->instruction = instruction_;
        data->Address = address_;
        data->operationID = operationId_;
        data->parameterId = parameterId_;
        data->length = length_;
        data->ResponseCode = responseCode_;
        return S_OK;
    });
}

// Replaces the whole record, response code included, in contrast to record, which sets the fields
// of one instruction. It neither waits nor touches the completion event, so a layer can store a
// response during processing and signal afterwards.
HRESULT CVornRequest::put_VornData(tagQzVornRequestDataStruct* data) {
    return guarded("put_VornData", [&] {
        requireOut(data);
        const VARIANT& value = data->data;
        if (value.vt != VT_EMPTY && (value.vt & 1) == 0 && !isOneDimensionalArray(value))
            raise(E_INVALIDARG, "data of QzVornRequestDataStruct is not SafeArray.");
        // The copy is finished before recordLock_ is taken, so a failed copy changes no field.
        com::Variant copy = resolvedCopy(value);
        std::lock_guard guard(recordLock_);
        instruction_ = data->instruction;
        data_ = std::move(copy);
        address_ = data->Address;
        operationId_ = data->operationID;
        parameterId_ = data->parameterId;
        length_ = data->length;
        responseCode_ = data->ResponseCode;
        return S_OK;
    });
}

// ---- IQzRequest2, IQzAssignMsgGroup -----------------------------------------------------------

HRESULT CVornRequest::get_Asynchronous(int32_t* asynchronous) {
    return guarded("get_Asynchronous", [&] {
        requireOut(asynchronous, "The pointer supplied for the return value was empty.");
        CRequest& request = base();
        std::lock_guard guard(*baseLock_);
        return request.get_Asynchronous(asynchronous);
    });
}

HRESULT CVornRequest::put_Asynchronous(int32_t asynchronous) {
    return guarded("put_Asynchronous", [&] {
        // Called for its check alone, so that a missing base is raised here and not inside the
        // wait.
        base();
        CheckAndWaitTillRequestIsProcessed();
        std::lock_guard guard(*baseLock_);
        // A BOOL is true for any non-zero value, and a C++ caller's true is 1. The wait rule,
        // the device and the instruction layer must all read the mode one way: were 1 kept, a
        // reader that counted only VARIANT_TRUE would store the results through the setters
        // that wait for the completion it is about to signal.
        return base_->put_Asynchronous(asynchronous != 0 ? VARIANT_TRUE : VARIANT_FALSE);
    });
}

HRESULT CVornRequest::get_Group(int32_t* group) {
    return guarded("get_Group", [&] {
        requireOut(group, "The pointer supplied for the return value was empty.");
        base();
        std::lock_guard guard(*baseLock_);
        return base_->get_Group(group);
    });
}

// Waits like the other puts, so the group of a running asynchronous request does not change under
// the layer that works on it.
HRESULT CVornRequest::put_Group(int32_t group) {
    return guarded("put_Group", [&] {
        base();
        CheckAndWaitTillRequestIsProcessed();
        std::lock_guard guard(*baseLock_);
        return base_->put_Group(group);
    });
}

// ---- IVornRequestControl --------------------------------------------------------------------

namespace {

// The base request as the session layers see it: every call under the request's base lock, so
// that a client reading an asynchronous request's status meets a completion on another thread
// safely.
class LockedBase : public com::Object<LockedBase, IQzRequest> {
  public:
    // Must be called before any other method, since each forwarded call dereferences both members.
    void bind(com::Ptr<CRequest> base, std::shared_ptr<std::recursive_mutex> lock) {
        base_ = std::move(base);
        lock_ = std::move(lock);
    }
#define BRASTLE_LOCKED(Name, Type)     \
    HRESULT Name(Type val) override {  \
        std::lock_guard guard(*lock_); \
        return base_->Name(val);       \
    }
    // These go straight to the base: no wait, no range checks and no refusal of ReqType or
    // ReqProtocol, unlike the members of the same name in CVornRequest. The missing wait is what
    // lets a layer store results before it signals the completion.
    BRASTLE_LOCKED(get_Timeout, int32_t*)
    BRASTLE_LOCKED(put_Timeout, int32_t)
    BRASTLE_LOCKED(get_Retries, int16_t*)
    BRASTLE_LOCKED(put_Retries, int16_t)
    BRASTLE_LOCKED(get_ReqProtocol, tagReqProtocolEnum*)
    BRASTLE_LOCKED(put_ReqProtocol, tagReqProtocolEnum)
    BRASTLE_LOCKED(get_ReqType, tagRequestTypeEnum*)
    BRASTLE_LOCKED(put_ReqType, tagRequestTypeEnum)
    BRASTLE_LOCKED(get_ReqStatus, tagRequestStatusEnum*)
    BRASTLE_LOCKED(put_ReqStatus, tagRequestStatusEnum)
    BRASTLE_LOCKED(get_ReqDataLength, int32_t*)
    BRASTLE_LOCKED(put_ReqDataLength, int32_t)
    BRASTLE_LOCKED(get_ReqData, VARIANT*)
    BRASTLE_LOCKED(put_ReqData, VARIANT)
    BRASTLE_LOCKED(get_WnxStatus, int32_t*)
    BRASTLE_LOCKED(put_WnxStatus, int32_t)
    BRASTLE_LOCKED(get_WnxStatusDescription, BSTR*)
#undef BRASTLE_LOCKED

  protected:
    ~LockedBase() = default;

  private:
    com::Ptr<CRequest> base_;
    // Shared with the CVornRequest, so the mutex still exists if a layer keeps this object longer
    // than the request.
    std::shared_ptr<std::recursive_mutex> lock_;
};

}  // namespace

// Each call makes a new wrapper, but all of them use the same base and mutex and so exclude one
// another and the request's own members.
com::Ptr<IQzRequest> CVornRequest::baseRequest() {
    base();
    auto locked = com::make<LockedBase>();
    locked->bind(base_, baseLock_);
    return locked.as<IQzRequest>();
}

// Results must be stored before this call, because a released waiter reads them at once. The
// signal stays until record resets the event.
void CVornRequest::setCompletion() {
    if (completion_) win::setEvent(completion_);
}

// The status is widened to a 32-bit integer for the event. Sinks run from this call, so callers
// should not hold either lock.
void CVornRequest::fireRequestStatus(tagRequestStatusEnum status) {
    fire<_IQzRequestStatusEvent>(device::DISPID_RequestStatus, static_cast<int32_t>(status));
}

void CVornRequest::fireInterimResponse(int16_t code, double timestamp, const VARIANT& data) {
    fire<_IQzVornInterimResponseEvent>(device::DISPID_InterimResponseReceived, code, timestamp,
                                       com::Variant(data));
}

void CVornRequest::fireFinalResponse(int16_t code, double timestamp, const VARIANT& data) {
    fire<_IQzVornFinalResponseEvent>(device::DISPID_FinalResponseReceived, code, timestamp,
                                     com::Variant(data));
}

}  // namespace brastle
