// IDispatch from member tables: late-bound callers reach an interface's methods by name and
// DISPID without type libraries.
//
// A table lists the members of one interface (or of one class, for an event sink); the
// argument kinds come from each member function's signature:
//
//   KAVO_DISPATCH_TABLE(ISample,
//       com::method<&ISample::Add>("Add", 1),          // HRESULT Add(int32_t, int32_t, int32_t*)
//       com::get<&ISample::get_Name>("Name", 2),       // HRESULT get_Name(BSTR*)
//       com::put<&ISample::put_Name>("Name", 2),       // HRESULT put_Name(BSTR)
//       com::get<&ISample::get__NewEnum>("_NewEnum", DISPID_NEWENUM));
//
// An object built on com::Object answers IDispatch from the table of its first
// dispatch-based interface; `using dispatchMap = ...` picks another table or combines several
// (com::CombinedDispatchOf, the DISPID carrying the interface in its upper 16 bits).
//
// Parameters, in source order:
// - by value: int8/16/32/64, uint8/16/32/64, float, double, enums (as VT_I4), BSTR, VARIANT,
//   IUnknown*, IDispatch* and any interface pointer (the argument's object is asked for it).
//   The argument is converted with the platform's variant conversion for locale 1033; a
//   failure gives DISP_E_TYPEMISMATCH with *puArgErr = its index in rgvarg.
// - the last pointer parameter is the [out, retval] result, returned in pVarResult with the
//   VARTYPE of the pointee (VT_I4 for int32_t and enums, VT_BSTR, VT_DISPATCH for dispatch-
//   based interfaces, ...; pass a VARTYPE to get()/method() to convert it, e.g. VT_BOOL for a
//   VARIANT_BOOL or VT_DATE for a DATE). com::methodByRef treats every pointer as by-ref.
// - other pointer parameters are by-ref arguments: the caller passes VT_BYREF of the pointee's
//   type (or VT_BYREF|VT_VARIANT holding it); a VARIANT* also accepts a plain value, as an
//   [in] argument.
// Invoke:
// - riid must be IID_NULL (else DISP_E_UNKNOWNINTERFACE); an unknown DISPID, or a known DISPID
//   without a member of the asked kind, gives DISP_E_MEMBERNOTFOUND; METHOD|PROPERTYGET finds a
//   method first, then a property get; PROPERTYPUTREF falls back to PROPERTYPUT.
// - the argument count must match (DISP_E_BADPARAMCOUNT); the only named argument accepted is
//   DISPID_PROPERTYPUT on a put (else DISP_E_NONAMEDARGS); a put may also pass its value
//   unnamed. pDispParams null gives E_INVALIDARG.
// - pVarResult, when given, is cleared (VariantClear) and left VT_EMPTY unless the member has a
//   result.
// - a member that fails: without pExcepInfo the member's HRESULT is returned and its error
//   information stays on the thread for the caller's GetErrorInfo; with pExcepInfo the error
//   information is moved into it (scode = the HRESULT) and Invoke returns DISP_E_EXCEPTION, as
//   the platform's dispatch does. A C++ exception escaping a member becomes its HRESULT
//   (com::ComError) or E_UNEXPECTED.
// GetIDsOfNames compares names without regard to ASCII case; names beyond the first (parameter
// names) are not known: they get DISPID_UNKNOWN and the call answers DISP_E_UNKNOWNNAME.
// GetTypeInfoCount answers 0 and GetTypeInfo E_NOTIMPL: type information is not modelled.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "com/automation.h"
#include "com/bstr.h"
#include "com/ptr.h"
#include "com/variant.h"

inline constexpr IID IID_NULL{};

namespace com {

// What an invoker sees of one Invoke call.
struct DispatchCall {
    DISPPARAMS* params = nullptr;
    VARIANT* result = nullptr;  // null when the caller wants no result
    uint32_t argError = 0;      // rgvarg index of the argument that failed to convert
    bool memberCalled = false;  // set just before the member function runs

