// IDispatch of com::Object, answered from member tables (com/dispatch.h). Included by
// com/object.h; not meant to be included alone.
//
// The map: the class's `dispatchMap` when it declares one; otherwise the table of the first
// entry that derives from IDispatch and has a table (KAVO_DISPATCH_TABLE); otherwise none
// (GetIDsOfNames answers DISP_E_UNKNOWNNAME and Invoke DISP_E_MEMBERNOTFOUND). A class that
// needs more around the call (error records, locks) overrides the method and calls
// `Object::Invoke(...)` inside.
#pragma once

#include <array>

#include "com/dispatch.h"
#include "com/object.h"

namespace com::detail {

// The end of the recursion: reached with an empty list, so a class none of whose entries qualifies
// gets NoDispatch.
template <class... Entries>
struct FirstDispatchEntry {
    using type = NoDispatch;
};
// Walks the entries left to right. With entries A (not dispatch-based), B and C (both
// dispatch-based with tables), A defers to the rest and B wins; C's table is never consulted. Both
// operands of the && are instantiated for every entry, so DispatchTableOf<I>::defined must be
// well-formed even for an interface without IDispatch.
template <class E, class... Rest>
struct FirstDispatchEntry<E, Rest...> {
    using I = typename EntryInterface<E>::type;
    using type = std::conditional_t<std::is_base_of_v<IDispatch, I> && DispatchTableOf<I>::defined,
                                    DispatchOf<I>, typename FirstDispatchEntry<Rest...>::type>;
};

template <class Derived, class... Entries>
struct DispatchMapOf {
    using type = typename FirstDispatchEntry<Entries...>::type;
};
// Being constrained, this specialisation is preferred whenever Derived::dispatchMap can be named.
// The name must be accessible from here: a private dispatchMap fails the requirement, and the
// choice falls back to the entries without an error.
template <class Derived, class... Entries>
requires requires {
    typename Derived::dispatchMap;
}
struct DispatchMapOf<Derived, Entries...> {
    using type = typename Derived::dispatchMap;
};

// Left undefined on purpose: a dispatchMap of a form not specialised below stops the build instead
// of answering wrongly at run time.
template <class Map>
struct DispatchRunner;

template <>
struct DispatchRunner<NoDispatch> {
    template <class Derived>
    static HRESULT names(Derived*, REFIID, LPOLESTR*, uint32_t, DISPID*) {
        return DISP_E_UNKNOWNNAME;
    }
    template <class Derived>
    static HRESULT invoke(Derived*, DISPID, REFIID, uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                          uint32_t*) {
        return DISP_E_MEMBERNOTFOUND;
    }
};

template <class C>
struct DispatchRunner<DispatchOf<C>> {
    template <class Derived>
    static HRESULT names(Derived*, REFIID riid, LPOLESTR* names, uint32_t count, DISPID* ids) {
        // The table's getIDsOfNames takes no riid, so the reserved argument is checked here;
        // invoke below passes its riid on instead.
        if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
        return DispatchTableOf<C>::get().getIDsOfNames(names, count, ids);
    }
    template <class Derived>
    static HRESULT invoke(Derived* self, DISPID id, REFIID riid, uint16_t flags, DISPPARAMS* params,
                          VARIANT* result, EXCEPINFO* excepInfo, uint32_t* argErr) {
        // The cast moves the pointer to the C part of the object, so C must be Derived itself or
        // an unambiguous base of it.
        return DispatchTableOf<C>::get().invoke(static_cast<C*>(self), id, riid, flags, params,
                                                result, excepInfo, argErr);
    }
};

// Marks and Cs are deduced in pairs from the Marked list and expand together, so each mark stays
// with its own class.
template <uint32_t... Marks, class... Cs>
struct DispatchRunner<CombinedDispatchOf<Marked<Marks, Cs>...>> {
    template <class Derived>
    static std::array<DispatchPart, sizeof...(Cs)> parts(Derived* self) {
        // One part per listed class, in list order, rebuilt on each call because the object
        // pointers differ per object. Only the table's address is stored, so the table must
        // outlive the call.
        return {DispatchPart{Marks, &DispatchTableOf<Cs>::get(), static_cast<Cs*>(self)}...};
    }
    template <class Derived>
    static HRESULT names(Derived* self, REFIID riid, LPOLESTR* names, uint32_t count, DISPID* ids) {
        return CombinedDispatch::getIDsOfNames(parts(self), riid, names, count, ids);
    }
    template <class Derived>
    static HRESULT invoke(Derived* self, DISPID id, REFIID riid, uint16_t flags, DISPPARAMS* params,
                          VARIANT* result, EXCEPINFO* excepInfo, uint32_t* argErr) {
        return CombinedDispatch::invoke(parts(self), id, riid, flags, params, result, excepInfo,
                                        argErr);
    }
};

}  // namespace com::detail

namespace com {

template <class Derived, class... Entries>
HRESULT Object<Derived, Entries...>::GetTypeInfoCount(uint32_t* pctinfo) {
    // A count of 0 tells callers that no type information exists, leaving them GetIDsOfNames and
    // Invoke.
    if (!pctinfo) return E_POINTER;
    *pctinfo = 0;
    return S_OK;
}

template <class Derived, class... Entries>
HRESULT Object<Derived, Entries...>::GetTypeInfo(uint32_t, LCID, ITypeInfo** ppTInfo) {
    // The out pointer is cleared before failing, so a caller that releases it regardless finds
    // null.
    if (!ppTInfo) return E_POINTER;
    *ppTInfo = nullptr;
    return E_NOTIMPL;
}

template <class Derived, class... Entries>
HRESULT Object<Derived, Entries...>::GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames,
                                                   uint32_t cNames, LCID, DISPID* rgDispId) {
    using Map = typename detail::DispatchMapOf<Derived, Entries...>::type;
    // Map is resolved in the body because Derived is still incomplete while its Object base is
    // being instantiated. The locale is dropped: names resolve alike for every LCID.
    return detail::DispatchRunner<Map>::names(self(), riid, rgszNames, cNames, rgDispId);
}

template <class Derived, class... Entries>
HRESULT Object<Derived, Entries...>::Invoke(DISPID dispIdMember, REFIID riid, LCID, uint16_t wFlags,
                                            DISPPARAMS* pDispParams, VARIANT* pVarResult,
                                            EXCEPINFO* pExcepInfo, uint32_t* puArgErr) {
    using Map = typename detail::DispatchMapOf<Derived, Entries...>::type;
    // Runs on this object's own members even when it is aggregated; unlike QueryInterface, nothing
    // here goes to the outer unknown.
    return detail::DispatchRunner<Map>::invoke(self(), dispIdMember, riid, wFlags, pDispParams,
                                               pVarResult, pExcepInfo, puArgErr);
}

}  // namespace com
