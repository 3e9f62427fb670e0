// com::Ptr<T>: an owning interface pointer, the counterpart of the platform's smart pointers.
//
// Contract
// - Holds one reference: construction from a raw pointer and copies AddRef, destruction and
//   reset Release, moves transfer without touching the count. attach()/detach() move a
//   reference in or out without AddRef/Release.
// - Conversions that only widen the type (Ptr<IFoo> -> Ptr<IUnknown>) are static casts and
//   call no QueryInterface; as<I>() and query() ask the object (one QueryInterface call).
// - put() releases the current value and hands out the slot for an out-parameter
//   (`hr = obj->get_Child(child.put())`).
// - Failed HRESULTs are turned into exceptions by com::check (com/com_error.h), not here:
//   calling through a Ptr is a plain virtual call.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

#include "com/unknown.h"

namespace com {

template <class T>
class Ptr {
  public:
    Ptr() = default;
    Ptr(std::nullptr_t) {}  // NOLINT: allows `return nullptr;`
    Ptr(T* p) : p_(p) {     // NOLINT: takes its own reference, like the platform's pointers
        if (p_) p_->AddRef();
    }
    Ptr(const Ptr& other) : Ptr(other.p_) {}
    Ptr(Ptr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    template <class U>
    requires std::is_convertible_v<U*, T*> Ptr(const Ptr<U>& other)
        : Ptr(static_cast<T*>(other.get())) {}
    template <class U>
    requires std::is_convertible_v<U*, T*> Ptr(Ptr<U>&& other)
    noexcept : p_(other.detach()) {}
    ~Ptr() { reset(); }

    Ptr& operator=(const Ptr& other) {
        Ptr(other).swap(*this);
        return *this;
    }
    Ptr& operator=(Ptr&& other) noexcept {
        Ptr(std::move(other)).swap(*this);
        return *this;
    }
    template <class U>
    requires std::is_convertible_v<U*, T*> Ptr& operator=(const Ptr<U>& other) {
        Ptr(other).swap(*this);
        return *this;
    }
    Ptr& operator=(T* p) {
        Ptr(p).swap(*this);
        return *this;
    }
    Ptr& operator=(std::nullptr_t) {
        reset();
        return *this;
    }

    // Takes over a reference the caller owns (no AddRef).
    static Ptr adopt(T* p) {
        Ptr result;
        result.p_ = p;
        return result;
    }
    void attach(T* p) {
        reset();
        p_ = p;
    }
    // Hands the reference to the caller (no Release).
    [[nodiscard]] T* detach() { return std::exchange(p_, nullptr); }
    void reset() {
        if (T* old = std::exchange(p_, nullptr)) old->Release();
    }
    void swap(Ptr& other) noexcept { std::swap(p_, other.p_); }

    // Releases the current value and hands out the slot for an out-parameter.
    T** put() {
        reset();
        return &p_;
    }
    void** putVoid() { return reinterpret_cast<void**>(put()); }

    // Copies the reference into an out-parameter ([out, retval] I**): AddRef'd, may be null.
    HRESULT copyTo(T** out) const {
        if (!out) return E_POINTER;
        *out = p_;
        if (p_) p_->AddRef();
        return S_OK;
    }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    operator T*() const { return p_; }  // NOLINT: passes as an [in] pointer
    explicit operator bool() const { return p_ != nullptr; }

    // One QueryInterface call; `out` is null when the object does not answer.
    template <class I>
    HRESULT query(Ptr<I>& out) const {
        if (!p_) {
            out.reset();
            return E_POINTER;
        }
        return p_->QueryInterface(iidOf<I>(), out.putVoid());
    }
    // The interface I of the object, or null.
    template <class I>
    Ptr<I> as() const {
        Ptr<I> out;
        query(out);
        return out;
    }

  private:
    T* p_ = nullptr;
};

template <class T, class U>
bool operator==(const Ptr<T>& a, const Ptr<U>& b) {
    return a.get() == b.get();
}
template <class T>
bool operator==(const Ptr<T>& a, std::nullptr_t) {
    return a.get() == nullptr;
}

// Whether two interface pointers belong to one object (their IUnknown identities match).
bool sameObject(IUnknown* a, IUnknown* b);

}  // namespace com