    // The argument at a source-order position (0 = first parameter).
    VARIANT* arg(uint32_t position) const { return &params->rgvarg[params->cArgs - 1 - position]; }
    uint32_t indexOf(uint32_t position) const { return params->cArgs - 1 - position; }
};

using DispatchInvoker = HRESULT (*)(void* object, DispatchCall& call);

// One member of a table: `object` given to the invoker is the table's class.
struct DispatchMember {
    std::string_view name;
    DISPID id = 0;
    uint16_t kind = DISPATCH_METHOD;  // one DISPATCH_* bit
    uint16_t argCount = 0;            // arguments the caller passes (without the result)
    VARTYPE resultType = VT_EMPTY;    // VT_EMPTY: the pointee's natural type
    DispatchInvoker invoke = nullptr;
};

class DispatchTable {
  public:
    explicit DispatchTable(std::vector<DispatchMember> members);

    // The member's DISPID for names[0]; see the file comment for the rest.
    HRESULT getIDsOfNames(LPOLESTR* names, uint32_t count, DISPID* ids) const;
    // `object` is the table's class (the interface the members belong to).
    HRESULT invoke(void* object, DISPID id, REFIID riid, uint16_t flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO* excepInfo, uint32_t* argErr) const;
    // Member lookup by DISPID: `lowBitsOnly` compares the low 16 bits (combined dispatch).
    const DispatchMember* find(DISPID id, uint16_t flags, bool lowBitsOnly, bool* idKnown) const;
    const DispatchMember* findByName(std::u16string_view name) const;
    std::span<const DispatchMember> members() const { return members_; }

  private:
    HRESULT invokeMember(const DispatchMember& member, void* object, uint16_t flags,
                         DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
                         uint32_t* argErr) const;
    friend struct CombinedDispatch;

