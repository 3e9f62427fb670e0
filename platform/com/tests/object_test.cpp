// The object templates: interface maps, counts, creation hooks, aggregation and factories.
#include "com/object.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

#include "com/class_factory.h"
#include "com/error_info.h"
#include "object_fakes.h"

namespace {

using com::Ptr;

// Exercises the object templates with small classes whose creation hooks report into records or
// counters that outlive the objects. com::create and com::make construct an object, run
// finalConstruct and hand over the first reference; the last Release runs finalRelease before the
// object is freed. The tests follow that path for plain objects, for an inner object aggregated
// into an outer one, and for objects made by factories. The module's object and lock counts are
// shared by the whole process, so the tests compare them with a value read beforehand, not with a
// fixed number.
struct Hooks {
    int constructed = 0;
    int released = 0;
    HRESULT constructResult = S_OK;
    int takenWhileReleased = -1;  // what a take-if-alive got once the last reference went
};

// Lists IFakeDerived but not IFakeBase, so a query for IFakeBase succeeds through the declared
// interface parent. Error information is claimed for IFakeDerived and not for IFakeOther.
class Widget
    : public com::Object<Widget, IFakeDerived, IFakeOther, com::SupportErrorInfo<IFakeDerived>> {
  public:
    explicit Widget(Hooks* hooks = nullptr) : hooks_(hooks) {}
    int32_t base() override { return 10; }
    int32_t derived() override { return 20; }
    int32_t other() override { return 30; }

  protected:
    ~Widget() = default;
    HRESULT finalConstruct() {
        if (!hooks_) return S_OK;
        ++hooks_->constructed;
        // Creation has to hold a count of its own around this hook. Without it the pair would go
        // from 0 to 1 and back to 0, and the last release would run in the middle of construction.
        AddRef();  // handing itself out during construction must not destroy it
        Release();
        return hooks_->constructResult;
    }
    void finalRelease() {
        if (!hooks_) return;
        ++hooks_->released;
        // The count has already reached zero, so the attempt must fail and store 0. A value still
        // at -1 would mean that this hook never ran.
        hooks_->takenWhileReleased = internalTryAddRef() ? 1 : 0;
    }

  private:
    // Not owned. Null turns both hooks off; otherwise the record must outlive the widget, because
    // finalRelease still writes to it, so the tests declare it before the Ptr.
    Hooks* hooks_;
};

// Returns a raw pointer that carries the reference added by QueryInterface, so the caller must
// Release it; null when the interface is refused. The cast from void* holds because the id asked
// for belongs to the same I.
template <class I>
I* query(IUnknown* object) {
    void* out = nullptr;
    return SUCCEEDED(object->QueryInterface(iidOf<I>(), &out)) ? static_cast<I*>(out) : nullptr;
}

TEST(Object, AnswersItsMapWithParentsAndOneIdentity) {
    Ptr<Widget> widget = com::make<Widget>();
    EXPECT_EQ(widget->referenceCount(), 1u);

    Ptr<IFakeDerived> derived = widget.as<IFakeDerived>();
    Ptr<IFakeBase> base = widget.as<IFakeBase>();  // the parent of a listed interface
    Ptr<IFakeOther> other = widget.as<IFakeOther>();
    Ptr<ISupportErrorInfo> support = widget.as<ISupportErrorInfo>();
    ASSERT_TRUE(derived && base && other && support);
    EXPECT_EQ(base->base(), 10);
    EXPECT_EQ(other->other(), 30);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(iidOf<IFakeDerived>()), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(iidOf<IFakeOther>()), S_FALSE);

    // Every interface gives the same IUnknown.
    Ptr<IUnknown> fromOther = other.as<IUnknown>();
    Ptr<IUnknown> fromSupport = support.as<IUnknown>();
    // COM identity rests on this: two interface pointers belong to one object exactly when their
    // IUnknown pointers are equal.
    EXPECT_EQ(fromOther.get(), fromSupport.get());
    // One reference from make, four from the interface pointers and two from the IUnknown pointers
    // make 7.
    EXPECT_EQ(widget->referenceCount(), 7u);

    // Starts as a non-null value so that the check below proves a refused query clears the out
    // pointer.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(widget->QueryInterface(iidOf<IDispatch>(), &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(widget->QueryInterface(iidOf<IFakeBase>(), nullptr), E_POINTER);
}

TEST(Object, LastReleaseRunsFinalReleaseAndFreesTheObject) {
    Hooks hooks;
    int32_t before = com::detail::moduleObjectCount().load();
    Ptr<Widget> widget;
    ASSERT_EQ(com::create(widget, &hooks), S_OK);
    EXPECT_EQ(hooks.constructed, 1);
    EXPECT_EQ(com::detail::moduleObjectCount().load(), before + 1);
    // A second reference outside the Ptr: reset() takes the count from 2 to 1 and finalRelease
    // must not run yet; raw->Release() takes it to 0.
    IFakeOther* raw = query<IFakeOther>(widget->controllingUnknown());
    widget.reset();
    EXPECT_EQ(hooks.released, 0);
    EXPECT_EQ(raw->Release(), 0u);
    EXPECT_EQ(hooks.released, 1);
    EXPECT_EQ(com::detail::moduleObjectCount().load(), before);
}

