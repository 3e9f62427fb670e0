// Base templates of every component object: reference counting, QueryInterface from an
// interface map, creation, aggregation.
//
// A component class names its interfaces once; everything else follows:
//
//   class CSample : public com::Object<CSample, ISample, IQzAssignMsgGroup,
//                                      com::SupportErrorInfo<ISample>> {
//   public:
//       static constexpr com::ClassInfo classInfo{CLSID_Sample, "Halvard.Sample.1",
//                                                 "Halvard.Sample", "Halvard Sample Class"};
//       HRESULT Add(int32_t a, int32_t b, int32_t* sum) override;  // ISample
//       ...
//   protected:
//       ~CSample() = default;              // objects die by Release only
//       HRESULT finalConstruct();          // optional: runs after construction
//       void finalRelease();               // optional: runs before destruction
//   };
//   com::Ptr<CSample> obj = com::make<CSample>();       // inside the component
//   KAVO_COM_MODULE(com::creatable<CSample>())           // for activation (com/module.h)
//
// Contract
// - The map: each listed entry is an interface the class derives from, or an implementation
//   mixin (com::SupportErrorInfo, com::ConnectionPoints ...) that names the interface it
//   implements as `ImplementedInterface`. QueryInterface answers each entry's IID and the IIDs
//   of its parents (com/interface_parent.h: KAVO_DECLARE_INTERFACE_PARENT; dispatch-based
//   interfaces reach IDispatch by default). The first entry that reaches an IID answers it;
//   IUnknown is always the first entry, so the identity of an object never changes. IIDs nobody
//   answers go to queryAggregate(), which a class that aggregates an inner object overrides to
//   forward them to the inner unknown.
// - Counts: AddRef is a relaxed increment; Release decrements with release order and the last
//   Release acquires before it runs finalRelease() and deletes the object. Destructors are
//   protected: nothing but the last Release deletes an object. internalTryAddRef() takes a
//   reference only while the count is above zero: it serves a holder of an uncounted pointer
//   that the object clears, under a lock the holder also takes, before it is deleted; between
//   the last Release and that clearing the holder sees the object as gone.
// - Creation (com::create, com::make, com::createInstance): the object is made by
//   `new com::Instance<T>`, holds one reference while finalConstruct() runs (so it can hand
//   itself out and take it back), and is deleted by that reference when finalConstruct fails.
// - Aggregation: a class that allows it says `static constexpr bool aggregatable = true;`;
//   others refuse an outer unknown with CLASS_E_NOAGGREGATION. An aggregated object hands out
//   its inner (non-delegating) unknown to the outer object; every interface pointer it gives
//   out delegates QueryInterface/AddRef/Release to the outer unknown, so the pair acts as one
//   object. An inner object must not keep a reference to its outer one (it would never die):
//   it asks the outer for an interface, uses it and releases it.
// - Each object counts in its library's live-object count (com/module.h), which
//   DllCanUnloadNow reads.
// - IDispatch: when an entry derives from IDispatch, Object answers GetIDsOfNames/Invoke from
//   member tables (com/dispatch.h): the class's `using dispatchMap = ...;` if it has one, else
//   the table of the first dispatch-based entry.
// - Interfaces are declared at global scope (KAVO_DECLARE_IID, KAVO_DECLARE_INTERFACE_PARENT and
//   KAVO_DISPATCH_TABLE specialise templates there); component classes best live in an unnamed
//   namespace of their library. A class pointer converts to IUnknown* ambiguously (every
//   interface has its own IUnknown): use controllingUnknown() or `ptr.as<IUnknown>()`.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "com/automation.h"
#include "com/com_error.h"
#include "com/interface_parent.h"
#include "com/module_count.h"
#include "com/ptr.h"