    std::vector<DispatchMember> members_;
};

// One interface of a combined dispatch: its mark (0x10000, 0x20000 ...), table and object.
struct DispatchPart {
    uint32_t mark = 0;
    const DispatchTable* table = nullptr;
    void* object = nullptr;
};

// One IDispatch over several interfaces: names are looked up in the parts in order and the
// DISPID is handed out as mark | (member DISPID & 0xFFFF); Invoke routes by the upper 16 bits
// (an unknown mark gives DISP_E_MEMBERNOTFOUND) and matches the low 16 bits in that part.
struct CombinedDispatch {
    static HRESULT getIDsOfNames(std::span<const DispatchPart> parts, REFIID riid, LPOLESTR* names,
                                 uint32_t count, DISPID* ids);
    static HRESULT invoke(std::span<const DispatchPart> parts, DISPID id, REFIID riid,
                          uint16_t flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
                          uint32_t* argErr);
};

// The table of a class or interface; KAVO_DISPATCH_TABLE defines it.
template <class C>
struct DispatchTableOf {
    static constexpr bool defined = false;
};

// Dispatch maps an object may name as `using dispatchMap = ...;`.
template <class C>
struct DispatchOf {};
template <uint32_t Mark, class C>
struct Marked {};
template <class... Parts>
struct CombinedDispatchOf {};
struct NoDispatch {};  // the class writes its IDispatch methods itself

// ---- member binding ---------------------------------------------------------------------

namespace detail {

template <class Pmf>
struct MemberTraits;
template <class M, class... A>
struct MemberTraits<HRESULT (M::*)(A...)> {
    using Class = M;
    using Args = std::tuple<A...>;
    static constexpr std::size_t arity = sizeof...(A);
};

template <class T>
inline constexpr bool isInterfacePointer =
    std::is_pointer_v<T>&& std::is_base_of_v<IUnknown, std::remove_pointer_t<T>>;

template <class T>
constexpr VARTYPE naturalType() {
    if constexpr (std::is_enum_v<T>)
        return VT_I4;
    else if constexpr (std::is_same_v<T, int8_t>)
        return VT_I1;
    else if constexpr (std::is_same_v<T, uint8_t>)
        return VT_UI1;
    else if constexpr (std::is_same_v<T, int16_t>)
        return VT_I2;
    else if constexpr (std::is_same_v<T, uint16_t>)
        return VT_UI2;
    else if constexpr (std::is_same_v<T, int32_t>)
        return VT_I4;
    else if constexpr (std::is_same_v<T, uint32_t>)
        return VT_UI4;
    else if constexpr (std::is_same_v<T, int64_t>)
        return VT_I8;
    else if constexpr (std::is_same_v<T, uint64_t>)
        return VT_UI8;
    else if constexpr (std::is_same_v<T, float>)
        return VT_R4;
    else if constexpr (std::is_same_v<T, double>)
        return VT_R8;
    else if constexpr (std::is_same_v<T, BSTR>)
        return VT_BSTR;
    else if constexpr (std::is_same_v<T, VARIANT>)
        return VT_VARIANT;
    else if constexpr (isInterfacePointer<T>)
        return std::is_base_of_v<IDispatch, std::remove_pointer_t<T>> ? VT_DISPATCH : VT_UNKNOWN;
    else
        static_assert(sizeof(T) == 0, "parameter type has no automation type");
}

// Scalars live in a VARIANT field chosen by type.
template <class T>
T& scalarField(VARIANT& v) {
    if constexpr (std::is_same_v<T, int8_t>)
        return v.cVal;
    else if constexpr (std::is_same_v<T, uint8_t>)
        return v.bVal;
    else if constexpr (std::is_same_v<T, int16_t>)
        return v.iVal;
    else if constexpr (std::is_same_v<T, uint16_t>)
        return v.uiVal;
    else if constexpr (std::is_same_v<T, int32_t>)
        return v.lVal;
    else if constexpr (std::is_same_v<T, uint32_t>)
        return v.ulVal;
    else if constexpr (std::is_same_v<T, int64_t>)
        return v.llVal;
    else if constexpr (std::is_same_v<T, uint64_t>)
        return v.ullVal;
    else if constexpr (std::is_same_v<T, float>)
        return v.fltVal;
    else if constexpr (std::is_same_v<T, double>)
        return v.dblVal;
}

// Converts an argument (by-ref arguments are read through) to `vt` into `out`.
HRESULT coerceArgument(const VARIANT& arg, VARTYPE vt, Variant& out);
// The interface pointer an argument holds (VT_UNKNOWN / VT_DISPATCH, by value or by ref);
// false for other types.
bool argumentObject(const VARIANT& arg, IUnknown*& out);
// The pointer a by-ref argument carries for `vt`, also through VT_BYREF|VT_VARIANT; null when
// the argument is not by-ref of that type.
void* byRefPointer(VARIANT& arg, VARTYPE vt);

// An [in] parameter.
template <class T>
class InArg {
  public:
    HRESULT load(VARIANT& arg) {
        if constexpr (std::is_same_v<T, VARIANT>) {
            if (!(arg.vt & VT_BYREF)) {
                value_ = arg;  // the caller keeps ownership, as for any [in] VARIANT
                return S_OK;
            }
            HRESULT hr = VariantCopyInd(copy_.out(), &arg);
            value_ = copy_.get();
            return hr;
        } else if constexpr (isInterfacePointer<T>) {
            using I = std::remove_pointer_t<T>;
            IUnknown* object = nullptr;
            if (!argumentObject(arg, object)) return DISP_E_TYPEMISMATCH;
            if (!object) return S_OK;
            if constexpr (std::is_same_v<I, IUnknown>) {
                value_ = object;
                return S_OK;
            } else {
                if (FAILED(object->QueryInterface(iidOf<I>(), held_.putVoid())))
                    return DISP_E_TYPEMISMATCH;
                value_ = held_.get();
                return S_OK;
            }
        } else if constexpr (std::is_same_v<T, BSTR>) {
            if (arg.vt == VT_BSTR) {
                value_ = arg.bstrVal;
                return S_OK;
            }
            HRESULT hr = coerceArgument(arg, VT_BSTR, copy_);
            if (SUCCEEDED(hr)) value_ = copy_.get().bstrVal;
            return hr;
        } else if constexpr (std::is_enum_v<T>) {
            HRESULT hr = coerceArgument(arg, VT_I4, copy_);
            if (SUCCEEDED(hr)) value_ = static_cast<T>(copy_.get().lVal);
            return hr;
        } else {
            HRESULT hr = coerceArgument(arg, naturalType<T>(), copy_);
            if (SUCCEEDED(hr)) value_ = scalarField<T>(*copy_.ptr());
            return hr;
        }
    }
    T get() { return value_; }