TEST(Object, TakeIfAliveAddsAReferenceOnlyBeforeTheLastReleaseWentAway) {
    Hooks hooks;
    Ptr<Widget> widget;
    ASSERT_EQ(com::create(widget, &hooks), S_OK);
    ASSERT_TRUE(widget->internalTryAddRef());
    EXPECT_EQ(widget->referenceCount(), 2u);
    widget->Release();
    widget.reset();
    EXPECT_EQ(hooks.released, 1);
    EXPECT_EQ(hooks.takenWhileReleased, 0);
}

TEST(Object, FailedFinalConstructDestroysTheObject) {
    Hooks hooks;
    hooks.constructResult = E_ACCESSDENIED;
    Ptr<Widget> widget;
    EXPECT_EQ(com::create(widget, &hooks), E_ACCESSDENIED);
    EXPECT_FALSE(widget);
    // finalRelease runs even though finalConstruct failed, so it must cope with an object that was
    // only partly set up.
    EXPECT_EQ(hooks.released, 1);
    // create returns the failure as an HRESULT, while make throws it.
    EXPECT_THROW(com::make<Widget>(&hooks), com::ComError);

    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(com::createInstance<Widget>(nullptr, iidOf<IFakeOther>(), &out), S_OK);
    static_cast<IFakeOther*>(out)->Release();
}

// An aggregatable inner object and an outer object that hands out its inner's interface.
class Inner : public com::Object<Inner, IFakeOther> {
  public:
    // Opts in to aggregation. Widget has no such flag, and createInstance refuses it an outer
    // unknown.
    static constexpr bool aggregatable = true;
    int32_t other() override {
        // The inner reaches the outer's interfaces through its controlling unknown.
        Ptr<IFakeBase> outer;
        controllingUnknown()->QueryInterface(iidOf<IFakeBase>(), outer.putVoid());
        // Inside an Outer this gives 5 + 1 = 6. Standing alone, the object is its own controlling
        // unknown and does not list IFakeBase, so the result is -1.
        return outer ? outer->base() + 1 : -1;
    }

  protected:
    ~Inner() = default;
};

// Answers IFakeBase itself and passes a query its own map cannot answer to the inner object, so a
// client sees one object with both interfaces.
class Outer : public com::Object<Outer, IFakeBase> {
  public:
    int32_t base() override { return 5; }
    IUnknown* inner() const { return inner_.get(); }

  protected:
    ~Outer() = default;
    HRESULT finalConstruct() {
        // Asks for IUnknown because that inner unknown keeps its own count. Another interface of
        // the inner counts on the outer, so holding one here would keep the outer alive through
        // itself; createInstance refuses such a request.
        return com::createInstance<Inner>(controllingUnknown(), iidOf<IUnknown>(),
                                          inner_.putVoid());
    }
    // Lets go of the inner object while the outer one is still whole, ahead of its destructor.
    void finalRelease() { inner_.reset(); }
    HRESULT queryAggregate(REFIID riid, void** ppv) override {
        // The call goes to the inner unknown, but the pointer it returns for IFakeOther adds its
        // reference to the outer object.
        return inner_->QueryInterface(riid, ppv);
    }

  private:
    Ptr<IUnknown> inner_;
};

TEST(Object, AggregatedObjectActsAsPartOfItsOuterObject) {
    int32_t before = com::detail::moduleObjectCount().load();
    Ptr<Outer> outer = com::make<Outer>();
    // The outer and the inner object each add one to the module count.
    EXPECT_EQ(com::detail::moduleObjectCount().load(), before + 2);
    EXPECT_EQ(outer->referenceCount(), 1u);

    Ptr<IFakeOther> other = outer.as<IFakeOther>();  // answered by the inner object
    ASSERT_TRUE(other);
    EXPECT_EQ(other->other(), 6);
    // The inner's interface counts on the outer object and leads back to it.
    EXPECT_EQ(outer->referenceCount(), 2u);
    Ptr<IFakeBase> back = other.as<IFakeBase>();
    EXPECT_EQ(back.get(), static_cast<IFakeBase*>(outer.get()));
    EXPECT_TRUE(com::sameObject(other, outer.get()));
    EXPECT_EQ(outer->referenceCount(), 3u);

    // The inner unknown itself answers IUnknown with itself.
    Ptr<IUnknown> innerUnknown;
    ASSERT_EQ(outer->inner()->QueryInterface(iidOf<IUnknown>(), innerUnknown.putVoid()), S_OK);
    EXPECT_EQ(innerUnknown.get(), outer->inner());
    // This reference counts on the inner object and not on the outer. Kept any longer, it would
    // hold the inner alive after outer.reset() and the module count would not return to its
    // starting value.
    innerUnknown.reset();

    back.reset();
    other.reset();
    outer.reset();
    EXPECT_EQ(com::detail::moduleObjectCount().load(), before);
}

