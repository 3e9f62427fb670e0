// The filter collection a receiver fills: order, duplicates, index range, snapshot enumerator.
#include "com/enum_variant.h"
#include "postlet_fixtures.h"

namespace kernel {
namespace {

using test::failureOf;
using test::kNullOut;
using test::Records;

// Checks a filter collection through its COM interface, created by ProgID for each test. The tests
// fill it with Add, then read it back by count, by index or by an enumerator whose items are
// unpacked into plain pointers and compared by identity. Failed calls go through failureOf, which
// pairs the HRESULT with the error records left behind.
class FilterCollectionTest : public test::PostletTest {
  protected:
    com::Ptr<IQzFilters> filters_ = create<IQzFilters>("Halvard.MsgFilters");

    int32_t count() {
        // Starts at -1 so that a call which leaves the value unwritten is not taken for an empty
        // collection.
        int32_t n = -1;
        EXPECT_EQ(filters_->get_Count(&n), S_OK);
        return n;
    }
    static std::vector<IQzFilter*> enumerated(IUnknown* enumerator) {
        std::vector<IQzFilter*> out;
        com::Ptr<IEnumVARIANT> items = com::Ptr<IUnknown>(enumerator).as<IEnumVARIANT>();
        VARIANT item;
        uint32_t fetched = 0;
        while (items->Next(1, &item, &fetched) == S_OK) {
            com::Variant owned;
            // The wrapper takes over the VARIANT that Next filled, so its reference is released at
            // the end of each pass.
            owned.attach(item);
            EXPECT_EQ(owned.vt(), VT_DISPATCH);
            // The pointer outlives the temporary that produced it and holds no reference, so
            // callers must keep the filters alive themselves while comparing.
            out.push_back(com::Ptr<IDispatch>(owned.get().pdispVal).as<IQzFilter>().get());
        }
        return out;
    }
};

TEST_F(FilterCollectionTest, KeepsFiltersInOrderAndTheSameOneTwice) {
    EXPECT_EQ(count(), 0);
    com::Ptr<IQzFilter> a = create<IQzFilter>("Halvard.MsgFilter");
    com::Ptr<IQzFilter> b = create<IQzFilter>("Halvard.ProgressFilter");
    ASSERT_EQ(filters_->Add(a), S_OK);
    ASSERT_EQ(filters_->Add(b), S_OK);
    ASSERT_EQ(filters_->Add(a), S_OK);
    EXPECT_EQ(count(), 3);
    com::Ptr<IQzFilter> item;
    ASSERT_EQ(filters_->get_Item(1, item.put()), S_OK);
    EXPECT_EQ(item.get(), a.get());
    ASSERT_EQ(filters_->get_Item(2, item.put()), S_OK);
    EXPECT_EQ(item.get(), b.get());

    // Indexes start at 1 and three filters are held, so 0 and 4 lie just outside either end.
    for (int32_t index : {0, 4, -1}) {
        test::Failure failure = failureOf(filters_->get_Item(index, item.put()));
        EXPECT_EQ(failure.hr, E_INVALIDARG) << index;
        EXPECT_EQ(failure.records, (Records{"The index is out of range.", "CFilters::get_Item"}));
        EXPECT_EQ(failure.guid, iidOf<IQzFilters>());
    }
}

TEST_F(FilterCollectionTest, EnumeratorIsASnapshotAndClearEmptiesTheList) {
    com::Ptr<IUnknown> empty;
    ASSERT_EQ(filters_->get__NewEnum(empty.put()), S_OK);
    EXPECT_TRUE(enumerated(empty).empty());

    com::Ptr<IQzFilter> a = create<IQzFilter>("Halvard.RequestFilter");
    com::Ptr<IQzFilter> b = create<IQzFilter>("Halvard.DiagnosticFilter");
    filters_->Add(a);
    filters_->Add(b);
    com::Ptr<IUnknown> before;
    ASSERT_EQ(filters_->get__NewEnum(before.put()), S_OK);
    ASSERT_EQ(filters_->Clear(), S_OK);
    ASSERT_EQ(filters_->Clear(), S_OK);  // also when empty
    EXPECT_EQ(count(), 0);
    // The enumerator was taken before Clear and still yields both filters, in the order they were
    // added.
    EXPECT_EQ(enumerated(before), (std::vector<IQzFilter*>{a.get(), b.get()}));
}

TEST_F(FilterCollectionTest, NullArgumentsAreRefused) {
    struct Row {
        const char* method;
        std::function<HRESULT()> call;
        const char* text;
    } rows[] = {
        {"CFilters::Add", [&] { return filters_->Add(nullptr); },
         "The pointer supplied for the message filter was empty."},
        {"CFilters::get_Count", [&] { return filters_->get_Count(nullptr); }, kNullOut},
        {"CFilters::get_Item", [&] { return filters_->get_Item(1, nullptr); }, kNullOut},
        {"CFilters::get__NewEnum", [&] { return filters_->get__NewEnum(nullptr); }, kNullOut},
    };
    // The records come as the text first, then the method that failed.
    for (const Row& row : rows) {
        test::Failure failure = failureOf(row.call());
        EXPECT_EQ(failure.hr, E_POINTER) << row.method;
        EXPECT_EQ(failure.records, (Records{row.text, row.method}));
    }
    // The refused Add must not have left an empty entry behind.
    EXPECT_EQ(count(), 0);
}

}  // namespace
}  // namespace kernel