namespace com {

template <class T>
class Instance;
template <class T>
HRESULT createAggregated(IUnknown* outer, REFIID riid, void** ppv);

namespace detail {

template <class E>
struct EntryInterface {
    using type = E;
};
template <class E>
requires requires {
    typename E::ImplementedInterface;
}
struct EntryInterface<E> {
    using type = typename E::ImplementedInterface;
};

// Whether I or one of its parents (excluding IUnknown) has the IID.
template <class I>
bool chainAnswers(REFIID riid) {
    if constexpr (std::is_same_v<I, IUnknown> || std::is_void_v<I>) {
        return false;
    } else {
        return riid == iidOf<I>() || chainAnswers<typename InterfaceParent<I>::type>(riid);
    }
}

template <class First, class...>
struct FirstOf {
    using type = First;
};

template <class T>
concept Aggregatable = requires {
    requires T::aggregatable;
};

}  // namespace detail

template <class Derived, class... Entries>
class Object : public Entries... {
    static_assert(sizeof...(Entries) > 0, "an object implements at least one interface");
    using FirstEntry = typename detail::FirstOf<Entries...>::type;

  public:
    // IUnknown, shared by every entry; an aggregated object delegates to its outer unknown.
    HRESULT QueryInterface(REFIID riid, void** ppv) {
        return outer_ ? outer_->QueryInterface(riid, ppv) : internalQueryInterface(riid, ppv);
    }
    ULONG AddRef() { return outer_ ? outer_->AddRef() : internalAddRef(); }
    ULONG Release() { return outer_ ? outer_->Release() : internalRelease(); }

    // The unknown that controls the object's life: the outer object's when aggregated.
    IUnknown* controllingUnknown() { return outer_ ? outer_ : identity(); }

    // IDispatch from member tables (see com/dispatch.h); present in the vtable only when an
    // entry derives from IDispatch.
    HRESULT GetTypeInfoCount(uint32_t* pctinfo);
    HRESULT GetTypeInfo(uint32_t iTInfo, LCID lcid, ITypeInfo** ppTInfo);
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, uint32_t cNames, LCID lcid,
                          DISPID* rgDispId);
    HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, uint16_t wFlags,
                   DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                   uint32_t* puArgErr);

    // The non-delegating part of IUnknown.
    HRESULT internalQueryInterface(REFIID riid, void** ppv) {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        IUnknown* found = nullptr;
        if (riid == iidOf<IUnknown>()) {
            found = identity();
        } else {
            (void)(lookUp<Entries>(riid, found) || ...);
        }
        if (!found) return queryAggregate(riid, ppv);
        found->AddRef();
        *ppv = found;
        return S_OK;
    }
    ULONG internalAddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    // A reference, unless the last one has gone already (see Counts above).
    bool internalTryAddRef() {
        ULONG count = refs_.load(std::memory_order_relaxed);
        while (count != 0)
            if (refs_.compare_exchange_weak(count, count + 1, std::memory_order_relaxed))
                return true;
        return false;
    }
    ULONG internalRelease() {
#if defined(__SANITIZE_THREAD__)
        // ThreadSanitizer does not model the fence below; an acq_rel decrement is the same
        // ordering in a form it understands.
        ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) destroy();
#else
        ULONG left = refs_.fetch_sub(1, std::memory_order_release) - 1;
        if (left == 0) {
            std::atomic_thread_fence(std::memory_order_acquire);
            destroy();
        }
