// The Mfp requests and what they share; see mfp_request_base.h and mfp_requests.h.
#include "mfp_requests.h"

#include <string>

#include "com/com_error.h"
#include "kernel/error_report.h"

namespace brastle {

// ---- MfpRequestBase ---------------------------------------------------------------------

template <class Derived, class Own>
HRESULT MfpRequestBase<Derived, Own>::finalConstruct() {
    // Without a base the request still exists; every forwarded member then says so.
    try {
        // The kind is written straight to the contained request, because this class's own
        // put_ReqType refuses every caller. An exception from either step drops the base again, so
        // a base whose setup threw is never kept.
        base_ = com::make<CRequest>();
        base_->put_ReqType(Derived::kType);
    } catch (...) {
        base_ = nullptr;
    }
    return S_OK;
}

// Wraps a member's body so that an error raised inside it comes back as an HRESULT instead of
// crossing the interface. The site name is joined at run time, for example
// "CMfpReadRequest::get_Timeout", and the local string stays alive for the whole guarded call,
// which its c_str() pointer needs.
template <class Derived, class Own>
template <class Body>
HRESULT MfpRequestBase<Derived, Own>::guarded(const char* member, Body&& body) {
    const std::string name = std::string(Derived::kClassName) + "::" + member;
    return kernel::guardMethod(kernel::CatchSite(name.c_str()), Derived::classInfo.clsid,
                               std::forward<Body>(body));
}

// T is deduced from both the pointer and the value, so a field must have exactly the type of its
// out parameter. The null check runs inside the guard, before the write.
template <class Derived, class Own>
template <class T>
HRESULT MfpRequestBase<Derived, Own>::getOwn(const char* member, T* out, T value) {
    return guarded(member, [&] {
        requireResult(out, iidOf<Own>());
        *out = value;
        return S_OK;
    });
}

// Call this only inside a guarded body, since a missing base is reported by raising. The error
// names the kind's own interface, which is why the Group members do their own check.
template <class Derived, class Own>
IQzRequest& MfpRequestBase<Derived, Own>::base() {
    if (!base_) kernel::raiseError(E_POINTER, iidOf<Own>(), "The base request was empty.");
    return *base_;
}

// The order decides which error a caller sees: the argument check comes first, then the base, then
// the call. A put_Timeout(-1) on a request without a base therefore answers E_INVALIDARG, not
// E_POINTER. The base's HRESULT is returned unchanged.
template <class Derived, class Own>
template <class Check, class Call>
HRESULT MfpRequestBase<Derived, Own>::forward(const char* member, Check&& check, Call&& call) {
    return guarded(member, [&] {
        check();
        IQzRequest& request = base();
        return call(request);
    });
}

// #Name yields the member name for the error record, and get_##Name both defines the member and
// picks the base's getter, so the two cannot drift apart.
#define BRASTLE_FORWARD_GET(Name, Type)                                                      \
    template <class Derived, class Own>                                                      \
    HRESULT MfpRequestBase<Derived, Own>::get_##Name(Type* val) {                            \
        return forward(                                                                      \
            "get_" #Name, [&] { requireResult(val, iidOf<Own>()); },                         \
            [&](IQzRequest& request) { return request.get_##Name(val); });                   \
    }
// `refused` is pasted as an expression into the check lambda, so it is evaluated on each call and
// may use `val`. Passing false makes a put that only the base can refuse.
#define BRASTLE_FORWARD_PUT(Name, Type, refused, text)                                       \
    template <class Derived, class Own>                                                      \
    HRESULT MfpRequestBase<Derived, Own>::put_##Name(Type val) {                             \
        return forward(                                                                      \
            "put_" #Name,                                                                    \
            [&] {                                                                            \
                if (refused) kernel::raiseError(E_INVALIDARG, iidOf<Own>(), "%s", text);     \
            },                                                                               \
            [&](IQzRequest& request) { return request.put_##Name(val); });                   \
    }

// ReqProtocol and ReqType get only a getter here, because their puts are written out below. The
// ReqDataLength limit depends on the kind: with a minimum of 1, a length of 0 is refused; with a
// minimum of 0, it passes and -1 is refused. ReqData needs both the VT_ARRAY bit and a non-null
// parray, so VT_EMPTY is refused too.
BRASTLE_FORWARD_GET(Timeout, int32_t)
BRASTLE_FORWARD_PUT(Timeout, int32_t, val < 0, "Timeout should not be negative value.")
BRASTLE_FORWARD_GET(Retries, int16_t)
BRASTLE_FORWARD_PUT(Retries, int16_t, val < 0, "Retries should not be negative value.")
BRASTLE_FORWARD_GET(ReqProtocol, tagReqProtocolEnum)
BRASTLE_FORWARD_GET(ReqType, tagRequestTypeEnum)
BRASTLE_FORWARD_GET(ReqStatus, tagRequestStatusEnum)
BRASTLE_FORWARD_PUT(ReqStatus, tagRequestStatusEnum, false, "")
BRASTLE_FORWARD_GET(ReqDataLength, int32_t)
BRASTLE_FORWARD_PUT(ReqDataLength, int32_t, val < Derived::kMinDataLength,
                    Derived::kMinDataLength > 0 ? "DataLength should be greater than zero."
                                                : "DataLength should be no less than zero.")
BRASTLE_FORWARD_GET(ReqData, VARIANT)
BRASTLE_FORWARD_PUT(ReqData, VARIANT, (val.vt & VT_ARRAY) == 0 || !val.parray,
                    "VARIANT newVal is  not a valid array.")
BRASTLE_FORWARD_GET(WnxStatus, int32_t)
BRASTLE_FORWARD_PUT(WnxStatus, int32_t, false, "")
BRASTLE_FORWARD_GET(WnxStatusDescription, BSTR)

#undef BRASTLE_FORWARD_GET
#undef BRASTLE_FORWARD_PUT

// The protocol and the type are fixed at creation.
template <class Derived, class Own>
HRESULT MfpRequestBase<Derived, Own>::put_ReqProtocol(tagReqProtocolEnum) {
    // Decided at compile time for each kind. The lambda states its return type because it has no
    // return statement; it would otherwise deduce void, which is not the HRESULT a guarded body
    // must give.
    if constexpr (!Derived::kProtocolRefusalInfo) {
        return E_ACCESSDENIED;
    } else {
        return guarded("put_ReqProtocol", [&]() -> HRESULT {
            kernel::raiseError(E_ACCESSDENIED, iidOf<Own>(),
                               "This method is not available to clients.");
        });
    }
}

template <class Derived, class Own>
HRESULT MfpRequestBase<Derived, Own>::put_ReqType(tagRequestTypeEnum) {
    return E_ACCESSDENIED;
}

template <class Derived, class Own>
HRESULT MfpRequestBase<Derived, Own>::get_Group(int32_t* group) {
    // Does not go through forward(), because base() returns an IQzRequest, which has no Group, and
    // the errors here must name IQzAssignMsgGroup. A null pointer is reported before a missing
    // base.
    return guarded("get_Group", [&] {
        requireResult(group, iidOf<IQzAssignMsgGroup>());
        if (!base_)
            kernel::raiseError(E_POINTER, iidOf<IQzAssignMsgGroup>(), "The base request was empty.");
        return base_->get_Group(group);
    });
}

template <class Derived, class Own>
HRESULT MfpRequestBase<Derived, Own>::put_Group(int32_t group) {
    return guarded("put_Group", [&] {
        // The code for a missing base comes from the kind here, while get_Group answers E_POINTER
        // for all of them.
        if (!base_)
            kernel::raiseError(Derived::kGroupWithoutBase, iidOf<IQzAssignMsgGroup>(),
                               "The base request was empty.");
        return base_->put_Group(group);
    });
}

// The member bodies live in this source file, so other units can link only against the
// instantiations made here. A new kind needs its own line, placed after the definitions above,
// since an explicit instantiation covers only members already defined.
template class MfpRequestBase<CMfpReadRequest, IQzMfpReadRequest>;
template class MfpRequestBase<CMfpWriteRequest, IQzMfpWriteRequest>;
template class MfpRequestBase<CMfpCommandRequest, IQzMfpCommandRequest>;

// ---- own fields -------------------------------------------------------------------------

#define BRASTLE_OWN_PROPERTY(Class, Name, Type, field)          \
    HRESULT Class::get_##Name(Type* val) {                      \
        return getOwn("get_" #Name, val, field);                \
    }                                                           \
    HRESULT Class::put_##Name(Type val) {                       \
        field = val;                                            \
        return S_OK;                                            \
    }

// These fields stay in the derived request and never reach the base. The puts store any value
// unchecked, including numbers outside the enumerations; the gets refuse a null pointer through
// getOwn.
BRASTLE_OWN_PROPERTY(CMfpReadRequest, ReadLength, int32_t, readLength_)
BRASTLE_OWN_PROPERTY(CMfpReadRequest, ReadType, tagMfpReadTypeEnum, readType_)
BRASTLE_OWN_PROPERTY(CMfpReadRequest, ReadOffset, int32_t, readOffset_)
BRASTLE_OWN_PROPERTY(CMfpReadRequest, MfpInstProtocol, tagMfpInstProtocolEnum, protocol_)
BRASTLE_OWN_PROPERTY(CMfpWriteRequest, WriteType, tagMfpWriteTypeEnum, writeType_)
BRASTLE_OWN_PROPERTY(CMfpWriteRequest, WriteOffset, int32_t, writeOffset_)
BRASTLE_OWN_PROPERTY(CMfpWriteRequest, WriteMethod, tagMfpWriteMethodEnum, writeMethod_)
BRASTLE_OWN_PROPERTY(CMfpWriteRequest, MfpInstProtocol, tagMfpInstProtocolEnum, protocol_)
BRASTLE_OWN_PROPERTY(CMfpCommandRequest, Command, tagMfpCommandEnum, command_)
BRASTLE_OWN_PROPERTY(CMfpCommandRequest, MfpInstProtocol, tagMfpInstProtocolEnum, protocol_)

#undef BRASTLE_OWN_PROPERTY

// A name and an address exclude each other: the last one set wins.
HRESULT CMfpReadRequest::get_ReadName(int32_t* val) { return getOwn("get_ReadName", val, readName_); }
// put_Address(100) followed by put_ReadName(5) leaves name 5 and address 0.
HRESULT CMfpReadRequest::put_ReadName(int32_t val) {
    readName_ = val;
    address_ = 0;
    return S_OK;
}
HRESULT CMfpReadRequest::get_Address(int32_t* val) { return getOwn("get_Address", val, address_); }
// The name, not the address, shows which one applies: put_Address(0) leaves address 0 with name
// -1, whereas put_ReadName(5) also leaves address 0 but with name 5.
HRESULT CMfpReadRequest::put_Address(int32_t val) {
    address_ = val;
    readName_ = -1;
    return S_OK;
}
HRESULT CMfpWriteRequest::get_WriteName(int32_t* val) {
    return getOwn("get_WriteName", val, writeName_);
}
// Same pairing as in the read request; both fields must change together, or a stale address would
// remain beside the new name.
HRESULT CMfpWriteRequest::put_WriteName(int32_t val) {
    writeName_ = val;
    address_ = 0;
    return S_OK;
}
HRESULT CMfpWriteRequest::get_Address(int32_t* val) { return getOwn("get_Address", val, address_); }
// Setting the name to -1 withdraws an earlier put_WriteName, so a later get_WriteName returns -1.
HRESULT CMfpWriteRequest::put_Address(int32_t val) {
    address_ = val;
    writeName_ = -1;
    return S_OK;
}

}  // namespace brastle
