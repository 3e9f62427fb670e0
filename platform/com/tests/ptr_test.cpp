// com::Ptr: exact AddRef/Release/QueryInterface counts after every step.
#include "com/ptr.h"

#include <gtest/gtest.h>

#include "object_fakes.h"

namespace {

using com::Ptr;
using com::testing::CountingObject;

struct Counts {
    int32_t refs, addRefs, releases, queries;
    bool operator==(const Counts&) const = default;
};
Counts countsOf(const CountingObject* o) {
    return {o->refs, o->addRefs, o->releases, o->queries};
}

TEST(Ptr, CopyMoveAndResetCountExactly) {
    bool destroyed = false;
    auto* raw = new CountingObject(&destroyed);
    {
        Ptr<IFakeBase> a(raw);
        EXPECT_EQ(countsOf(raw), (Counts{1, 1, 0, 0}));
        Ptr<IFakeBase> b = a;
        EXPECT_EQ(countsOf(raw), (Counts{2, 2, 0, 0}));
        Ptr<IFakeBase> c = std::move(b);
        EXPECT_EQ(countsOf(raw), (Counts{2, 2, 0, 0}));
        EXPECT_FALSE(b);
        Ptr<IUnknown> widened = c;  // a static widening: no QueryInterface
        EXPECT_EQ(countsOf(raw), (Counts{3, 3, 0, 0}));
        widened = nullptr;
        EXPECT_EQ(countsOf(raw), (Counts{2, 3, 1, 0}));
        a = a;  // self-assignment keeps the reference
        EXPECT_EQ(raw->refs, 2);
        c.reset();
        EXPECT_EQ(countsOf(raw), (Counts{1, 4, 3, 0}));
    }
    EXPECT_TRUE(destroyed);
}

TEST(Ptr, AdoptAttachAndDetachMoveReferencesWithoutCounting) {
    bool destroyed = false;
    auto* raw = new CountingObject(&destroyed);
    raw->AddRef();  // the reference handed over
    auto p = Ptr<IFakeBase>::adopt(raw);
    EXPECT_EQ(countsOf(raw), (Counts{1, 1, 0, 0}));
    IFakeBase* out = p.detach();
    EXPECT_EQ(countsOf(raw), (Counts{1, 1, 0, 0}));
    EXPECT_FALSE(p);
    p.attach(out);
    EXPECT_EQ(countsOf(raw), (Counts{1, 1, 0, 0}));
    p.reset();
    EXPECT_TRUE(destroyed);
}

TEST(Ptr, AsAndQueryAskTheObjectOnce) {
    auto* raw = new CountingObject();
    Ptr<IFakeBase> base(raw);
    Ptr<IUnknown> unknown = base.as<IUnknown>();
    EXPECT_EQ(countsOf(raw), (Counts{2, 2, 0, 1}));
    Ptr<IFakeOther> other;
    EXPECT_EQ(base.query(other), E_NOINTERFACE);
    EXPECT_FALSE(other);
    EXPECT_EQ(countsOf(raw), (Counts{2, 2, 0, 2}));
    EXPECT_TRUE(com::sameObject(base, unknown));
    Ptr<IFakeBase> empty;
    EXPECT_EQ(empty.query(other), E_POINTER);
}

TEST(Ptr, PutReleasesTheOldValueAndCopyToAddsOneReference) {
    bool firstGone = false;
    auto* first = new CountingObject(&firstGone);
    auto* second = new CountingObject();
    Ptr<IFakeBase> p(first);
    // An out-parameter call: the callee stores its own reference into the slot.
    auto produce = [&](IFakeBase** slot) {
        second->AddRef();
        *slot = second;
    };
    produce(p.put());
    EXPECT_TRUE(firstGone);
    EXPECT_EQ(countsOf(second), (Counts{1, 1, 0, 0}));
    IFakeBase* copy = nullptr;
    EXPECT_EQ(p.copyTo(&copy), S_OK);
    EXPECT_EQ(copy, second);
    EXPECT_EQ(second->refs, 2);
    copy->Release();
    EXPECT_EQ(p.copyTo(nullptr), E_POINTER);
}

}  // namespace
