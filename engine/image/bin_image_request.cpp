/*
 * Holds the parameters and data of one image request and hands them out through COM property
 * accessors. Simple values are fetched through one shared helper and set through another, both
 * taking the same mutex, while unsupported properties go through a third that reports E_NOTIMPL.
 * The request data and the data server have accessors of their own, because a VARIANT and an
 * interface pointer need more than a plain assignment. The lock covers one property at a time, so
 * a caller who sets several in a row gets no consistent snapshot across them.
 */
#include "bin_image_request.h"

#include "kernel/error_report.h"

namespace image {

namespace {
constexpr const char* kNotSupported = "QzBinImageRequest does not support this property";
}

// The null test comes before the lock, and the copy is made under it. A null pointer is reported
// against IQzBinImageRequest, also for properties of IQzRequest such as ReqType. The template is
// defined in this source file, so it can only be instantiated here.
template <class T>
HRESULT CQzBinImageRequest::read(const char* member, const char* nullText, T* out,
                                 const T& field) {
    return kernel::guardMethod(member, CLSID_QzBinImageRequest, [&]() -> HRESULT {
        if (!out) kernel::raiseError(E_POINTER, iidOf<IQzBinImageRequest>(), "%s", nullText);
        std::lock_guard hold(lock_);
        *out = field;
        return S_OK;
    });
}

// Takes any value without a range check. T is deduced from both arguments, so the value must have
// exactly the field's type.
template <class T>
HRESULT CQzBinImageRequest::store(T& field, T value) {
    std::lock_guard hold(lock_);
    field = value;
    return S_OK;
}

// The callers do not pass their argument on, so a null out pointer also gives E_NOTIMPL and a
// valid one is left unwritten. The lambda has no return statement because raiseError does not come
// back.
HRESULT CQzBinImageRequest::unsupported(const char* member, const char* text) {
    return kernel::guardMethod(member, CLSID_QzBinImageRequest, [&]() -> HRESULT {
        kernel::raiseError(E_NOTIMPL, iidOf<IQzRequest>(), "%s", text);
    });
}

HRESULT CQzBinImageRequest::get_Timeout(int32_t*) {
    return unsupported("CQzBinImageRequest::get_Timeout", kNotSupported);
}
HRESULT CQzBinImageRequest::put_Timeout(int32_t) {
    return unsupported("CQzBinImageRequest::put_Timeout", kNotSupported);
}
HRESULT CQzBinImageRequest::get_Retries(int16_t*) {
    return unsupported("CQzBinImageRequest::get_Retries", kNotSupported);
}
HRESULT CQzBinImageRequest::put_Retries(int16_t) {
    return unsupported("CQzBinImageRequest::put_Retries", kNotSupported);
}
HRESULT CQzBinImageRequest::get_ReqProtocol(tagReqProtocolEnum* val) {
    // There is no field behind this property; the local constant gives read something to refer to,
    // and the null test stays the same as for the others.
    const tagReqProtocolEnum binary = REQUEST_BINARY;
    return read("CQzBinImageRequest::get_ReqProtocol", "val parameter was NULL", val, binary);
}
HRESULT CQzBinImageRequest::put_ReqProtocol(tagReqProtocolEnum) {
    return unsupported("CQzBinImageRequest::put_ReqProtocol",
                       "QzBinImageRequest does not allow setting this property");
}
HRESULT CQzBinImageRequest::get_ReqType(tagRequestTypeEnum* val) {
    return read("CQzBinImageRequest::get_ReqType", "val parameter was NULL", val, reqType_);
}
HRESULT CQzBinImageRequest::put_ReqType(tagRequestTypeEnum val) { return store(reqType_, val); }
HRESULT CQzBinImageRequest::get_ReqStatus(tagRequestStatusEnum* val) {
    return read("CQzBinImageRequest::get_ReqStatus", "val parameter was NULL", val, reqStatus_);
}
HRESULT CQzBinImageRequest::put_ReqStatus(tagRequestStatusEnum val) {
    return store(reqStatus_, val);
}
HRESULT CQzBinImageRequest::get_ReqDataLength(int32_t* val) {
    return read("CQzBinImageRequest::get_ReqDataLength", "val parameter was NULL", val,
                reqDataLength_);
}
// The length is kept apart from the data: put_ReqData does not update it, and setting it does not
// resize the data.
HRESULT CQzBinImageRequest::put_ReqDataLength(int32_t val) { return store(reqDataLength_, val); }

// Written out instead of using read, because a VARIANT may own memory and has to be cleared and
// copied through its own functions.
HRESULT CQzBinImageRequest::get_ReqData(VARIANT* val) {
    return kernel::guardMethod("CQzBinImageRequest::get_ReqData", CLSID_QzBinImageRequest,
                               [&]() -> HRESULT {
        if (!val)
            kernel::raiseError(E_POINTER, iidOf<IQzRequest>(), "val parameter was NULL");
        std::lock_guard hold(lock_);
        // Frees what the caller's variant held, so it must be initialised before the call. If the
        // copy below then fails, the old content is already gone.
        HRESULT hr = VariantClear(val);
        if (FAILED(hr)) kernel::raiseError(hr, iidOf<IQzRequest>(), "VariantClear failed");
        hr = reqData_.copyTo(val);
        if (FAILED(hr)) kernel::raiseError(hr, iidOf<IQzRequest>(), "VariantCopy failed");
        return S_OK;
    });
}

// The copy is made before the lock is taken. A failed copy therefore leaves the stored data as it
// was, and the lock is held only for the move.
HRESULT CQzBinImageRequest::put_ReqData(VARIANT val) {
    return kernel::guardMethod("CQzBinImageRequest::put_ReqData", CLSID_QzBinImageRequest,
                               [&]() -> HRESULT {
        com::Variant copy;
        const HRESULT hr = VariantCopy(copy.ptr(), &val);
        if (FAILED(hr)) kernel::raiseError(hr, iidOf<IQzRequest>(), "VariantCopy failed");
        std::lock_guard hold(lock_);
        reqData_ = std::move(copy);
        return S_OK;
    });
}

HRESULT CQzBinImageRequest::get_WnxStatus(int32_t*) {
    return unsupported("CQzBinImageRequest::get_WnxStatus", kNotSupported);
}
HRESULT CQzBinImageRequest::put_WnxStatus(int32_t) {
    return unsupported("CQzBinImageRequest::put_WnxStatus", kNotSupported);
}
HRESULT CQzBinImageRequest::get_WnxStatusDescription(BSTR*) {
    return unsupported("CQzBinImageRequest::get_WnxStatusDescription", kNotSupported);
}

// The member name given for error reports is spelled with a capital A, unlike the method itself;
// the same goes for location, offset and ambrel.
HRESULT CQzBinImageRequest::get_addressMode(tagQzAddressingMode* mode) {
    return read("CQzBinImageRequest::get_AddressMode", "addressMode parameter was NULL", mode,
                addressMode_);
}
HRESULT CQzBinImageRequest::put_addressMode(tagQzAddressingMode mode) {
    return store(addressMode_, mode);
}
HRESULT CQzBinImageRequest::get_location(int32_t* location) {
    return read("CQzBinImageRequest::get_Location", "addrlocationess parameter was NULL",
                location, location_);
}
HRESULT CQzBinImageRequest::put_location(int32_t location) { return store(location_, location); }
HRESULT CQzBinImageRequest::get_offset(int32_t* offset) {
    return read("CQzBinImageRequest::get_Offset", "offset parameter was NULL", offset, offset_);
}
HRESULT CQzBinImageRequest::put_offset(int32_t offset) { return store(offset_, offset); }

HRESULT CQzBinImageRequest::get_ambrel(IQzAmbrel** ambrel) {
    return kernel::guardMethod("CQzBinImageRequest::get_Ambrel", CLSID_QzBinImageRequest,
                               [&]() -> HRESULT {
        if (!ambrel)
            kernel::raiseError(E_POINTER, iidOf<IQzBinImageRequest>(),
                               "ambrel parameter was NULL");
        // The temporary pointer takes a reference of its own under the lock, and detach hands it
        // to the caller, who must release it. With no data server set, the result is S_OK and a
        // null pointer.
        std::lock_guard hold(lock_);
        *ambrel = com::Ptr<IQzAmbrel>(ambrel_).detach();
        return S_OK;
    });
}
// Null is accepted and clears the data server.
HRESULT CQzBinImageRequest::put_ambrel(IQzAmbrel* ambrel) {
    std::lock_guard hold(lock_);
    ambrel_ = ambrel;
    return S_OK;
}

HRESULT CQzBinImageRequest::get_Group(int32_t* group) {
    return read("CQzBinImageRequest::get_Group", "pVal property was NULL", group, group_);
}
HRESULT CQzBinImageRequest::put_Group(int32_t group) { return store(group_, group); }

}  // namespace image
