// The collection: indexes of any type, bounds, the lock, the dirty flag, copies of what it is
// given, enumeration, and the lifetime of the objects it holds.
#include <algorithm>
#include <functional>
#include <thread>

#include "caldata_fixtures.h"
#include "com/bstr.h"
#include "com/enum_variant.h"

namespace caldata::test {
namespace {

// Drives the collection through its COM interfaces and checks results, raised errors and contents.
// The main fixture gives each test a collection of 10, 20, 30 and a second interface pointer onto
// the same object; tests that need other contents build their own. Failures go through one helper
// that supplies the source and the class prefix, so a test names only the method. The threaded
// test has its own fixture and looks at the final contents only after its threads have joined.
constexpr char kSource[] = "Halvard.QzCollection.1";

class CaldataCollection : public CaldataTest {
  protected:
    com::Ptr<IQzCollection> three = collectionOf({10, 20, 30});
    // Must stay declared after three: members are initialised in declaration order, and this one
    // is obtained from three.
    com::Ptr<IQzManageCollection> manage = three.as<IQzManageCollection>();

    // The raised error names the interface the method belongs to, so a call made through another
    // interface than the collection's must pass that one as iid.
    void expectFailure(HRESULT got, HRESULT hr, const std::string& text, const std::string& hop,
                       REFIID iid = iidOf<IQzCollection>()) {
        expectRaised(got, hr, text, "CQzCollection::" + hop, iid, kSource);
    }
};

TEST_F(CaldataCollection, ANewCollectionIsEmptyCleanUnlockedInGroup15) {
    com::Ptr<IQzCollection> c = newCollection();
    // The start values differ from the expected 0, 15 and VARIANT_FALSE, so a getter that returns
    // S_OK without writing is caught.
    int32_t count = -1, group = 0;
    VARIANT_BOOL locked = 1;
    ASSERT_EQ(c->get_Count(&count), S_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(dirtyOf(c.as<IQzManageCollection>()), VARIANT_FALSE);
    ASSERT_EQ(c.as<IQzManageCollection>()->get_Lock(&locked), S_OK);
    EXPECT_EQ(locked, VARIANT_FALSE);
    ASSERT_EQ(c.as<IQzAssignMsgGroup>()->get_Group(&group), S_OK);
    EXPECT_EQ(group, 15);
    // With a count of 0 even index 0 is past the end.
    com::Variant item;
    expectFailure(c->get_Item(com::Variant(int32_t(0)).get(), item.out()), E_INVALIDARG,
                  "index out of range", "get_Item");
}

TEST_F(CaldataCollection, IndexesOfAnyTypeThatConvertToANumber) {
    int32_t one = 1;
    VARIANT byRef;
    byRef.vt = VT_BYREF | VT_I4;
    byRef.plVal = &one;
    struct Case {
        const char* name;
        com::Variant index;
        int32_t item;  // the value found; 0 for a failure
        // Null marks a lookup that must succeed; otherwise this is the text of the failure and
        // item is not compared.
        const char* text;
    };
    // A lookup can fail at two stages. An index that does not convert gives "Invalid index", as
    // for letters, null, or 1e20, which does not fit 32 bits. One that converts but lies outside 0
    // to 2 gives "index out of range": VARIANT_TRUE is -1, so true fails here, while false is 0
    // and finds 10. The rounded case turns 1.5 into 2 and finds 30.
    const Case cases[] = {
        {"int", com::Variant(int32_t(1)), 20, nullptr},
        {"text", com::Variant("1"), 20, nullptr},
        {"double", com::Variant(1.0), 20, nullptr},
        {"rounded", com::Variant(1.5), 30, nullptr},  // half to even
        {"short", com::Variant(int16_t(2)), 30, nullptr},
        {"false", com::Variant(false), 10, nullptr},
        {"by reference", com::Variant(byRef), 20, nullptr},
        {"letters", com::Variant("abc"), 0, "Invalid index"},
        {"null", com::Variant::null(), 0, "Invalid index"},
        {"too large", com::Variant(1e20), 0, "Invalid index"},
        {"true is -1", com::Variant(true), 0, "index out of range"},
        {"negative", com::Variant(int32_t(-1)), 0, "index out of range"},
        {"count", com::Variant(int32_t(3)), 0, "index out of range"},
    };
    for (const Case& t : cases) {
        // The rows share the same assertions, so the trace is what names the failing row.
        SCOPED_TRACE(t.name);
        com::Variant item;
        HRESULT hr = three->get_Item(t.index.get(), item.out());
        if (t.text) {
            expectFailure(hr, E_INVALIDARG, t.text, "get_Item");
        } else {
            ASSERT_EQ(hr, S_OK);
            EXPECT_EQ(item.vt(), VT_I4);
            EXPECT_EQ(item.get().lVal, t.item);
        }
    }
}

TEST_F(CaldataCollection, InsertAppendsAtCountAndMovesTheOthersUp) {
    com::Variant item;
    // Remove needs an existing item, so with three items index 3 is refused; Insert also takes the
    // count itself, so 3 appends and 4 is the first index refused.
    expectFailure(three->Remove(com::Variant(int32_t(3)).get(), item.out()), E_INVALIDARG,
                  "index out of range", "Remove");
    expectFailure(three->Insert(com::Variant(int32_t(4)).get(), com::Variant(int32_t(1)).get()),
                  E_INVALIDARG, "index out of range", "Insert");
    expectFailure(three->Insert(com::Variant("x").get(), com::Variant(int32_t(1)).get()),
                  E_INVALIDARG, "Invalid index", "Insert");
    ASSERT_EQ(three->Insert(com::Variant(int32_t(3)).get(), com::Variant(int32_t(40)).get()), S_OK);
    // Inserting at 0 shifts all the others: 10, 20, 30, 40 becomes 5, 10, 20, 30, 40.
    ASSERT_EQ(three->Insert(com::Variant(int32_t(0)).get(), com::Variant(int32_t(5)).get()), S_OK);
    EXPECT_EQ(valuesOf(three), (std::vector<int32_t>{5, 10, 20, 30, 40}));

    // The text "2" is converted as in get_Item. After the insert at 0, index 2 holds 20, not 30.
    ASSERT_EQ(three->Remove(com::Variant("2").get(), item.out()), S_OK);
    EXPECT_EQ(item.get().lVal, 20);
    EXPECT_EQ(valuesOf(three), (std::vector<int32_t>{5, 10, 30, 40}));
}

TEST_F(CaldataCollection, ALockedCollectionRefusesEveryChangeButCanBeRead) {
    // Cleaned first, so that the later check shows the refused calls left the flag alone.
    ASSERT_EQ(manage->put_Dirty(VARIANT_FALSE), S_OK);
    ASSERT_EQ(manage->put_Lock(VARIANT_TRUE), S_OK);
    const com::Variant zero(int32_t(0));
    com::Variant item;
    expectFailure(three->Add(zero.get()), E_FAIL, "Collection is locked", "Add");
    expectFailure(three->Insert(zero.get(), zero.get()), E_FAIL, "Collection is locked", "Insert");
    expectFailure(three->Remove(zero.get(), item.out()), E_FAIL, "Collection is locked", "Remove");
    // The lock is reported before the null out-pointer.
    expectFailure(three->Remove(zero.get(), nullptr), E_FAIL, "Collection is locked", "Remove");
    expectFailure(three->Clear(), E_FAIL, "Collection is locked", "Clear");
    EXPECT_EQ(valuesOf(three), (std::vector<int32_t>{10, 20, 30}));
    EXPECT_EQ(dirtyOf(manage), VARIANT_FALSE);
    com::Ptr<IUnknown> enumerator;
    EXPECT_EQ(three->get__NewEnum(enumerator.put()), S_OK);

    // Only VARIANT_TRUE locks.
    ASSERT_EQ(manage->put_Lock(1), S_OK);
    VARIANT_BOOL locked = 0;
    ASSERT_EQ(manage->get_Lock(&locked), S_OK);
    // VARIANT_TRUE is -1. The 1 is stored and read back unchanged, yet the Add that follows
    // succeeds.
    EXPECT_EQ(locked, 1);
    EXPECT_EQ(three->Add(zero.get()), S_OK);
    ASSERT_EQ(manage->put_Lock(VARIANT_FALSE), S_OK);
    EXPECT_EQ(three->Clear(), S_OK);
}

TEST_F(CaldataCollection, EveryChangeMakesItDirtyAndOnlyAClientCleansIt) {
    const com::Variant zero(int32_t(0));
    struct Case {
        const char* name;
        std::function<HRESULT(IQzCollection*)> call;
        VARIANT_BOOL dirty;
    };
    // The out-arguments are temporaries, which live until the call has returned; what is written
    // to them is not looked at.
    const Case cases[] = {
        {"Add", [&](IQzCollection* c) { return c->Add(zero.get()); }, VARIANT_TRUE},
        {"Insert", [&](IQzCollection* c) { return c->Insert(zero.get(), zero.get()); },
         VARIANT_TRUE},
        {"Remove", [&](IQzCollection* c) { return c->Remove(zero.get(), com::Variant().out()); },
         VARIANT_TRUE},
        {"Clear", [](IQzCollection* c) { return c->Clear(); }, VARIANT_TRUE},
        {"Item", [&](IQzCollection* c) { return c->get_Item(zero.get(), com::Variant().out()); },
         VARIANT_FALSE},
        {"Count",
         [](IQzCollection* c) {
             int32_t n;
             return c->get_Count(&n);
         },
         VARIANT_FALSE},
        {"_NewEnum",
         [](IQzCollection* c) {
             com::Ptr<IUnknown> e;
             // Kept before the enumerator is advanced, so the row reports the result of
             // get__NewEnum while the flag check also covers Next.
             HRESULT hr = c->get__NewEnum(e.put());
             com::Variant got;
             e.as<IEnumVARIANT>()->Next(1, got.out(), nullptr);
             return hr;
         },
         VARIANT_FALSE},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        // Each row gets a fresh collection, cleaned after filling because Add sets the flag; a
        // dirty flag can then come only from the call under test.
        com::Ptr<IQzCollection> c = collectionOf({1, 2});
        com::Ptr<IQzManageCollection> m = c.as<IQzManageCollection>();
        ASSERT_EQ(m->put_Dirty(VARIANT_FALSE), S_OK);
        ASSERT_EQ(t.call(c), S_OK);
        EXPECT_EQ(dirtyOf(m), t.dirty);
    }
    // Clear on a collection that is already empty still sets the flag: the call counts, not
    // whether items were lost.
    com::Ptr<IQzCollection> empty = newCollection();
    ASSERT_EQ(empty->Clear(), S_OK);
    EXPECT_EQ(dirtyOf(empty.as<IQzManageCollection>()), VARIANT_TRUE);
}

TEST_F(CaldataCollection, StoresItsOwnCopyAndByReferenceValuesAsTheirValue) {
    com::Ptr<IQzCollection> c = newCollection();
    int32_t seven = 7;
    VARIANT byRef;
    byRef.vt = VT_BYREF | VT_I4;
    byRef.plVal = &seven;
    ASSERT_EQ(c->Add(byRef), S_OK);
    com::Variant text("first");
    ASSERT_EQ(c->Add(text.get()), S_OK);
    // Both sources change after they were added. The first item must stay a plain VT_I4 of 7
    // instead of following the pointer to 8, and the second must keep its own text.
    seven = 8;
    text = com::Variant("changed");

    com::Variant item;
    ASSERT_EQ(c->get_Item(com::Variant(int32_t(0)).get(), item.out()), S_OK);
    EXPECT_EQ(item.vt(), VT_I4);
    EXPECT_EQ(item.get().lVal, 7);
    ASSERT_EQ(c->get_Item(com::Variant(int32_t(1)).get(), item.out()), S_OK);
    EXPECT_EQ(com::bstrView(item.get().bstrVal), u"first");
}

TEST_F(CaldataCollection, EnumerationGivesTheItemsInOrderAsTheyWereWhenAskedFor) {
    com::Ptr<IUnknown> unknown;
    // The snapshot is taken by this call, not by the first Next, so the 40 added in between must
    // not appear.
    ASSERT_EQ(three->get__NewEnum(unknown.put()), S_OK);
    ASSERT_EQ(three->Add(com::Variant(int32_t(40)).get()), S_OK);  // not seen
    com::Ptr<IEnumVARIANT> items = unknown.as<IEnumVARIANT>();
    ASSERT_TRUE(items);
    VARIANT got[2];
    uint32_t fetched = 0;
    ASSERT_EQ(items->Next(2, got, &fetched), S_OK);
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(got[0].lVal, 10);
    EXPECT_EQ(got[1].lVal, 20);
    // Two are asked for and one is left, which gives S_FALSE and a fetched count of 1, so only
    // got[0] may be read. Had the 40 been seen, this would be S_OK with two items.
    ASSERT_EQ(items->Next(2, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 1u);
    EXPECT_EQ(got[0].lVal, 30);
}

TEST_F(CaldataCollection, NullOutPointersAreRefusedWithTheirTexts) {
    // A valid index, so that only the null pointer can cause the failure.
    const com::Variant zero(int32_t(0));
    com::Ptr<IQzAssignMsgGroup> group = three.as<IQzAssignMsgGroup>();
    expectFailure(three->get_Count(nullptr), E_POINTER, "count parameter is NULL", "get_Count");
    expectFailure(three->get_Item(zero.get(), nullptr), E_POINTER, "item parameter is NULL",
                  "get_Item");
    expectFailure(three->Remove(zero.get(), nullptr), E_POINTER, "item parameter was NULL",
                  "Remove");
    expectFailure(three->get__NewEnum(nullptr), E_POINTER, "newEnum parameter was NULL",
                  "get__NewEnum");
    expectFailure(manage->get_Dirty(nullptr), E_POINTER, "dirty parameter was NULL", "get_Dirty",
                  iidOf<IQzManageCollection>());
    expectFailure(manage->get_Lock(nullptr), E_POINTER, "locked parameter was NULL", "get_Lock",
                  iidOf<IQzManageCollection>());
    expectFailure(group->get_Group(nullptr), E_POINTER, "pVal property was NULL", "get_Group",
                  iidOf<IQzAssignMsgGroup>());
    // The refused Remove had a valid index; it must fail before taking the item out, or 10 would
    // be missing here.
    EXPECT_EQ(valuesOf(three), (std::vector<int32_t>{10, 20, 30}));
}

// An object added and let go by the caller lives as long as the collection holds it.
TEST_F(CaldataCollection, HeldObjectsLiveUntilRemovedClearedOrTheCollectionGoes) {
    struct Case {
        const char* name;
        // Takes the pointer by reference so that the release row can reset the test's own; a copy
        // would keep the collection alive.
        std::function<void(com::Ptr<IQzCollection>&)> letGo;
    };
    const Case cases[] = {
        {"Remove",
         [](com::Ptr<IQzCollection>& c) {
             // Receives the collection's item and drops it when the lambda ends; until then the
             // object cannot go.
             com::Variant removed;
             ASSERT_EQ(c->Remove(com::Variant(int32_t(0)).get(), removed.out()), S_OK);
             ASSERT_EQ(removed.vt(), VT_UNKNOWN);  // the caller now holds it
         }},
        {"Clear", [](com::Ptr<IQzCollection>& c) { ASSERT_EQ(c->Clear(), S_OK); }},
        {"release", [](com::Ptr<IQzCollection>& c) { c.reset(); }},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        // Declared before c so that it is destroyed after it: the object is given this address and
        // may still be held by c if an assertion ends the test early.
        bool gone = false;
        com::Ptr<IQzCollection> c = newCollection();
        {
            com::Ptr<Watched> object = com::make<Watched>(&gone);
            ASSERT_EQ(c->Add(com::Variant(object.as<IUnknown>().get()).get()), S_OK);
        }
        EXPECT_FALSE(gone);
        t.letGo(c);
        EXPECT_TRUE(gone);
    }
}

TEST_F(CaldataCollection, AnEnumeratorKeepsItsCollectionAlive) {
    com::Ptr<Watched> object = com::make<Watched>();
    com::Ptr<IQzCollection> c = newCollection();
    ASSERT_EQ(c->Add(com::Variant(object.as<IUnknown>().get()).get()), S_OK);
    com::Ptr<IUnknown> enumerator;
    ASSERT_EQ(c->get__NewEnum(enumerator.put()), S_OK);
    EXPECT_EQ(object->referenceCount(), 3u);  // the test, the collection, the snapshot
    // The enumerator is now what keeps the collection. Had the collection gone too, the count
    // would fall to 2.
    c.reset();
    EXPECT_EQ(object->referenceCount(), 3u);  // the collection still holds it
    // Frees the snapshot and the collection together, so the count falls from 3 to 1.
    enumerator.reset();
    EXPECT_EQ(object->referenceCount(), 1u);
}

// Free-threaded: threads that add, insert and read at once lose nothing and see whole items.
class CaldataCollectionThreads : public CaldataTest {};

TEST_F(CaldataCollectionThreads, ChangesFromManyThreadsAreAllKept) {
    com::Ptr<IQzCollection> c = newCollection();
    constexpr int32_t kPerThread = 200;
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < 3; ++t) {
        // t is captured by value because the loop changes it while the threads run; c is captured
        // by reference and outlives them through the join.
        threads.emplace_back([&, t] {
            for (int32_t i = 0; i < kPerThread; ++i) {
                // Each thread has its own range, for example t = 2 and i = 5 give 405, so the
                // three writers together produce 0 to 599 once each.
                com::Variant value(t * kPerThread + i);
                // Odd steps append and even ones insert at 0, which is valid even while the
                // collection is empty, so both ends change at once.
                HRESULT hr = i % 2 ? c->Add(value.get())
                                   : c->Insert(com::Variant(int32_t(0)).get(), value.get());
                EXPECT_EQ(hr, S_OK);
            }
        });
    }
    threads.emplace_back([&] {
        for (int32_t i = 0; i < kPerThread; ++i) {
            com::Variant item;
            HRESULT hr = c->get_Item(com::Variant(int32_t(0)).get(), item.out());
            // Writers keep inserting at the front, so which item is read is unpredictable and only
            // its type is checked.
            EXPECT_TRUE(hr == E_INVALIDARG || item.vt() == VT_I4);  // empty at first
            com::Ptr<IUnknown> enumerator;
            EXPECT_EQ(c->get__NewEnum(enumerator.put()), S_OK);
        }
    });
    // Needed before the contents are read, and because destroying a std::thread that is still
    // joinable terminates the program.
    for (std::thread& t : threads) t.join();

    std::vector<int32_t> values = valuesOf(c);
    // The threads interleave differently on each run. Once sorted, value i must stand at position
    // i, so a lost or doubled item shows.
    std::sort(values.begin(), values.end());
    // Asserted, not merely expected, since the loop below indexes up to this size.
    ASSERT_EQ(values.size(), std::size_t(3 * kPerThread));
    for (int32_t i = 0; i < 3 * kPerThread; ++i) EXPECT_EQ(values[std::size_t(i)], i);
}

}  // namespace
}  // namespace caldata::test