  private:
    T value_{};
    Variant copy_;
    Ptr<std::conditional_t<isInterfacePointer<T>, std::remove_pointer_t<T>, IUnknown>> held_;
};

// A by-ref parameter (T is the pointee).
template <class T>
class ByRefArg {
  public:
    HRESULT load(VARIANT& arg) {
        if constexpr (std::is_same_v<T, VARIANT>) {
            if (auto* p = static_cast<VARIANT*>(byRefPointer(arg, VT_VARIANT))) {
                pointer_ = p;
                return S_OK;
            }
            if (arg.vt & VT_BYREF) return DISP_E_TYPEMISMATCH;
            HRESULT hr = VariantCopy(copy_.ptr(), &arg);  // a plain value: an [in] VARIANT*
            pointer_ = copy_.ptr();
            return hr;
        } else {
            using Stored = std::conditional_t<std::is_enum_v<T>, int32_t, T>;
            constexpr VARTYPE vt = naturalType<Stored>();
            pointer_ = static_cast<T*>(byRefPointer(arg, vt));
            return pointer_ ? S_OK : DISP_E_TYPEMISMATCH;
        }
    }
    T* get() { return pointer_; }

  private:
    T* pointer_ = nullptr;
    Variant copy_;
};

// The [out, retval] parameter (T is the pointee).
template <class T>
class RetvalArg {
  public:
    RetvalArg() {
        if constexpr (std::is_same_v<T, VARIANT>) VariantInit(&value_);
    }
    ~RetvalArg() {
        if constexpr (std::is_same_v<T, VARIANT>)
            VariantClear(&value_);
        else if constexpr (std::is_same_v<T, BSTR>)
            SysFreeString(value_);
        else if constexpr (isInterfacePointer<T>) {
            if (value_) value_->Release();
        }
    }
    RetvalArg(const RetvalArg&) = delete;
    RetvalArg& operator=(const RetvalArg&) = delete;

    HRESULT load(VARIANT&) { return S_OK; }
    T* get() { return &value_; }
    // Moves the value into the caller's result (or frees it when there is none).
    void store(VARIANT* result) {
        if (!result) return;
        if constexpr (std::is_same_v<T, VARIANT>) {
            *result = value_;
            value_.vt = VT_EMPTY;
        } else if constexpr (std::is_same_v<T, BSTR>) {
            result->vt = VT_BSTR;
            result->bstrVal = std::exchange(value_, nullptr);
        } else if constexpr (isInterfacePointer<T>) {
            if constexpr (std::is_base_of_v<IDispatch, std::remove_pointer_t<T>>) {
                result->vt = VT_DISPATCH;
                result->pdispVal = std::exchange(value_, nullptr);
            } else {
                result->vt = VT_UNKNOWN;
                result->punkVal = std::exchange(value_, nullptr);
            }
        } else if constexpr (std::is_enum_v<T>) {
            result->vt = VT_I4;
            result->lVal = static_cast<int32_t>(value_);
        } else {
            result->vt = naturalType<T>();
            scalarField<T>(*result) = value_;
        }
    }

