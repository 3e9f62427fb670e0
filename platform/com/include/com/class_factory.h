// Class factories: what DllGetClassObject hands out for each class of a component library.
//
// Contract
// - A factory is one static object per class and library; its references and LockServer
//   count as the library's locks (a library with a factory in use is not unloaded).
// - com::ClassFactory<T>: every CreateInstance makes a new T (com::createInstance: aggregated
//   when an outer unknown is given and T allows it, else CLASS_E_NOAGGREGATION).
// - com::SingletonFactory<T>: one T for the whole process. The first request makes it under
//   the factory's lock with a second check, so two first requests on two threads still make
//   one object; every request, from any thread, gets that object asked for its interface. A
//   failed creation is remembered and its HRESULT returned to every later request. An outer
//   unknown is refused with CLASS_E_NOAGGREGATION. The factory keeps its reference until the
//   process ends, so the object counts as live and the library stays loaded.
// - Null out pointers give E_POINTER.
#pragma once

#include <atomic>
#include <mutex>

#include "com/module_count.h"
#include "com/object.h"

struct IClassFactory : IUnknown {
    virtual HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) = 0;
    virtual HRESULT LockServer(int32_t fLock) = 0;

  protected:
    ~IClassFactory() = default;
};
KAVO_DECLARE_IID(IClassFactory, "00000001-0000-0000-C000-000000000046");

namespace com {

// The IUnknown of a static factory object.
template <class Self>
class StaticClassFactory : public IClassFactory {
  public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == iidOf<IUnknown>() || riid == iidOf<IClassFactory>()) {
            *ppv = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return lock(+1); }
    ULONG Release() override { return lock(-1); }
    HRESULT LockServer(int32_t fLock) override {
        lock(fLock ? +1 : -1);
        return S_OK;
    }

    // The library's one factory of this kind (hidden: each library has its own).
    [[gnu::visibility("hidden")]] static IClassFactory* instance() {
        static Self factory;
        return &factory;
    }

  private:
    static ULONG lock(int32_t delta) {
        return ULONG(detail::moduleLockCount().fetch_add(delta, std::memory_order_acq_rel) + delta);
    }
};

template <class T>
class ClassFactory final : public StaticClassFactory<ClassFactory<T>> {
  public:
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        return createInstance<T>(outer, riid, ppv);
    }
};

template <class T>
class SingletonFactory final : public StaticClassFactory<SingletonFactory<T>> {
  public:
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        T* object = object_.load(std::memory_order_acquire);
        if (!object) {
            std::lock_guard guard(lock_);
            if (FAILED(failure_)) return failure_;
            object = object_.load(std::memory_order_relaxed);
            if (!object) {
                Ptr<T> made;
                HRESULT hr = create(made);
                if (FAILED(hr)) {
                    failure_ = hr;
                    return hr;
                }
                object = made.detach();  // kept until the process ends
                object_.store(object, std::memory_order_release);
            }
        }
        return object->QueryInterface(riid, ppv);
    }

  private:
    std::atomic<T*> object_{nullptr};
    std::mutex lock_;
    HRESULT failure_ = S_OK;
};

}  // namespace com
