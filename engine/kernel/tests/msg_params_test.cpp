// Message parameters: one named value, and the collection that keeps them in order under
// unique names.
#include "com/enum_variant.h"
#include "postlet_fixtures.h"

namespace kernel {
namespace {

using test::failureOf;
using test::kNullOut;
using test::Records;

// Each test runs on its own fixture object, so params_ starts as a new, empty collection and
// nothing added in one test reaches another.
class MsgParamsTest : public test::PostletTest {
  protected:
    com::Ptr<IQzMsgParams> params_ = create<IQzMsgParams>("Halvard.MsgParams");

    // The Bstr and the Variant are temporaries that die when the statement ends. Look-ups made
    // later by name or value therefore rest on what the collection kept for itself.
    HRESULT add(const char16_t* name, int32_t value) {
        return params_->AddParameter(com::Bstr(name), com::Variant(value).get());
    }
    // Starting at -1 keeps a get_Count that writes nothing from passing for an empty collection.
    // The check is EXPECT because ASSERT cannot be used in a function that returns a value.
    int32_t count() {
        int32_t n = -1;
        EXPECT_EQ(params_->get_Count(&n), S_OK);
        return n;
    }
    static std::u16string nameOf(IQzMsgParam* param) {
        com::Bstr name;
        EXPECT_EQ(param->get_Name(name.out()), S_OK);
        return name.str();
    }
    // The names an enumerator yields.
    static std::vector<std::u16string> enumerated(IUnknown* enumerator) {
        std::vector<std::u16string> names;
        com::Ptr<IEnumVARIANT> items = com::Ptr<IUnknown>(enumerator).as<IEnumVARIANT>();
        VARIANT item;
        uint32_t fetched = 0;
        // Asking for one item at a time makes S_OK mean that an item came. The end of the sequence
        // gives S_FALSE, which stops the loop without an item to release.
        while (items->Next(1, &item, &fetched) == S_OK) {
            // Next passes the item's reference to its caller. The Variant lives for one turn of
            // the loop, so that reference does not outlast the turn.
            com::Variant owned;
            owned.attach(item);
            EXPECT_EQ(owned.vt(), VT_DISPATCH);
            names.push_back(nameOf(com::Ptr<IDispatch>(owned.get().pdispVal).as<IQzMsgParam>()));
        }
        return names;
    }
};

TEST_F(MsgParamsTest, NewParameterHasAnEmptyNameAndAnEmptyStringValue) {
    com::Ptr<IQzMsgParam> param = create<IQzMsgParam>("Halvard.MsgParam");
    com::Bstr name;
    com::Variant value;
    ASSERT_EQ(param->get_Name(name.out()), S_OK);
    ASSERT_EQ(param->get_Value(value.out()), S_OK);
    // A null BSTR and a zero-length one both count as empty text, so the null test is needed
    // beside the comparison to show that a new parameter holds a real empty string.
    EXPECT_FALSE(name.isNull());
    EXPECT_EQ(name, u"");
    EXPECT_EQ(value.vt(), VT_BSTR);
    // SysStringLen gives 0 for a null pointer too, so the length check alone would not tell an
    // allocated empty string from none.
    EXPECT_NE(value.get().bstrVal, nullptr);
    EXPECT_EQ(SysStringLen(value.get().bstrVal), 0U);
}

TEST_F(MsgParamsTest, ParameterKeepsItsNameUpToTheFirstNulAndACopyOfItsValue) {
    com::Ptr<IQzMsgParam> param = create<IQzMsgParam>("Halvard.MsgParam");
    // The length 5 counts R, p, m, the NUL and x. Without it the view would end at the NUL and
    // there would be nothing to cut.
    ASSERT_EQ(param->put_Name(com::Bstr(std::u16string_view(u"Rpm\0x", 5))), S_OK);
    EXPECT_EQ(nameOf(param), u"Rpm");
    com::Variant given(u"fast");
    ASSERT_EQ(param->put_Value(given.get()), S_OK);
    given = com::Variant(int32_t(1));  // the parameter holds its own copy
    com::Variant value;
    ASSERT_EQ(param->get_Value(value.out()), S_OK);
    EXPECT_EQ(value.vt(), VT_BSTR);
    EXPECT_EQ(com::bstrView(value.get().bstrVal), u"fast");
    // A parameter accepts a null name and gives null back, not an empty string. The name below
    // starts as "x" so that a stale value would be noticed.
    ASSERT_EQ(param->put_Name(nullptr), S_OK);
    com::Bstr name(u"x");
    ASSERT_EQ(param->get_Name(name.out()), S_OK);
    EXPECT_TRUE(name.isNull());

    // The unary plus turns each captureless lambda into a plain function pointer. Both then have
    // one type, which the braced list needs for its element type to be deduced.
    for (auto call : {+[](IQzMsgParam* p) { return p->get_Name(nullptr); },
                      +[](IQzMsgParam* p) { return p->get_Value(nullptr); }}) {
        test::Failure failure = failureOf(call(param));
        EXPECT_EQ(failure.hr, E_POINTER);
        // The first record alone is compared, because the loop does not carry the name of the
        // method it called.
        EXPECT_EQ(failure.records.at(0), kNullOut);
        EXPECT_EQ(failure.guid, iidOf<IQzMsgParam>());
    }
}

// Items are numbered from 1 in the order they were added and found by exact name; the
// collection holds the very objects it was given.
TEST_F(MsgParamsTest, ItemsAreFoundByIndexAndByExactName) {
    ASSERT_EQ(add(u"Speed", 1), S_OK);
    // This parameter goes in through Add, not through the helper, so that the test keeps a pointer
    // to compare with what the collection hands back.
    com::Ptr<IQzMsgParam> given = create<IQzMsgParam>("Halvard.MsgParam");
    given->put_Name(com::Bstr(u"Load"));
    ASSERT_EQ(params_->Add(given), S_OK);
    EXPECT_EQ(count(), 2);

    com::Ptr<IQzMsgParam> item;
    ASSERT_EQ(params_->get_Item(1, item.put()), S_OK);
    EXPECT_EQ(nameOf(item), u"Speed");
    ASSERT_EQ(params_->get_Item(2, item.put()), S_OK);
    EXPECT_EQ(item.get(), given.get());

    ASSERT_EQ(params_->ParameterByName(com::Bstr(u"Load"), item.put()), S_OK);
    EXPECT_EQ(item.get(), given.get());
    // The four names miss by case, by case throughout, by one letter and by being empty. A miss is
    // S_OK with a null pointer, so a caller has to test the pointer and not the result code.
    for (const char16_t* missing : {u"load", u"SPEED", u"Spee", u""}) {
        item = given;
        EXPECT_EQ(params_->ParameterByName(com::Bstr(missing), item.put()), S_OK);
        EXPECT_FALSE(item);
    }
}

TEST_F(MsgParamsTest, RefusedAddsLeaveTheCollectionAsItWas) {
    ASSERT_EQ(add(u"Speed", 1), S_OK);
    const std::string indexText =
        "The index was greater than the number of parameters OR the index was <= 0. (Parameter "
        "collection is a 1-based array.)";
    struct Row {
        const char* what;
        std::function<HRESULT()> call;
        HRESULT hr;
        // Records run from the innermost outwards: the message, then each method the failure
        // passed through. AddParameter works through Add, so its rows end with both names, while a
        // direct Add leaves one.
        Records records;
    } rows[] = {
        {"same name twice",
         [&] { return add(u"Speed", 2); },
         E_INVALIDARG,
         {"The parameter name already existed in the parameter list.", "CMsgParams::Add",
          "CMsgParams::AddParameter"}},
        {"empty name",
         [&] { return add(u"", 2); },
         E_FAIL,
         {"The name of the parameter was empty.", "CMsgParams::Add", "CMsgParams::AddParameter"}},
        {"null name",
         [&] { return params_->AddParameter(nullptr, com::Variant().get()); },
         E_FAIL,
         {"The name of the parameter was empty.", "CMsgParams::Add", "CMsgParams::AddParameter"}},
        {"null parameter",
         [&] { return params_->Add(nullptr); },
         E_POINTER,
         {"The  pointer supplied for the return value was empty.", "CMsgParams::Add"}},
    };
    // All rows run against the same collection holding only "Speed", so an element left behind by
    // a refused call would show in the count at once.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        test::Failure failure = failureOf(row.call());
        EXPECT_EQ(failure.hr, row.hr);
        EXPECT_EQ(failure.records, row.records);
        EXPECT_EQ(failure.guid, iidOf<IQzMsgParams>());
        EXPECT_EQ(count(), 1);
    }
    // "speed" differs in case only: a second name.
    EXPECT_EQ(add(u"speed", 2), S_OK);
    EXPECT_EQ(count(), 2);
}

TEST_F(MsgParamsTest, ItemOutsideOneToCountIsRefused) {
    const Records outOfRange{
        "The index was greater than the number of parameters OR the index was <= 0. (Parameter "
        "collection is a 1-based array.)",
        "CMsgParams::get_Item"};
    com::Ptr<IQzMsgParam> item;
    // With nothing added even 1, the lowest index ever valid, is out of range.
    test::Failure failure = failureOf(params_->get_Item(1, item.put()));  // empty
    EXPECT_EQ(failure.hr, E_INVALIDARG);
    EXPECT_EQ(failure.records, outOfRange);
    ASSERT_EQ(add(u"A", 1), S_OK);
    ASSERT_EQ(add(u"B", 2), S_OK);
    // Two items make 1 and 2 the valid indexes: 0 and -1 lie below them, 3 is the first past the
    // end, and INT32_MAX is the far limit.
    for (int32_t index : {0, -1, 3, INT32_MAX}) {
        failure = failureOf(params_->get_Item(index, item.put()));
        EXPECT_EQ(failure.hr, E_INVALIDARG) << index;
        EXPECT_EQ(failure.records, outOfRange) << index;
    }
    // "A" and "B" are still in the collection, so index 1 and the name "A" would succeed. The null
    // out pointer is the one reason left for these calls to fail.
    struct Row {
        const char* method;
        std::function<HRESULT()> call;
    } nullOuts[] = {
        {"CMsgParams::get_Item", [&] { return params_->get_Item(1, nullptr); }},
        {"CMsgParams::get_Count", [&] { return params_->get_Count(nullptr); }},
        {"CMsgParams::get__NewEnum", [&] { return params_->get__NewEnum(nullptr); }},
        {"CMsgParams::ParameterByName",
         [&] { return params_->ParameterByName(com::Bstr(u"A"), nullptr); }},
    };
    for (const Row& row : nullOuts) {
        failure = failureOf(row.call());
        EXPECT_EQ(failure.hr, E_POINTER) << row.method;
        // The extra parentheses keep the preprocessor from taking the comma inside the braces as a
        // separator between macro arguments.
        EXPECT_EQ(failure.records, (Records{kNullOut, row.method}));
    }
}

// The enumerator is a snapshot: parameters removed afterwards still come out of it.
TEST_F(MsgParamsTest, EnumeratorIsASnapshot) {
    // An empty collection still gives an enumerator, one that ends at its first Next, so callers
    // need no special case.
    com::Ptr<IUnknown> empty;
    ASSERT_EQ(params_->get__NewEnum(empty.put()), S_OK);
    EXPECT_TRUE(enumerated(empty).empty());

    ASSERT_EQ(add(u"A", 1), S_OK);
    ASSERT_EQ(add(u"B", 2), S_OK);
    com::Ptr<IUnknown> before;
    ASSERT_EQ(params_->get__NewEnum(before.put()), S_OK);
    // The collection is emptied between creating the enumerator and reading it. "A" and "B" can
    // still come out only because the enumerator keeps the parameters alive by itself.
    ASSERT_EQ(params_->RemoveAll(), S_OK);
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(enumerated(before), (std::vector<std::u16string>{u"A", u"B"}));
}

// A rename through the parameter itself goes unnoticed: both stay, the first is found.
TEST_F(MsgParamsTest, RenamedElementsStayAndTheFirstIsFound) {
    ASSERT_EQ(add(u"A", 1), S_OK);
    ASSERT_EQ(add(u"B", 2), S_OK);
    com::Ptr<IQzMsgParam> second;
    ASSERT_EQ(params_->get_Item(2, second.put()), S_OK);
    // The pointer from get_Item is the element itself, so this gives both elements the name "A".
    // Uniqueness is checked when a parameter is added, not afterwards.
    ASSERT_EQ(second->put_Name(com::Bstr(u"A")), S_OK);
    EXPECT_EQ(count(), 2);
    com::Ptr<IQzMsgParam> found, first;
    ASSERT_EQ(params_->ParameterByName(com::Bstr(u"A"), found.put()), S_OK);
    ASSERT_EQ(params_->get_Item(1, first.put()), S_OK);
    EXPECT_EQ(found.get(), first.get());
}

// A parameter whose name cannot be read: Add passes its failure on with the chain grown, and
// a search passes over it.
class UnreadableParam : public com::Object<UnreadableParam, IQzMsgParam> {
  public:
    // The test flips this after the object has been added. The collection holds this same object,
    // so the next read of its name sees the change.
    bool readable = true;
    HRESULT get_Name(BSTR* name) override {
        if (!readable) return com::setError(E_ACCESSDENIED, "Name is locked.");
        *name = SysAllocString(u"Locked");
        return S_OK;
    }
    // This and the two value methods refuse every call, yet Add is expected to succeed below.
    // Adding a parameter therefore must not depend on them.
    HRESULT put_Name(BSTR) override { return E_NOTIMPL; }
    HRESULT get_Value(VARIANT*) override { return E_NOTIMPL; }
    HRESULT put_Value(VARIANT) override { return E_NOTIMPL; }