  private:
    T value_{};
};

enum class Role { In, ByRef, Retval };

template <class T, Role R>
struct BinderFor {
    using type = InArg<T>;
};
template <class T>
struct BinderFor<T, Role::ByRef> {
    using type = ByRefArg<std::remove_pointer_t<T>>;
};
template <class T>
struct BinderFor<T, Role::Retval> {
    using type = RetvalArg<std::remove_pointer_t<T>>;
};

template <class Args, bool LastIsRetval, std::size_t I>
constexpr Role roleOf() {
    using T = std::tuple_element_t<I, Args>;
    constexpr std::size_t n = std::tuple_size_v<Args>;
    if constexpr (!std::is_pointer_v<T> || isInterfacePointer<T> || std::is_same_v<T, BSTR>) {
        return Role::In;
    } else if constexpr (LastIsRetval && I + 1 == n) {
        return Role::Retval;
    } else {
        return Role::ByRef;
    }
}
// Interface pointers (I*) and BSTR are [in]; I** and BSTR* are by-ref or the result.
template <class Args, bool LastIsRetval>
constexpr bool hasRetval() {
    constexpr std::size_t n = std::tuple_size_v<Args>;
    if constexpr (n == 0)
        return false;
    else
        return roleOf<Args, LastIsRetval, n - 1>() == Role::Retval;
}

template <class C, auto Pmf, bool LastIsRetval, std::size_t... I>
HRESULT invokeWith(void* object, DispatchCall& call, std::index_sequence<I...>) {
    using Traits = MemberTraits<decltype(Pmf)>;
    using Args = typename Traits::Args;
    std::tuple<
        typename BinderFor<std::tuple_element_t<I, Args>, roleOf<Args, LastIsRetval, I>()>::type...>
        binders;
    HRESULT hr = S_OK;
    [[maybe_unused]] auto load = [&](auto& binder, std::size_t position, Role role) {
        if (FAILED(hr) || role == Role::Retval) return;
        hr = binder.load(*call.arg(uint32_t(position)));
        if (FAILED(hr)) call.argError = call.indexOf(uint32_t(position));
    };
    (load(std::get<I>(binders), I, roleOf<Args, LastIsRetval, I>()), ...);
    if (FAILED(hr)) return hr;
    auto* target = static_cast<typename Traits::Class*>(static_cast<C*>(object));
    call.memberCalled = true;
    hr = (target->*Pmf)(std::get<I>(binders).get()...);
    if constexpr (hasRetval<Args, LastIsRetval>()) {
        if (SUCCEEDED(hr)) std::get<sizeof...(I) - 1>(binders).store(call.result);
    }
    return hr;
}

template <class C, auto Pmf, bool LastIsRetval>
HRESULT invokeMember(void* object, DispatchCall& call) {
    using Traits = MemberTraits<decltype(Pmf)>;
    return invokeWith<C, Pmf, LastIsRetval>(object, call,
                                            std::make_index_sequence<Traits::arity>());
}

}  // namespace detail

// A member as written in a table; bound to the table's class by makeDispatchTable.
template <auto Pmf, uint16_t Kind, bool LastIsRetval>
struct MemberEntry {
    std::string_view name;
    DISPID id;
    VARTYPE resultType;
};

template <auto Pmf>
constexpr MemberEntry<Pmf, DISPATCH_METHOD, true> method(std::string_view name, DISPID id,
                                                        VARTYPE resultType = VT_EMPTY) {
    return {name, id, resultType};
}
// A method whose pointer parameters are all by-ref arguments (it has no result).
template <auto Pmf>
constexpr MemberEntry<Pmf, DISPATCH_METHOD, false> methodByRef(std::string_view name, DISPID id) {
    return {name, id, VT_EMPTY};
}
template <auto Pmf>
constexpr MemberEntry<Pmf, DISPATCH_PROPERTYGET, true> get(std::string_view name, DISPID id,
                                                          VARTYPE resultType = VT_EMPTY) {
    return {name, id, resultType};
}
template <auto Pmf>
constexpr MemberEntry<Pmf, DISPATCH_PROPERTYPUT, false> put(std::string_view name, DISPID id) {
    return {name, id, VT_EMPTY};
}
template <auto Pmf>
constexpr MemberEntry<Pmf, DISPATCH_PROPERTYPUTREF, false> putRef(std::string_view name, DISPID id) {
    return {name, id, VT_EMPTY};
}

template <class C, auto Pmf, uint16_t Kind, bool LastIsRetval>
DispatchMember bindMember(const MemberEntry<Pmf, Kind, LastIsRetval>& entry) {
    using Traits = detail::MemberTraits<decltype(Pmf)>;
    static_assert(std::is_base_of_v<typename Traits::Class, C>,
                  "a member of another interface in this table");
    constexpr bool retval = detail::hasRetval<typename Traits::Args, LastIsRetval>();
    return DispatchMember{entry.name,
                          entry.id,
                          Kind,
                          uint16_t(Traits::arity - (retval ? 1 : 0)),
                          entry.resultType,
                          &detail::invokeMember<C, Pmf, LastIsRetval>};
}

template <class C, class... Entries>
DispatchTable makeDispatchTable(const Entries&... entries) {
    return DispatchTable(std::vector<DispatchMember>{bindMember<C>(entries)...});
}

}  // namespace com

// Defines the member table of `Class` (an interface, or a sink class). Use at global scope,
// right after the interface, so every object that implements it sees the table. Each library
// keeps its own copy (hidden), so no library's table points into another library's code.
#define KAVO_DISPATCH_TABLE(Class, ...)                                                         \
    template <>                                                                                 \
    struct com::DispatchTableOf<Class> {                                                        \
        static constexpr bool defined = true;                                                   \
        [[gnu::visibility("hidden")]] static const com::DispatchTable& get() {                  \
            static const com::DispatchTable table = com::makeDispatchTable<Class>(__VA_ARGS__); \
            return table;                                                                       \
        }                                                                                       \
    }
