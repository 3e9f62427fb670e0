/*
 * Records one instruction for the double's device and takes back its answer. The preparing methods
 * check their arguments and pass them to record, which stores copies and sets the status to
 * REQUEST_NEED_PROCESS. The device then fetches the instruction with GetInstruction, may report
 * progress through FireInterim and ends with Finish, which stores the answer and fires the final
 * event. The fields are shared under one lock that is not held while events are fired.
 */
#include "vorn_request.h"

#include <vector>

#include "com/bstr.h"
#include "com/safearray.h"

namespace moduledouble {

namespace {
// A one-dimensional array, also by reference, as the preparing operations accept it.
bool isArray(const VARIANT* v) {
    if (!v) return false;
    if (!(v->vt & VT_ARRAY)) return false;
    // With VT_BYREF the VARIANT holds a pointer to the array pointer, so one more step is needed
    // to reach the array.
    SAFEARRAY* array = (v->vt & VT_BYREF) ? *v->pparray : v->parray;
    return array && SafeArrayGetDim(array) == 1;
}
}  // namespace

HRESULT CVornRequestDouble::get_ReqData(VARIANT* val) {
    if (!val) return E_POINTER;
    std::lock_guard hold(lock_);
    return data_.copyTo(val);
}

// VariantCopyInd resolves references, so the stored value does not depend on the caller's
// variable. A failed copy leaves the old data in place.
HRESULT CVornRequestDouble::put_ReqData(VARIANT val) {
    std::lock_guard hold(lock_);
    com::Variant copy;
    const HRESULT hr = VariantCopyInd(copy.ptr(), &val);
    if (FAILED(hr)) return hr;
    data_ = std::move(copy);
    return S_OK;
}

HRESULT CVornRequestDouble::get_WnxStatusDescription(BSTR* val) {
    if (!val) return E_POINTER;
    *val = com::Bstr("").detach();
    return S_OK;
}

HRESULT CVornRequestDouble::get_ResponseCodeDescription(BSTR* text) {
    if (!text) return E_POINTER;
    std::lock_guard hold(lock_);
    *text = com::Bstr(responseCode_ == 0 ? "" : "Scripted response").detach();
    return S_OK;
}

// Replaces the previous instruction as a whole, or not at all if copying the data fails. Null data
// leaves the stored data empty. The answer data, its length and the device status of an earlier
// run stay until they are overwritten.
HRESULT CVornRequestDouble::record(tagQzVornInstructionEnum instruction, uint32_t number,
                                   uint16_t length, const VARIANT* data) {
    com::Variant copy;
    if (data) {
        const HRESULT hr = VariantCopyInd(copy.ptr(), data);
        if (FAILED(hr)) return hr;
    }
    std::lock_guard hold(lock_);
    instruction_ = instruction;
    number_ = number;
    length_ = length;
    instructionData_ = std::move(copy);
    status_ = REQUEST_NEED_PROCESS;
    responseCode_ = 0;
    return S_OK;
}

HRESULT CVornRequestDouble::GetParametersByID(VARIANT* parameters) {
    if (!parameters) return E_POINTER;
    if (!isArray(parameters)) return E_INVALIDARG;
    return record(VORN_GET_PARAMETERS_BY_ID, 0, 0, parameters);
}

HRESULT CVornRequestDouble::SetParametersByID(VARIANT* parametersAndData) {
    if (!parametersAndData) return E_POINTER;
    if (!isArray(parametersAndData)) return E_INVALIDARG;
    return record(VORN_SET_PARAMETERS_BY_ID, 0, 0, parametersAndData);
}

// The address is reinterpreted as unsigned, so -1 becomes 0xFFFFFFFF. Lengths run from 1 to 32767.
HRESULT CVornRequestDouble::GetDataByAddress(int32_t address, int16_t length) {
    if (length < 1) return E_POINTER;
    return record(VORN_GET_DATA_BY_ADDRESS, uint32_t(address), uint16_t(length), nullptr);
}

HRESULT CVornRequestDouble::SetDataByAddress(int32_t address, int16_t length, VARIANT* data) {
    if (length < 1 || !data) return E_POINTER;
    if (!isArray(data)) return E_INVALIDARG;
    return record(VORN_SET_DATA_BY_ADDRESS, uint32_t(address), uint16_t(length), data);
}

HRESULT CVornRequestDouble::GetAddressByParameterID(int32_t parameterId) {
    return record(VORN_GET_ADDRESS_BY_PARAMETER_ID, uint32_t(parameterId), 0, nullptr);
}

HRESULT CVornRequestDouble::ExecuteOperation(int32_t operation, VARIANT* args) {
    if (!args) return E_POINTER;
    if (args->vt != VT_EMPTY && !(args->vt & 1) && !isArray(args)) return E_INVALIDARG;
    return record(VORN_EXECUTE_OPERATION, uint32_t(operation), 0, args);
}

// Only passes the event on: the stored data, response code and status stay as they are.
HRESULT CVornRequestDouble::FireInterim(int16_t code, double time, VARIANT* data) {
    if (!data) return E_POINTER;
    com::Variant copy;
    const HRESULT hr = VariantCopyInd(copy.ptr(), data);
    if (FAILED(hr)) return hr;
    fire<_IQzVornInterimResponseEvent>(device::DISPID_InterimResponseReceived, code, time,
                                       std::move(copy));
    return S_OK;
}

// The status is set last, so a client that polls it sees the end only after the data and codes are
// stored and the final event has been fired. A sink that reads the status during the event still
// gets the earlier one.
HRESULT CVornRequestDouble::Finish(int16_t code, double time, VARIANT* data,
                                   tagRequestStatusEnum status, int32_t wnxStatus) {
    if (!data) return E_POINTER;
    com::Variant copy;
    HRESULT hr = VariantCopyInd(copy.ptr(), data);
    if (FAILED(hr)) return hr;
    // An answer without data leaves ReqData and its length untouched.
    if (copy.get().vt != VT_EMPTY) {
        std::vector<uint8_t> bytes;
        com::variantToBytes(copy.get(), bytes);
        if (FAILED(hr = put_ReqData(copy.get()))) return hr;
        put_ReqDataLength(int32_t(bytes.size()));
    }
    put(responseCode_, code);
    put(wnxStatus_, wnxStatus);
    // Fired without holding the lock, since a sink may call back into this request and the mutex
    // is not recursive.
    fire<_IQzVornFinalResponseEvent>(device::DISPID_FinalResponseReceived, code, time,
                                     std::move(copy));
    return put(status_, status);
}

HRESULT CVornRequestDouble::GetInstruction(tagQzVornInstructionEnum* instruction,
                                           uint32_t* number, uint16_t* length, VARIANT* data) {
    if (!instruction || !number || !length || !data) return E_POINTER;
    // One lock covers all four outputs, so they belong to the same recorded instruction.
    std::lock_guard hold(lock_);
    *instruction = instruction_;
    *number = number_;
    *length = length_;
    return instructionData_.copyTo(data);
}

}  // namespace moduledouble
