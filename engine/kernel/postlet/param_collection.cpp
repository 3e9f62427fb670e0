// The parameter collection: adding under a unique name, finding by name, reading by index and
// enumerating a snapshot.
#include "param_collection.h"

#include "com/variant.h"
#include "make_objects.h"
#include "method_shape.h"

namespace postlet {

// Implements an ordered list of named values that can be reached by position or by name.
// AddParameter builds a parameter and hands it to Add, which reads its name, asks findByName
// whether that name is taken, and only then appends. ParameterByName runs the same search, so
// lookup and the duplicate test agree on which names are equal. Searching and enumerating call out
// to the elements from a snapshot of the list, not from the live one.
com::Ptr<IQzMsgParam> CMsgParams::findByName(BSTR name) const {
    try {
        for (const com::Ptr<IQzMsgParam>& param : params_.snapshot()) {
            com::Bstr candidate;
            if (FAILED(param->get_Name(candidate.out()))) {
                SetErrorInfo(0, nullptr);  // the element's failure is not ours to pass on
                continue;
            }
            // Case matters: "Speed" and "speed" are two names.
            if (VarBstrCmp(candidate, name, LOCALE_USER_DEFAULT, 0) == VARCMP_EQ) return param;
        }
    } catch (...) {
    }
    // Reached when no name matched and also when an exception ended the walk; callers get the same
    // null in both cases.
    return nullptr;
}

HRESULT CMsgParams::get_Count(int32_t* count) {
    return guardGet("CMsgParams::get_Count", classInfo.clsid, iidOf<IQzMsgParams>(), count,
                    [&] { *count = params_.count(); });
}

HRESULT CMsgParams::get__NewEnum(IUnknown** enumerator) {
    return guardGet("CMsgParams::get__NewEnum", classInfo.clsid, iidOf<IQzMsgParams>(), enumerator,
                    [&] {
                        // The enumerator takes over this vector, so parameters added or removed
                        // later do not show up in an enumeration already handed out.
                        std::vector<com::Variant> values;
                        if (!dispatchValues(params_.snapshot(), values))
                            kernel::raiseError(E_FAIL, iidOf<IQzMsgParams>(),
                                               "We were unable to get the dispatch interface. "
                                               "Something is wrong.");
                        *enumerator = newEnumerator(std::move(values), iidOf<IQzMsgParams>());
                    });
}

HRESULT CMsgParams::get_Item(int32_t index, IQzMsgParam** param) {
    return guardGet("CMsgParams::get_Item", classInfo.clsid, iidOf<IQzMsgParams>(), param, [&] {
        // Filled as a local first, so the caller's pointer receives a parameter only once both
        // tests below have passed; detach then gives the caller its own reference. With three
        // parameters, indexes 1 to 3 are valid, while 0 and 4 end in E_INVALIDARG.
        com::Ptr<IQzMsgParam> found;
        if (!params_.at(index, found))
            kernel::raiseError(E_INVALIDARG, iidOf<IQzMsgParams>(),
                               "The index was greater than the number of parameters OR the "
                               "index was <= 0. (Parameter collection is a 1-based array.)");
        // An index in range can still hold a null entry. It fails with the same code as a bad
        // index, so only the text tells the two apart.
        if (!found)
            kernel::raiseError(E_INVALIDARG, iidOf<IQzMsgParams>(),
                               "The value at the specified index was set to 0. Application "
                               "failure.");
        *param = found.detach();
    });
}

HRESULT CMsgParams::Add(IQzMsgParam* param) {
    return guardCall("CMsgParams::Add", classInfo.clsid, [&] {
        if (!param)
            kernel::raiseError(E_POINTER, iidOf<IQzMsgParams>(),
                               "The  pointer supplied for the return value was empty.");
        com::Bstr name;
        // The name is read through the interface and tested only at this moment. The list keeps
        // the object itself, so a later put_Name on it is not checked against the other names.
        com::check(param->get_Name(name.out()));
        if (name.empty())
            kernel::raiseError(E_FAIL, iidOf<IQzMsgParams>(),
                               "The name of the parameter was empty.");
        if (findByName(name))
            kernel::raiseError(E_INVALIDARG, iidOf<IQzMsgParams>(),
                               "The parameter name already existed in the parameter list.");
        params_.append(param);
    });
}

HRESULT CMsgParams::ParameterByName(BSTR Name, IQzMsgParam** msgParam) {
    return guardGet("CMsgParams::ParameterByName", classInfo.clsid, iidOf<IQzMsgParams>(), msgParam,
                    [&] {
                        *msgParam = nullptr;
                        *msgParam = findByName(Name).detach();  // none found: S_OK with null
                    });
}

HRESULT CMsgParams::AddParameter(BSTR Name, VARIANT Value) {
    return guardCall("CMsgParams::AddParameter", classInfo.clsid, [&] {
        com::Ptr<IQzMsgParam> param;
        // A ComError from creation is dropped here and leaves the pointer null, so the caller sees
        // one fixed E_FAIL instead of the creation's own code.
        try {
            param = newMsgParam();
        } catch (const com::ComError&) {
        }
        if (!param)
            kernel::raiseError(E_FAIL, iidOf<IQzMsgParams>(),
                               "Failed creating the message parameter component.");
        // The name has to be set before Add runs: a new parameter has an empty name, which Add
        // refuses.
        com::check(param->put_Name(Name));
        com::check(param->put_Value(Value));
        // Through the interface, so that every check of Add applies; when it fails, the
        // parameter goes with the local reference.
        com::check(static_cast<IQzMsgParams*>(this)->Add(param));
    });
}

HRESULT CMsgParams::RemoveAll() {
    return guardCall("CMsgParams::RemoveAll", classInfo.clsid, [&] { params_.clear(); });
}

}  // namespace postlet
