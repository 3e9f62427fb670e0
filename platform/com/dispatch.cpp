// Name look-up and the call path of member-table dispatch (the binding of each member's
// arguments is in com/dispatch.h).
#include "com/dispatch.h"

#include <new>

#include "com/com_error.h"
#include "com/error_info.h"

namespace com {
namespace {

// Finds members of a dispatch table by name or id and calls them under the rules of IDispatch. A
// caller first turns a name into an id with getIDsOfNames; invoke then picks the member by id and
// call kind, and invokeMember checks the arguments, runs it and turns failures into HRESULTs and
// EXCEPINFO. CombinedDispatch puts several tables behind one object by marking the upper 16 bits
// of each id with its part. The helpers in detail unpack single VARIANT arguments.
char16_t foldAscii(char16_t c) {
    return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
}

bool sameName(std::string_view member, std::u16string_view asked) {
    if (member.size() != asked.size()) return false;
    for (std::size_t i = 0; i < member.size(); ++i)
        if (foldAscii(char16_t(uint8_t(member[i]))) != foldAscii(asked[i])) return false;
    return true;
}

// Moves the thread's error information into the caller's EXCEPINFO.
void fillExcepInfo(EXCEPINFO* info, HRESULT hr) {
    *info = EXCEPINFO{};
    // Set before the look-up below, so the code is reported even when the thread has no error
    // object.
    info->scode = hr;
    Ptr<IErrorInfo> error;
    if (GetErrorInfo(0, error.put()) != S_OK) return;
    // The strings written from here on belong to the caller, who must free them.
    error->GetSource(&info->bstrSource);
    error->GetDescription(&info->bstrDescription);
    error->GetHelpFile(&info->bstrHelpFile);
    error->GetHelpContext(&info->dwHelpContext);
}

}  // namespace

DispatchTable::DispatchTable(std::vector<DispatchMember> members) : members_(std::move(members)) {}

// Compares without regard to ASCII case; of members with equal names, the first in the table wins.
const DispatchMember* DispatchTable::findByName(std::u16string_view name) const {
    for (const auto& member : members_)
        if (sameName(member.name, name)) return &member;
    return nullptr;
}

HRESULT DispatchTable::getIDsOfNames(LPOLESTR* names, uint32_t count, DISPID* ids) const {
    if (!names || !ids) return E_POINTER;
    if (count == 0) return E_INVALIDARG;
    // Filled in first, so that ids[0] shows whether the member name was found even when the return
    // code is a failure.
    for (uint32_t i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    const DispatchMember* member = names[0] ? findByName(std::u16string_view(names[0])) : nullptr;
    if (!member) return DISP_E_UNKNOWNNAME;
    ids[0] = member->id;
    return count > 1 ? DISP_E_UNKNOWNNAME : S_OK;  // parameter names are not known
}

const DispatchMember* DispatchTable::find(DISPID id, uint16_t flags, bool lowBitsOnly,
                                          bool* idKnown) const {
    auto matches = [&](const DispatchMember& m) {
        // Ids from CombinedDispatch carry the mark of their part in the upper 16 bits, so there
        // only the lower half can be compared.
        return lowBitsOnly ? (uint32_t(m.id) & 0xFFFF) == (uint32_t(id) & 0xFFFF) : m.id == id;
    };
    auto pick = [&](uint16_t kind) -> const DispatchMember* {
        for (const auto& member : members_)
            if (matches(member) && member.kind == kind) return &member;
        return nullptr;
    };
    if (idKnown) {
        *idKnown = false;
        for (const auto& member : members_) *idKnown = *idKnown || matches(member);
    }
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        // An assignment by reference falls back to the plain put when the member has no putref
        // form.
        if (flags & DISPATCH_PROPERTYPUTREF)
            if (auto* member = pick(DISPATCH_PROPERTYPUTREF)) return member;
        return pick(DISPATCH_PROPERTYPUT);
    }
    // When a caller sets both the method and the property-get flag, a method is preferred and the
    // property is tried next.
    if (flags & DISPATCH_METHOD)
        if (auto* member = pick(DISPATCH_METHOD)) return member;
    if (flags & DISPATCH_PROPERTYGET) return pick(DISPATCH_PROPERTYGET);
    return nullptr;
}

HRESULT DispatchTable::invoke(void* object, DISPID id, REFIID riid, uint16_t flags,
                              DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
                              uint32_t* argErr) const {
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    const DispatchMember* member = find(id, flags, false, nullptr);
    if (!member) return DISP_E_MEMBERNOTFOUND;
    return invokeMember(*member, object, flags, params, result, excepInfo, argErr);
}

HRESULT DispatchTable::invokeMember(const DispatchMember& member, void* object, uint16_t,
                                    DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
                                    uint32_t* argErr) const {
    if (!params || (params->cArgs && !params->rgvarg)) return E_INVALIDARG;
    if (params->cNamedArgs) {
        // A property put labels its new value with DISPID_PROPERTYPUT; this is the one named
        // argument accepted.
        bool namedPut = (member.kind & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) &&
                        params->cNamedArgs == 1 && params->rgdispidNamedArgs &&
                        params->rgdispidNamedArgs[0] == DISPID_PROPERTYPUT;
        if (!namedPut) return DISP_E_NONAMEDARGS;
    }
    if (params->cArgs != member.argCount) return DISP_E_BADPARAMCOUNT;
    if (result) VariantClear(result);  // a VARIANT is VT_EMPTY from its construction on

    DispatchCall call;
    call.params = params;
    call.result = result;
    HRESULT hr;
    // No C++ exception may cross the COM boundary, so each becomes an HRESULT. For a ComError,
    // report() also puts the error object back on the thread, where fillExcepInfo picks it up.
    try {
        hr = member.invoke(object, call);
    } catch (const ComError& error) {
        hr = error.report();
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    } catch (...) {
        hr = E_UNEXPECTED;
    }
    // A failure before the member was called is taken as an argument that could not be converted.
    // Running out of memory is kept apart, since it says nothing about the argument.
    if (FAILED(hr) && !call.memberCalled) {
        if (hr == E_OUTOFMEMORY) return hr;
        if (argErr) *argErr = call.argError;
        return DISP_E_TYPEMISMATCH;
    }
    if (FAILED(hr)) {
        // Without an EXCEPINFO to fill, the caller gets the member's own code instead of
        // DISP_E_EXCEPTION.
        if (!excepInfo) return hr;
        fillExcepInfo(excepInfo, hr);
        return DISP_E_EXCEPTION;
    }
    // VT_EMPTY as the result type means that no conversion is wanted. The member has already run
    // here, so a failed conversion loses its result but not its effects.
    if (result && member.resultType != VT_EMPTY && result->vt != member.resultType) {
        HRESULT converted = VariantChangeType(result, result, 0, member.resultType);
        if (FAILED(converted)) {
            VariantClear(result);
            return converted;
        }
    }
    return hr;
}

HRESULT CombinedDispatch::getIDsOfNames(std::span<const DispatchPart> parts, REFIID riid,
                                        LPOLESTR* names, uint32_t count, DISPID* ids) {
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    HRESULT last = DISP_E_UNKNOWNNAME;
    for (const auto& part : parts) {
        last = part.table->getIDsOfNames(names, count, ids);
        // Neither code depends on the table, so trying further parts is pointless. `ids` may be
        // null here and must not be read.
        if (last == E_POINTER || last == E_INVALIDARG) return last;
        // Tests the id and not `last`, because a found member asked for with extra names still
        // returns DISP_E_UNKNOWNNAME.
        if (ids[0] != DISPID_UNKNOWN) {
            // With mark 0x00020000, member id 5 becomes 0x00020005; invoke takes the mark off
            // again to find the part.
            ids[0] = DISPID(part.mark | (uint32_t(ids[0]) & 0xFFFF));
            return last;
        }
    }
    return last;
}

HRESULT CombinedDispatch::invoke(std::span<const DispatchPart> parts, DISPID id, REFIID riid,
                                 uint16_t flags, DISPPARAMS* params, VARIANT* result,
                                 EXCEPINFO* excepInfo, uint32_t* argErr) {
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    uint32_t mark = uint32_t(id) & 0xFFFF0000u;
    for (const auto& part : parts) {
        // The first part with this mark decides: a member missing there is not looked for in later
        // parts.
        if (part.mark != mark) continue;
        const DispatchMember* member = part.table->find(id, flags, true, nullptr);
        if (!member) return DISP_E_MEMBERNOTFOUND;
        return part.table->invokeMember(*member, part.object, flags, params, result, excepInfo,
                                        argErr);
    }
    return DISP_E_MEMBERNOTFOUND;
}

namespace detail {

HRESULT coerceArgument(const VARIANT& arg, VARTYPE vt, Variant& out) {
    const VARIANT* source = &arg;
    // Holds the dereferenced copy of a by-reference argument, so it must outlive the conversion
    // that reads through `source`.
    Variant target;
    if (arg.vt & VT_BYREF) {
        HRESULT hr = VariantCopyInd(target.out(), &arg);
        if (FAILED(hr)) return hr;
        source = target.ptr();
    }
    // The fixed locale makes "1.5" mean one and a half whatever the user's regional settings are.
    return VariantChangeTypeEx(out.out(), source, LCID_ENGLISH_US, 0, vt);
}

// Hands out a borrowed pointer: no reference is added, and it may be null although the result is
// true. False means that the argument does not hold an object.
bool argumentObject(const VARIANT& arg, IUnknown*& out) {
    switch (arg.vt) {
        case VT_UNKNOWN:
            out = arg.punkVal;
            return true;
        case VT_DISPATCH:
            out = arg.pdispVal;
            return true;
        case VT_BYREF | VT_UNKNOWN:
            if (!arg.ppunkVal) return false;
            out = *arg.ppunkVal;
            return true;
        case VT_BYREF | VT_DISPATCH:
            if (!arg.ppdispVal) return false;
            out = *arg.ppdispVal;
            return true;
        case VT_BYREF | VT_VARIANT:
            // The inner VARIANT may not be by reference itself, so the recursion goes one level
            // deep at most.
            return arg.pvarVal && !(arg.pvarVal->vt & VT_BYREF) &&
                   argumentObject(*arg.pvarVal, out);
        default:
            return false;
    }
}

// Gives a member the caller's own storage to write into, so the type must match exactly: a VT_I2
// reference asked for as VT_I4 gives null.
void* byRefPointer(VARIANT& arg, VARTYPE vt) {
    if (arg.vt == (VT_BYREF | vt)) return arg.byref;
    if (arg.vt == (VT_BYREF | VT_VARIANT) && arg.pvarVal && arg.pvarVal->vt == vt)
        return &arg.pvarVal->llVal;  // every field starts at the union's start
    return nullptr;
}

}  // namespace detail
}  // namespace com