  protected:
    ~UnreadableParam() = default;
};

TEST_F(MsgParamsTest, ParametersThatCannotBeReadAreHandledAsTheirFailures) {
    com::Ptr<UnreadableParam> param = com::make<UnreadableParam>();
    param->readable = false;
    test::Failure failure = failureOf(params_->Add(param.get()));
    EXPECT_EQ(failure.hr, E_ACCESSDENIED);
    EXPECT_EQ(failure.records, (Records{"Name is locked.", "CMsgParams::Add"}));
    // The name has to be read before the parameter is stored, so a failed read leaves nothing
    // behind.
    EXPECT_EQ(count(), 0);

    param->readable = true;
    ASSERT_EQ(params_->Add(param.get()), S_OK);
    param->readable = false;
    com::Ptr<IQzMsgParam> found;
    // The failure of get_Name is swallowed here: the search ends like any other miss, with S_OK
    // and a null pointer, whereas Add reports it.
    EXPECT_EQ(params_->ParameterByName(com::Bstr(u"Locked"), found.put()), S_OK);
    EXPECT_FALSE(found);
    // The duplicate check skips unreadable names as the search does, so the collection now holds
    // two parameters that would both answer "Locked" once the first is readable again.
    EXPECT_EQ(add(u"Locked", 1), S_OK);  // the unreadable name does not count
    EXPECT_EQ(count(), 2);
}

}  // namespace
}  // namespace kernel