#endif
        return left;
    }
    // The count as it stands; for tests and diagnostics only.
    ULONG referenceCount() const { return refs_.load(std::memory_order_relaxed); }

  protected:
    Object() { detail::moduleObjectCount().fetch_add(1, std::memory_order_relaxed); }
    ~Object() { detail::moduleObjectCount().fetch_sub(1, std::memory_order_release); }
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // Defaults of the creation hooks; a class hides them with its own.
    HRESULT finalConstruct() { return S_OK; }
    void finalRelease() {}

    // IIDs the map does not answer; a class that aggregates forwards them to its inner
    // unknown here.
    virtual HRESULT queryAggregate(REFIID, void**) { return E_NOINTERFACE; }

  private:
    template <class T>
    friend class Instance;
    template <class T>
    friend HRESULT createAggregated(IUnknown* outer, REFIID riid, void** ppv);

    // The aggregated object's own unknown: never delegates.
    class InnerUnknown final : public IUnknown {
      public:
        explicit InnerUnknown(Object* owner) : owner_(owner) {}
        HRESULT QueryInterface(REFIID riid, void** ppv) override {
            if (ppv && riid == iidOf<IUnknown>()) {
                *ppv = this;
                AddRef();
                return S_OK;
            }
            return owner_->internalQueryInterface(riid, ppv);
        }
        ULONG AddRef() override { return owner_->internalAddRef(); }
        ULONG Release() override { return owner_->internalRelease(); }

      private:
        Object* owner_;
    };

    Derived* self() { return static_cast<Derived*>(this); }
    IUnknown* identity() {
        using I = typename detail::EntryInterface<FirstEntry>::type;
        return static_cast<I*>(static_cast<FirstEntry*>(self()));
    }
    template <class E>
    bool lookUp(REFIID riid, IUnknown*& found) {
        using I = typename detail::EntryInterface<E>::type;
        if (!detail::chainAnswers<I>(riid)) return false;
        found = static_cast<I*>(static_cast<E*>(self()));
        return true;
    }

    // Runs finalRelease and deletes the most derived object (com::Instance).
    virtual void destroy() = 0;

    std::atomic<ULONG> refs_{0};
    IUnknown* outer_ = nullptr;
    InnerUnknown inner_{this};
};

// The concrete type of every object: T with its destructor reachable by the last Release.
template <class T>
class Instance final : public T {
  public:
    template <class... Args>
    explicit Instance(Args&&... args) : T(std::forward<Args>(args)...) {}

    HRESULT runFinalConstruct() { return this->finalConstruct(); }

  private:
    ~Instance() = default;
    void destroy() override {
        this->finalRelease();
        delete this;
    }
};

// Makes T (not aggregated) and runs its finalConstruct; `out` holds the only reference.
template <class T, class... Args>
HRESULT create(Ptr<T>& out, Args&&... args) {
    out.reset();
    auto* object = new (std::nothrow) Instance<T>(std::forward<Args>(args)...);
    if (!object) return E_OUTOFMEMORY;
    Ptr<T> holder(object);
    HRESULT hr = object->runFinalConstruct();
    if (FAILED(hr)) return hr;
    out = std::move(holder);
    return S_OK;
}

// The same, throwing com::ComError when the object cannot be made.
template <class T, class... Args>
Ptr<T> make(Args&&... args) {
    Ptr<T> out;
    HRESULT hr = create(out, std::forward<Args>(args)...);
    if (FAILED(hr)) throw ComError(hr);
    return out;
}

// Makes T as the inner object of `outer`; only the inner unknown may be asked for.
template <class T>
HRESULT createAggregated(IUnknown* outer, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!outer) return E_INVALIDARG;
    if (riid != iidOf<IUnknown>()) return CLASS_E_NOAGGREGATION;
    auto* object = new (std::nothrow) Instance<T>();
    if (!object) return E_OUTOFMEMORY;
    object->outer_ = outer;
    object->internalAddRef();  // the creation's own reference
    HRESULT hr = object->runFinalConstruct();
    if (SUCCEEDED(hr)) {
        object->inner_.AddRef();
        *ppv = static_cast<IUnknown*>(&object->inner_);
        hr = S_OK;
    }
    object->internalRelease();
    return hr;
}

// What a class factory does for T: aggregated when an outer unknown is given and T allows it.
template <class T>
HRESULT createInstance(IUnknown* outer, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) {
        if constexpr (detail::Aggregatable<T>) {
            return createAggregated<T>(outer, riid, ppv);
        } else {
            return CLASS_E_NOAGGREGATION;
        }
    }
    Ptr<T> object;
    HRESULT hr = create(object);
    if (FAILED(hr)) return hr;
    return object->QueryInterface(riid, ppv);
}

}  // namespace com

#include "com/object_dispatch.h"
