// One named value: the name as a string, the value as a VARIANT copied in and out.
#include "msg_param.h"

#include "method_shape.h"

namespace postlet {

HRESULT CMsgParam::get_Name(BSTR* name) {
    return guardGet("CMsgParam::get_Name", classInfo.clsid, iidOf<IQzMsgParam>(), name,
                    [&] { *name = name_.copy(iidOf<IQzMsgParam>()); });
}

HRESULT CMsgParam::put_Name(BSTR name) {
    return guardCall("CMsgParam::put_Name", classInfo.clsid,
                     [&] { name_.set(name, iidOf<IQzMsgParam>()); });
}

HRESULT CMsgParam::get_Value(VARIANT* value) {
    return guardGet("CMsgParam::get_Value", classInfo.clsid, iidOf<IQzMsgParam>(), value, [&] {
        // The caller's VARIANT is cleared by the copy; what the copy answers is not looked at.
        std::lock_guard guard(valueLock_);
        VariantCopy(value, value_.ptr());
    });
}

HRESULT CMsgParam::put_Value(VARIANT value) {
    return guardCall("CMsgParam::put_Value", classInfo.clsid, [&] {
        // Copied aside first, so that a failed copy keeps the stored value.
        com::Variant copy;
        if (HRESULT hr = VariantCopy(copy.ptr(), &value); FAILED(hr)) throw com::ComError(hr);
        std::lock_guard guard(valueLock_);
        std::swap(copy, value_);
    });
}

}  // namespace postlet
