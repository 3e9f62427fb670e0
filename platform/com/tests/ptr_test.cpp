// com::Ptr: exact AddRef/Release/QueryInterface counts after every step.
#include "com/ptr.h"

#include <gtest/gtest.h>

#include "object_fakes.h"

namespace {

using com::Ptr;
using com::testing::CallCounts;
using com::testing::CountingObject;

// Follows com::Ptr one step at a time by comparing the call totals that a CountingObject keeps in
// a record owned by the test. The four numbers are the live references, then the AddRef, Release
// and QueryInterface calls so far, and the first equals the second minus the third. A step that
// should cost nothing must therefore leave them all unchanged, not just the live count.
struct Counts {
    int32_t refs, addRefs, releases, queries;
    bool operator==(const Counts&) const = default;
};
Counts countsOf(const CallCounts& c) {
    return {c.refs, c.addRefs, c.releases, c.queries};
}

TEST(Ptr, CopyMoveAndResetCountExactly) {
    CallCounts counts;
    auto* raw = new CountingObject(&counts);
    {
        // The object starts with a count of 0, and the Ptr adds the first reference.
        Ptr<IFakeBase> a(raw);
        EXPECT_EQ(countsOf(counts), (Counts{1, 1, 0, 0}));
        Ptr<IFakeBase> b = a;
        EXPECT_EQ(countsOf(counts), (Counts{2, 2, 0, 0}));
        Ptr<IFakeBase> c = std::move(b);
        EXPECT_EQ(countsOf(counts), (Counts{2, 2, 0, 0}));
        EXPECT_FALSE(b);
        Ptr<IUnknown> widened = c;  // a static widening: no QueryInterface
        EXPECT_EQ(countsOf(counts), (Counts{3, 3, 0, 0}));
        widened = nullptr;
        EXPECT_EQ(countsOf(counts), (Counts{2, 3, 1, 0}));
        Ptr<IFakeBase>& same = a;
        a = same;  // self-assignment keeps the reference
        EXPECT_EQ(counts.refs, 2);
        c.reset();
        // The self-assignment added one AddRef and one Release, from {2, 3, 1} to {2, 4, 2}, and
        // this reset adds one more Release.
        EXPECT_EQ(countsOf(counts), (Counts{1, 4, 3, 0}));
    }
    EXPECT_TRUE(counts.destroyed);
}

TEST(Ptr, AdoptAttachAndDetachMoveReferencesWithoutCounting) {
    CallCounts counts;
    auto* raw = new CountingObject(&counts);
    raw->AddRef();  // the reference handed over
    auto p = Ptr<IFakeBase>::adopt(raw);
    EXPECT_EQ(countsOf(counts), (Counts{1, 1, 0, 0}));
    // The count stays at 1 but p no longer owns it: the reference belongs to out until attach
    // takes it back.
    IFakeBase* out = p.detach();
    EXPECT_EQ(countsOf(counts), (Counts{1, 1, 0, 0}));
    EXPECT_FALSE(p);
    p.attach(out);
    EXPECT_EQ(countsOf(counts), (Counts{1, 1, 0, 0}));
    p.reset();
    EXPECT_TRUE(counts.destroyed);
}

TEST(Ptr, AsAndQueryAskTheObjectOnce) {
    CallCounts counts;
    Ptr<IFakeBase> base(new CountingObject(&counts));
    Ptr<IUnknown> unknown = base.as<IUnknown>();
    // as() goes through QueryInterface even for a base interface, unlike the widening copy, so it
    // costs one query and one AddRef.
    EXPECT_EQ(countsOf(counts), (Counts{2, 2, 0, 1}));
    Ptr<IFakeOther> other;
    EXPECT_EQ(base.query(other), E_NOINTERFACE);
    EXPECT_FALSE(other);
    EXPECT_EQ(countsOf(counts), (Counts{2, 2, 0, 2}));
    EXPECT_TRUE(com::sameObject(base, unknown));
    Ptr<IFakeBase> empty;
    // With no object to ask, the empty Ptr answers the query itself.
    EXPECT_EQ(empty.query(other), E_POINTER);
}

TEST(Ptr, PutReleasesTheOldValueAndCopyToAddsOneReference) {
    CallCounts firstCounts, secondCounts;
    auto* first = new CountingObject(&firstCounts);
    auto* second = new CountingObject(&secondCounts);
    Ptr<IFakeBase> p(first);
    // An out-parameter call: the callee stores its own reference into the slot.
    auto produce = [&](IFakeBase** slot) {
        second->AddRef();
        *slot = second;
    };
    // put() must release first before it exposes the slot, as the callee overwrites the pointer
    // without looking at it. The reference the callee added then belongs to p, with no further
    // AddRef.
    produce(p.put());
    EXPECT_TRUE(firstCounts.destroyed);
    EXPECT_EQ(countsOf(secondCounts), (Counts{1, 1, 0, 0}));
    IFakeBase* copy = nullptr;
    EXPECT_EQ(p.copyTo(&copy), S_OK);
    EXPECT_EQ(copy, second);
    EXPECT_EQ(secondCounts.refs, 2);
    // copyTo gave the caller a reference of its own, so the caller has to release it.
    copy->Release();
    EXPECT_EQ(p.copyTo(nullptr), E_POINTER);
}

}  // namespace