TEST(Object, AggregationRulesAreEnforced) {
    Ptr<Outer> outer = com::make<Outer>();
    void* out = reinterpret_cast<void*>(1);
    // A class that does not allow aggregation refuses an outer unknown.
    EXPECT_EQ(com::createInstance<Widget>(outer.get(), iidOf<IUnknown>(), &out),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
    // An aggregated object may only be asked for its inner unknown.
    EXPECT_EQ(com::createInstance<Inner>(outer.get(), iidOf<IFakeOther>(), &out),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(com::createInstance<Inner>(nullptr, iidOf<IFakeOther>(), nullptr), E_POINTER);
}

TEST(ClassFactory, CreatesObjectsAndCountsLocks) {
    IClassFactory* factory = com::ClassFactory<Widget>::instance();
    int32_t locks = com::detail::moduleLockCount().load();
    EXPECT_EQ(factory->LockServer(1), S_OK);
    // An open server lock is enough to make the module refuse to unload.
    EXPECT_EQ(com::detail::moduleCanUnloadNow(), S_FALSE);
    EXPECT_EQ(factory->LockServer(0), S_OK);
    EXPECT_EQ(com::detail::moduleLockCount().load(), locks);

    Ptr<IFakeOther> a, b;
    ASSERT_EQ(factory->CreateInstance(nullptr, iidOf<IFakeOther>(), a.putVoid()), S_OK);
    ASSERT_EQ(factory->CreateInstance(nullptr, iidOf<IFakeOther>(), b.putVoid()), S_OK);
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(factory->CreateInstance(nullptr, iidOf<IFakeOther>(), nullptr), E_POINTER);
    Ptr<IClassFactory> held;
    ASSERT_EQ(factory->QueryInterface(iidOf<IClassFactory>(), held.putVoid()), S_OK);
    // A client's reference to the factory counts as a module lock, so the module stays loaded
    // while the factory can still be called.
    EXPECT_EQ(com::detail::moduleLockCount().load(), locks + 1);
}

// Counts constructions across threads; more than 1 would mean that two first requests each made an
// object.
std::atomic<int> counterMade{0};
class Counter : public com::Object<Counter, IFakeBase> {
  public:
    int32_t base() override { return ++value_; }

  protected:
    ~Counter() = default;
    HRESULT finalConstruct() {
        ++counterMade;
        std::this_thread::yield();  // widen the window two first requests could share
        return S_OK;
    }

  private:
    std::atomic<int32_t> value_{0};
};

TEST(SingletonFactory, HandsOneObjectToEveryThread) {
    IClassFactory* factory = com::SingletonFactory<Counter>::instance();
    constexpr int kThreads = 8;
    // Sized before the threads start, so each thread writes its own element and the vector never
    // moves them; no lock is needed.
    std::vector<Ptr<IFakeBase>> got(kThreads);
    std::barrier start(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            // Holds the threads back until all eight have arrived, so their first requests overlap
            // as far as possible.
            start.arrive_and_wait();
            factory->CreateInstance(nullptr, iidOf<IFakeBase>(), got[i].putVoid());
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(counterMade.load(), 1);
    for (auto& p : got) EXPECT_EQ(p.get(), got[0].get());
    EXPECT_EQ(got[0]->base(), 1);
    EXPECT_EQ(got[1]->base(), 2);  // the same state behind every reference

    Ptr<IFakeBase> refused;
    // An outer object is refused: one shared object cannot be a part of several callers' outer
    // objects.
    EXPECT_EQ(factory->CreateInstance(got[0], iidOf<IUnknown>(), refused.putVoid()),
              CLASS_E_NOAGGREGATION);
}

std::atomic<int> brokenAttempts{0};
class Broken : public com::Object<Broken, IFakeBase> {
  public:
    int32_t base() override { return 0; }

  protected:
    ~Broken() = default;
    HRESULT finalConstruct() {
        ++brokenAttempts;
        return E_ACCESSDENIED;
    }
};

TEST(SingletonFactory, RemembersAFailedCreation) {
    IClassFactory* factory = com::SingletonFactory<Broken>::instance();
    Ptr<IFakeBase> out;
    EXPECT_EQ(factory->CreateInstance(nullptr, iidOf<IFakeBase>(), out.putVoid()), E_ACCESSDENIED);
    EXPECT_EQ(factory->CreateInstance(nullptr, iidOf<IFakeBase>(), out.putVoid()), E_ACCESSDENIED);
    // Two requests but one attempt: the factory keeps the failure code and returns it again
    // without running finalConstruct a second time.
    EXPECT_EQ(brokenAttempts.load(), 1);
}

}  // namespace
