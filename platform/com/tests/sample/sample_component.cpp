// A component library for the runtime's tests: a dual interface with events and error
// information, a process singleton, and a pair of classes of which one aggregates the other.
#include <atomic>
#include <mutex>
#include <string>

#include "com/activation.h"
#include "com/class_factory.h"
#include "com/connection_point.h"
#include "com/error_info.h"
#include "com/module.h"
#include "com/object.h"
#include "sample_interfaces.h"

namespace {

// Implements four small COM classes and enters them in the module table at the end. CSample keeps
// a name under a mutex, reports errors with error information and sends events to its sinks; the
// two counters hand out rising numbers from atomics. CSampleOuter creates a CSampleInner as part
// of itself and passes interface queries on to it, while the inner object reaches back to the
// outer's counter through the controlling unknown. Objects live by reference count, and the
// outer's inner object is created in finalConstruct and dropped in finalRelease.
class CSample : public com::Object<CSample, ISample, com::SupportErrorInfo<ISample>,
                                   com::ConnectionPoints<_ISampleEvents>> {
  public:
    // The first three strings are the versioned ProgID, the version-independent one and the
    // description. "Both" is the threading model, so calls may arrive on several threads, which is
    // why the name is locked.
    static constexpr com::ClassInfo classInfo{CLSID_Sample,        "Kavo.Sample.1", "Kavo.Sample",
                                              "Kavo Sample Class", "Both",          LIBID_Sample};

    HRESULT Add(int32_t a, int32_t b, int32_t* sum) override {
        if (!sum) return E_POINTER;
        *sum = a + b;
        return S_OK;
    }
    // The copy is made under the lock so that put_Name cannot replace the string halfway through.
    // The caller owns the returned BSTR and frees it.
    HRESULT get_Name(BSTR* name) override {
        if (!name) return E_POINTER;
        std::lock_guard guard(lock_);
        *name = name_.copy();
        return S_OK;
    }
    HRESULT put_Name(BSTR name) override {
        std::lock_guard guard(lock_);
        // An incoming BSTR stays the caller's, so the object stores a copy.
        name_ = com::Bstr::copyOf(name);
        return S_OK;
    }
    HRESULT Fail(BSTR text) override {
        std::string progId;
        com::progIdFromClsid(classInfo.clsid, progId);
        // The ProgID looked up from the CLSID becomes the source of the error information, and
        // text becomes its description.
        return com::setError(E_INVALIDARG, com::bstrToAnsi(text), iidOf<ISample>(), progId);
    }
    // Sends the value and a snapshot of the name to the sinks. The mutex is not recursive, so it
    // is released before the event: a sink that called get_Name or put_Name from its handler would
    // otherwise deadlock. The local copy also keeps the viewed text alive during the call.
    HRESULT Fire(int32_t value) override {
        com::Bstr name;
        {
            std::lock_guard guard(lock_);
            name = name_;
        }
        fire<_ISampleEvents>(DISPID_SAMPLE_CHANGED, value, name.view());
        return S_OK;
    }
    // The old value is saved before the doubling: 21 comes back as old = 21 and value = 42.
    HRESULT Twice(int32_t* value, int32_t* old) override {
        if (!value || !old) return E_POINTER;
        *old = *value;
        *value *= 2;
        return S_OK;
    }
    HRESULT get_Kind(sample::ShapeKind* kind) override {
        if (!kind) return E_POINTER;
        *kind = sample::ShapeSquare;
        return S_OK;
    }

  protected:
    ~CSample() = default;

  private:
    // Guards name_.
    std::mutex lock_;
    com::Bstr name_{u"sample"};
};

// Registered as a singleton below, so its clients share one count_, which is atomic for that
// reason.
class CSampleCounter : public com::Object<CSampleCounter, ISampleCounter> {
  public:
    static constexpr com::ClassInfo classInfo{CLSID_SampleCounter, "Kavo.SampleCounter.1",
                                              "Kavo.SampleCounter", "Kavo Sample Counter", "Free"};

    // The atomic increment yields the new value in one step, so two threads cannot receive the
    // same number. The first call returns 1.
    HRESULT Next(int32_t* value) override {
        if (!value) return E_POINTER;
        *value = ++count_;
        return S_OK;
    }

  protected:
    ~CSampleCounter() = default;

  private:
    std::atomic<int32_t> count_{0};
};

class CSampleInner : public com::Object<CSampleInner, ISampleInner> {
  public:
    static constexpr com::ClassInfo classInfo{CLSID_SampleInner, "Kavo.SampleInner.1",
                                              "Kavo.SampleInner", "Kavo Sample Inner"};
    static constexpr bool aggregatable = true;

    HRESULT get_Value(int32_t* value) override {
        if (!value) return E_POINTER;
        *value = 42;
        return S_OK;
    }
    // Asks the controlling unknown, which is the outer object under aggregation, for its counter.
    // If it has none, the QueryInterface error is returned and *value is not written. Inside a new
    // CSampleOuter the first result is 101.
    HRESULT OuterNext(int32_t* value) override {
        if (!value) return E_POINTER;
        com::Ptr<ISampleCounter> outer;
        HRESULT hr = controllingUnknown()->QueryInterface(iidOf<ISampleCounter>(), outer.putVoid());
        if (FAILED(hr)) return hr;
        return outer->Next(value);  // the reference goes at once: no cycle with the outer
    }

  protected:
    ~CSampleInner() = default;
};

// Answers ISampleInner through the CSampleInner it aggregates.
class CSampleOuter : public com::Object<CSampleOuter, ISampleCounter> {
  public:
    static constexpr com::ClassInfo classInfo{CLSID_SampleOuter, "Kavo.SampleOuter.1",
                                              "Kavo.SampleOuter", "Kavo Sample Outer"};

    HRESULT Next(int32_t* value) override {
        if (!value) return E_POINTER;
        *value = ++count_;
        return S_OK;
    }

  protected:
    ~CSampleOuter() = default;

    // Creates the inner object with this object as its controlling unknown. COM requires IUnknown
    // to be the interface requested when aggregating, since that pointer is the inner object's
    // own, non-delegating unknown. A failure is returned as the result of construction.
    HRESULT finalConstruct() {
        return CoCreateInstance(CLSID_SampleInner, controllingUnknown(), CLSCTX_INPROC_SERVER,
                                iidOf<IUnknown>(), inner_.putVoid());
    }
    void finalRelease() { inner_.reset(); }
    // Passes the query to the inner object's own unknown, which is how ISampleInner becomes
    // reachable from the outer. Without an inner object the answer is E_NOINTERFACE.
    HRESULT queryAggregate(REFIID riid, void** ppv) override {
        return inner_ ? inner_->QueryInterface(riid, ppv) : E_NOINTERFACE;
    }

  private:
    com::Ptr<IUnknown> inner_;
    // Starting at 100 sets these counts apart from the singleton's, which start at 1.
    std::atomic<int32_t> count_{100};
};

}  // namespace

// The counter is entered as a singleton and the other three as creatable. CSampleInner has to be
// among them because CSampleOuter::finalConstruct creates it by CLSID.
KAVO_COM_MODULE(com::creatable<CSample>(), com::singleton<CSampleCounter>(),
                com::creatable<CSampleInner>(), com::creatable<CSampleOuter>());
