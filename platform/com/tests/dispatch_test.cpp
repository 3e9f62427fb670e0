// Member-table IDispatch: names, argument order and kinds, by-ref and result values, errors,
// combined dispatch and the snapshot enumerator.
#include "com/dispatch.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "com/enum_variant.h"
#include "com/error_info.h"
#include "com/object.h"
#include "object_fakes.h"

// The fixed int32_t base gives the enum the same size as the lVal of a VT_I4, the type in which it
// is expected to travel.
enum Colour : int32_t { Red = 1, Green = 2 };

// Members return an HRESULT and give their value through a trailing pointer. For the entries bound
// with get and method that pointer becomes the result of Invoke and is not counted as an argument,
// so Subtract takes two arguments from a script, not three. The order of the parameters here is
// therefore part of the calling contract.
struct ICalc : IDispatch {
    virtual HRESULT Subtract(int32_t a, int32_t b, int32_t* difference) = 0;
    virtual HRESULT get_Text(BSTR* text) = 0;
    virtual HRESULT put_Text(BSTR text) = 0;
    virtual HRESULT get_Item(int32_t index, BSTR* text) = 0;
    // Both pointers carry values in and out, so neither is a result. That is why the table binds
    // this member with methodByRef.
    virtual HRESULT Swap(BSTR* a, int32_t* b) = 0;
    virtual HRESULT Fail(BSTR text) = 0;
    virtual HRESULT get_Value(double* value) = 0;
    virtual HRESULT get_Flag(VARIANT_BOOL* flag) = 0;
    virtual HRESULT get_Colour(Colour* colour) = 0;
    virtual HRESULT BaseOf(IFakeBase* object, int32_t* base) = 0;
    virtual HRESULT Echo(VARIANT value, VARIANT* copy) = 0;
    virtual HRESULT get__NewEnum(IUnknown** items) = 0;

  protected:
    ~ICalc() = default;
};
KAVO_DECLARE_IID(ICalc, "0B7D1E60-0010-4F00-8000-00000000F001");
// Maps names and DISPIDs to members. Text appears twice under DISPID 2, and the flags given to
// Invoke choose between get and put. Flag names VT_BOOL explicitly, since a VARIANT_BOOL is just a
// 16-bit integer to the compiler. A DISPID changed here has to be changed in the tests too, as
// they call by number.
KAVO_DISPATCH_TABLE(ICalc, com::method<&ICalc::Subtract>("Subtract", 1),
                    com::get<&ICalc::get_Text>("Text", 2), com::put<&ICalc::put_Text>("Text", 2),
                    com::get<&ICalc::get_Item>("Item", 3),
                    com::methodByRef<&ICalc::Swap>("Swap", 4), com::method<&ICalc::Fail>("Fail", 5),
                    com::get<&ICalc::get_Value>("Value", DISPID_VALUE),
                    com::get<&ICalc::get_Flag>("Flag", 6, VT_BOOL),
                    com::get<&ICalc::get_Colour>("Colour", 7),
                    com::method<&ICalc::BaseOf>("BaseOf", 8), com::method<&ICalc::Echo>("Echo", 9),
                    com::get<&ICalc::get__NewEnum>("_NewEnum", DISPID_NEWENUM));

// Its only property uses DISPID 1, just as Subtract does in ICalc. The clash shows whether a
// combined dispatch really keeps the two interfaces apart.
struct IGroup : IDispatch {
    virtual HRESULT get_Group(int32_t* group) = 0;
    virtual HRESULT put_Group(int32_t group) = 0;

  protected:
    ~IGroup() = default;
};
KAVO_DECLARE_IID(IGroup, "0B7D1E60-0011-4F00-8000-00000000F001");
KAVO_DISPATCH_TABLE(IGroup, com::get<&IGroup::get_Group>("Group", 1),
                    com::put<&IGroup::put_Group>("Group", 1));

namespace {

// Holds the ICalc members for both Calc and Combined. Derived is passed on to com::Object, and
// More adds further interfaces, whose members the derived class has to implement itself.
template <class Derived, class... More>
class CalcBase : public com::Object<Derived, ICalc, More...> {
  public:
    HRESULT Subtract(int32_t a, int32_t b, int32_t* difference) override {
        *difference = a - b;
        return S_OK;
    }
    // Gives the caller a copy to free; handing out the pointer inside text_ would leave two owners
    // for one string.
    HRESULT get_Text(BSTR* text) override {
        *text = text_.copy();
        return S_OK;
    }
    HRESULT put_Text(BSTR text) override {
        text_ = com::Bstr::copyOf(text);
        return S_OK;
    }
    HRESULT get_Item(int32_t index, BSTR* text) override {
        *text = com::bstrFromAnsi("item" + std::to_string(index));
        return S_OK;
    }
    // Exchanges the values across their types: "5" and 8 become "8" and 5. The incoming string is
    // attached to old first, so that it can still be read after *a is overwritten and is freed on
    // return. The text has to be a number, because std::stol throws otherwise.
    HRESULT Swap(BSTR* a, int32_t* b) override {
        com::Bstr old;
        old.attach(*a);
        *a = com::bstrFromAnsi(std::to_string(*b));
        *b = int32_t(std::stol(old.ansi()));
        return S_OK;
    }
    // The text given by the caller becomes the error description and "Calc.1" its source, so a
    // test can follow both to wherever the error is reported.
    HRESULT Fail(BSTR text) override {
        return com::setError(E_FAIL, com::bstrToAnsi(text), iidOf<ICalc>(), "Calc.1");
    }
    HRESULT get_Value(double* value) override {
        *value = 2.5;
        return S_OK;
    }
    HRESULT get_Flag(VARIANT_BOOL* flag) override {
        *flag = VARIANT_TRUE;
        return S_OK;
    }
    HRESULT get_Colour(Colour* colour) override {
        *colour = Green;
        return S_OK;
    }
    // A null object gives -1, which keeps it apart from the 1 that the test object answers.
    HRESULT BaseOf(IFakeBase* object, int32_t* base) override {
        *base = object ? object->base() : -1;
        return S_OK;
    }
    HRESULT Echo(VARIANT value, VARIANT* copy) override { return VariantCopy(copy, &value); }
    // Builds a new list of an integer, a string and a double on each call. detach gives the
    // enumerator's reference to the caller.
    HRESULT get__NewEnum(IUnknown** items) override {
        std::vector<com::Variant> values{com::Variant(int32_t(1)), com::Variant("two"),
                                         com::Variant(3.0)};
        *items = com::makeEnumVariant(std::move(values)).detach();
        return S_OK;
    }

  protected:
    ~CalcBase() = default;
    com::Bstr text_{u"start"};
};

class Calc : public CalcBase<Calc> {
  protected:
    ~Calc() = default;
};

// Arguments in source order, laid out in reverse as DISPPARAMS wants them.
struct Args {
    // Fills held from the last value to the first, so {10, "3"} puts "3" at index 0 and 10 at
    // index 1. raw then takes plain struct copies of these, and its address is read only after the
    // last push_back, because growing the vector would move the elements.
    explicit Args(std::initializer_list<com::Variant> values) {
        for (auto it = values.end(); it != values.begin();) held.push_back(*--it);
        for (auto& v : held) raw.push_back(*v.ptr());
        params.rgvarg = raw.data();
        params.cArgs = uint32_t(raw.size());
    }
    // Lets a test write &args where Invoke wants a DISPPARAMS pointer. The address of the Args
    // object itself is then only available through std::addressof.
    DISPPARAMS* operator&() { return &params; }
    // Owns the strings and objects that raw points to, so it must stay unchanged for as long as
    // params is in use.
    std::vector<com::Variant> held;
    // Shallow copies without ownership; clearing them would free what held frees again.
    std::vector<VARIANT> raw;
    // Points into raw. A copied Args would still point at the vector of the one it was copied
    // from, so pass it by address.
    DISPPARAMS params{};
};

class DispatchTest : public ::testing::Test {
  protected:
    // Sets argErr to 99 first, a value no call here can mean as an index, so a later check of 0 or
    // 1 shows that Invoke wrote it. The returned value lands in result, which the calls of one
    // test share.
    HRESULT invoke(DISPID id, uint16_t flags, DISPPARAMS* params, EXCEPINFO* info = nullptr) {
        argErr = 99;
        return calc->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, params, result.ptr(), info,
                            &argErr);
    }
    // GetIDsOfNames takes non-const strings, hence the cast. The starting 12345 matches no DISPID
    // in the table, so a lookup that wrote nothing would not pass for a hit.
    DISPID idOf(const char16_t* name) {
        DISPID id = 12345;
        auto* text = const_cast<LPOLESTR>(name);
        EXPECT_EQ(calc->GetIDsOfNames(IID_NULL, &text, 1, LCID_ENGLISH_US, &id), S_OK);
        return id;
    }

    com::Ptr<ICalc> calc = com::make<Calc>();
    com::Variant result;
    uint32_t argErr = 0;
};

TEST_F(DispatchTest, NamesAreFoundWithoutRegardToCase) {
    EXPECT_EQ(idOf(u"Subtract"), 1);
    EXPECT_EQ(idOf(u"SUBTRACT"), 1);
    EXPECT_EQ(idOf(u"text"), 2);
    EXPECT_EQ(idOf(u"_newenum"), DISPID_NEWENUM);

    LPOLESTR names[] = {const_cast<LPOLESTR>(u"Subtract"), const_cast<LPOLESTR>(u"a")};
    DISPID ids[2] = {0, 0};
    EXPECT_EQ(calc->GetIDsOfNames(IID_NULL, names, 2, 0, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], 1);  // the member is known, its parameter names are not
    EXPECT_EQ(ids[1], DISPID_UNKNOWN);
    // A name that is only the beginning of a member's name must not match.
    names[0] = const_cast<LPOLESTR>(u"Subtrac");
    EXPECT_EQ(calc->GetIDsOfNames(IID_NULL, names, 1, 0, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], DISPID_UNKNOWN);
    // The interface argument is reserved and has to be IID_NULL; anything else is refused before
    // the names matter.
    EXPECT_EQ(calc->GetIDsOfNames(iidOf<ICalc>(), names, 1, 0, ids), DISP_E_UNKNOWNINTERFACE);
    uint32_t count = 7;
    EXPECT_EQ(calc->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
}

TEST_F(DispatchTest, ArgumentsArriveInSourceOrderConverted) {
    // Subtraction shows the order: 10 - 3 = 7, while swapped arguments would give -7.
    Args args{com::Variant(int32_t(10)), com::Variant("3")};  // a string converts to int32
    ASSERT_EQ(invoke(1, DISPATCH_METHOD, &args), S_OK);
    EXPECT_EQ(result.vt(), VT_I4);
    EXPECT_EQ(result.get().lVal, 7);
    // Methods are also found when the caller asks for METHOD | PROPERTYGET.
    ASSERT_EQ(invoke(1, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &args), S_OK);
    EXPECT_EQ(result.get().lVal, 7);
    // A caller that wants no result still gets the call.
    EXPECT_EQ(calc->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &args, nullptr, nullptr, nullptr),
              S_OK);
}

TEST_F(DispatchTest, PropertiesGetAndPut) {
    Args none{};
    ASSERT_EQ(invoke(2, DISPATCH_PROPERTYGET, &none), S_OK);
    EXPECT_EQ(result.vt(), VT_BSTR);
    EXPECT_EQ(com::bstrView(result.get().bstrVal), u"start");

    Args value{com::Variant(int32_t(42))};  // converted to the BSTR the put takes
    DISPID named = DISPID_PROPERTYPUT;
    // The usual form of a put names its value DISPID_PROPERTYPUT. named is only pointed to, so it
    // has to live until the call is over.
    value.params.rgdispidNamedArgs = &named;
    value.params.cNamedArgs = 1;
    ASSERT_EQ(invoke(2, DISPATCH_PROPERTYPUT, &value), S_OK);
    // result still held the "start" string from the get above, so VT_EMPTY shows that a put leaves
    // no old value behind.
    EXPECT_EQ(result.vt(), VT_EMPTY);
    // The same put is also accepted without the named argument.
    Args unnamed{com::Variant("plain")};
    ASSERT_EQ(invoke(2, DISPATCH_PROPERTYPUT, &unnamed), S_OK);
    ASSERT_EQ(invoke(2, DISPATCH_PROPERTYGET, &none), S_OK);
    EXPECT_EQ(com::bstrView(result.get().bstrVal), u"plain");

    // A property get may take arguments: the index 4 arrives in get_Item and comes back as
    // "item4".
    Args index{com::Variant(int32_t(4))};
    ASSERT_EQ(invoke(3, DISPATCH_PROPERTYGET, &index), S_OK);
    EXPECT_EQ(com::bstrView(result.get().bstrVal), u"item4");

    ASSERT_EQ(invoke(DISPID_VALUE, DISPATCH_PROPERTYGET, &none), S_OK);  // the default member
    EXPECT_EQ(result.vt(), VT_R8);
    EXPECT_EQ(result.get().dblVal, 2.5);
    ASSERT_EQ(invoke(6, DISPATCH_PROPERTYGET, &none), S_OK);  // converted as the table says
    EXPECT_EQ(result.vt(), VT_BOOL);
    EXPECT_EQ(result.get().boolVal, VARIANT_TRUE);
    ASSERT_EQ(invoke(7, DISPATCH_PROPERTYGET, &none), S_OK);  // enums travel as VT_I4
    EXPECT_EQ(result.vt(), VT_I4);
    EXPECT_EQ(result.get().lVal, Green);
}

TEST_F(DispatchTest, ByRefArgumentsAreWrittenBack) {
    // Owned by the test and passed by address. Swap frees this string and stores a new one in its
    // place, so the free at the end is for "8", not "5".
    BSTR text = com::bstrFromAnsi("5");
    com::Variant number(int32_t(8));  // reached through VT_BYREF | VT_VARIANT
    std::vector<VARIANT> raw(2);
    // Index 1 is the first parameter, because rgvarg runs backwards.
    raw[1].vt = VT_BYREF | VT_BSTR;
    raw[1].pbstrVal = &text;
    // A reference to a whole VARIANT is accepted as well; the call has to reach the int32 inside
    // it and write the 5 back there.
    raw[0].vt = VT_BYREF | VT_VARIANT;
    raw[0].pvarVal = number.ptr();
    DISPPARAMS params{raw.data(), nullptr, 2, 0};
    ASSERT_EQ(invoke(4, DISPATCH_METHOD, &params), S_OK);
    EXPECT_EQ(com::bstrView(text), u"8");
    EXPECT_EQ(number.get().lVal, 5);
    SysFreeString(text);

    // A by-ref parameter needs a by-ref argument of its type.
    Args plain{com::Variant("5"), com::Variant(int32_t(8))};
    EXPECT_EQ(invoke(4, DISPATCH_METHOD, &plain), DISP_E_TYPEMISMATCH);
    // With two arguments, source position 0 sits at index 2 - 1 - 0 = 1.
    EXPECT_EQ(argErr, 1u);  // rgvarg index of the first (source order) argument
}

TEST_F(DispatchTest, ObjectAndVariantArguments) {
    com::Ptr<IFakeBase> object(new com::testing::CountingObject());
    // Passed as a bare IUnknown, so the call has to obtain IFakeBase from it before BaseOf can
    // run.
    Args withObject{com::Variant(static_cast<IUnknown*>(object.get()))};
    ASSERT_EQ(invoke(8, DISPATCH_METHOD, &withObject), S_OK);
    EXPECT_EQ(result.get().lVal, 1);
    Args withNumber{com::Variant(int32_t(3))};
    // A number cannot be turned into an interface pointer, and the only argument sits at index 0.
    EXPECT_EQ(invoke(8, DISPATCH_METHOD, &withNumber), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argErr, 0u);

    Args echo{com::Variant("same")};
    ASSERT_EQ(invoke(9, DISPATCH_METHOD, &echo), S_OK);
    EXPECT_EQ(com::bstrView(result.get().bstrVal), u"same");
}

TEST_F(DispatchTest, BadCallsGiveTheDispatchErrors) {
    Args none{};
    Args one{com::Variant(int32_t(1))};
    // The right number of arguments for Subtract, but "x1" does not convert to an int32, so only
    // the type can be at fault.
    Args two{com::Variant(int32_t(1)), com::Variant("x1")};
    DISPID named = 3;
    // Again two arguments, so the count is right and the refusal comes from naming one of them
    // with something other than DISPID_PROPERTYPUT.
    Args namedArg{com::Variant(int32_t(1)), com::Variant(int32_t(2))};
    namedArg.params.rgdispidNamedArgs = &named;
    namedArg.params.cNamedArgs = 1;
    // The type mismatch has to stay the last case, since argErr is checked after the loop and
    // invoke resets it on each call.
    struct Case {
        DISPID id;
        uint16_t flags;
        DISPPARAMS* params;
        HRESULT expected;
    } cases[] = {
        {77, DISPATCH_METHOD, &none, DISP_E_MEMBERNOTFOUND},
        {2, DISPATCH_METHOD, &none, DISP_E_MEMBERNOTFOUND},      // a property, not a method
        {1, DISPATCH_PROPERTYPUT, &two, DISP_E_MEMBERNOTFOUND},  // no put of that member
        {1, DISPATCH_METHOD, &one, DISP_E_BADPARAMCOUNT},
        {1, DISPATCH_METHOD, &namedArg, DISP_E_NONAMEDARGS},
        {1, DISPATCH_METHOD, nullptr, E_INVALIDARG},
        {1, DISPATCH_METHOD, &two, DISP_E_TYPEMISMATCH},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(invoke(c.id, c.flags, c.params), c.expected) << "DISPID " << c.id;
        EXPECT_EQ(result.vt(), VT_EMPTY);
    }
    EXPECT_EQ(argErr, 0u);  // "x1", the last argument, sits at rgvarg[0]
    EXPECT_EQ(calc->Invoke(1, iidOf<ICalc>(), 0, DISPATCH_METHOD, &two, nullptr, nullptr, nullptr),
              DISP_E_UNKNOWNINTERFACE);
}

TEST_F(DispatchTest, AFailingMemberReportsThroughErrorInfoOrExcepInfo) {
    Args text{com::Variant("it broke")};
    // Without an EXCEPINFO the member's own HRESULT comes back, and the details wait in the
    // thread's error info until GetErrorInfo takes them.
    EXPECT_EQ(invoke(5, DISPATCH_METHOD, &text), E_FAIL);
    com::Ptr<IErrorInfo> info;
    ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
    EXPECT_EQ(com::readErrorInfo(info).description.ansi(), "it broke");

    EXCEPINFO excep;
    // With an EXCEPINFO the return value changes to DISP_E_EXCEPTION and the original code moves
    // to scode.
    EXPECT_EQ(invoke(5, DISPATCH_METHOD, &text, &excep), DISP_E_EXCEPTION);
    EXPECT_EQ(excep.scode, E_FAIL);
    EXPECT_EQ(com::bstrView(excep.bstrDescription), u"it broke");
    EXPECT_EQ(com::bstrView(excep.bstrSource), u"Calc.1");
    // The strings in a filled EXCEPINFO belong to the caller. The help file is freed unchecked, as
    // SysFreeString accepts null.
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrHelpFile);
    EXPECT_EQ(GetErrorInfo(0, info.put()), S_FALSE);  // moved into the EXCEPINFO
}

TEST_F(DispatchTest, NewEnumGivesASnapshotEnumerator) {
    Args none{};
    ASSERT_EQ(invoke(DISPID_NEWENUM, DISPATCH_PROPERTYGET, &none), S_OK);
    ASSERT_EQ(result.vt(), VT_UNKNOWN);
    com::Ptr<IEnumVARIANT> items;
    // The result is only known as an IUnknown, so the enumerator interface has to be queried, as a
    // for-each loop in a script host would do.
    ASSERT_EQ(result.get().punkVal->QueryInterface(iidOf<IEnumVARIANT>(), items.putVoid()), S_OK);

    VARIANT got[4];
    uint32_t fetched = 0;
    ASSERT_EQ(items->Next(2, got, &fetched), S_OK);
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(got[0].lVal, 1);
    EXPECT_EQ(com::bstrView(got[1].bstrVal), u"two");
    // Next overwrites the array later without freeing what it holds, so the string in got[1] must
    // be cleared first. The doubles read afterwards own nothing and need no clearing.
    VariantClear(&got[0]);
    VariantClear(&got[1]);
    // Cloned after two of the three items, so both enumerators stand before the 3.0. Reading it
    // from items must not move the clone.
    com::Ptr<IEnumVARIANT> clone;
    ASSERT_EQ(items->Clone(clone.put()), S_OK);
    EXPECT_EQ(items->Next(4, got, &fetched), S_FALSE);  // only one left
    EXPECT_EQ(fetched, 1u);
    EXPECT_EQ(got[0].dblVal, 3.0);
    EXPECT_EQ(clone->Next(1, got, nullptr), S_OK);  // the clone kept its own position
    EXPECT_EQ(got[0].dblVal, 3.0);
    // The fetched count may be left out only when a single item is asked for; with two, the caller
    // could not tell how many came.
    EXPECT_EQ(clone->Next(2, got, nullptr), E_POINTER);
    // Back to the start, the first Skip(2) leaves one item, so the second cannot skip two and says
    // so with S_FALSE.
    EXPECT_EQ(items->Reset(), S_OK);
    EXPECT_EQ(items->Skip(2), S_OK);
    EXPECT_EQ(items->Skip(2), S_FALSE);
}

TEST(EnumVariantOwner, TheOwnerLivesAsLongAsTheEnumeratorAndItsClones) {
    com::testing::CallCounts counts;
    auto* owner = new com::testing::CountingObject(&counts);
    // makeEnumVariant takes over the reference that owner was created with, which is why the count
    // stays at 1 and the test never releases owner.
    com::Ptr<IEnumVARIANT> items = com::makeEnumVariant({com::Variant(int32_t(1))}, owner);
    ASSERT_TRUE(items);
    EXPECT_EQ(counts.refs, 1);  // only the enumerator holds it
    com::Ptr<IEnumVARIANT> clone;
    ASSERT_EQ(items->Clone(clone.put()), S_OK);
    EXPECT_EQ(counts.refs, 2);
    // The clone holds a reference of its own, so the count goes from 2 to 1 here and the owner
    // goes only with the clone.
    items.reset();
    EXPECT_FALSE(counts.destroyed);
    clone.reset();
    EXPECT_TRUE(counts.destroyed);
}

// One IDispatch over two interfaces, the DISPID carrying the interface in its upper bits.
class Combined : public CalcBase<Combined, IGroup> {
  public:
    using dispatchMap =
        com::CombinedDispatchOf<com::Marked<0x10000, ICalc>, com::Marked<0x20000, IGroup>>;
    HRESULT get_Group(int32_t* group) override {
        *group = group_;
        return S_OK;
    }
    HRESULT put_Group(int32_t group) override {
        group_ = group;
        return S_OK;
    }

  protected:
    ~Combined() = default;

  private:
    // Starts at a value the test does not use, so the 7 read back must have come through
    // put_Group.
    int32_t group_ = -1;
};

TEST(CombinedDispatch, MarksDispidsWithTheInterface) {
    com::Ptr<IGroup> group = com::make<Combined>();
    // Starts from the IGroup pointer, yet the IDispatch obtained here also answers for the members
    // of ICalc.
    com::Ptr<IDispatch> dispatch = group.as<IDispatch>();
    LPOLESTR name = const_cast<LPOLESTR>(u"group");
    DISPID id = 0;
    ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
    // Group is DISPID 1 in its own table; with the mark 0x20000 it becomes 0x20001. Subtract, also
    // 1, becomes 0x10001 below.
    EXPECT_EQ(id, 0x20001);
    name = const_cast<LPOLESTR>(u"Subtract");
    ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
    EXPECT_EQ(id, 0x10001);
    name = const_cast<LPOLESTR>(u"Nothing");
    EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), DISP_E_UNKNOWNNAME);

    Args put{com::Variant(int32_t(7))};
    ASSERT_EQ(dispatch->Invoke(0x20001, IID_NULL, 0, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr,
                               nullptr),
              S_OK);
    com::Variant result;
    Args none{};
    ASSERT_EQ(dispatch->Invoke(0x20001, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, result.ptr(),
                               nullptr, nullptr),
              S_OK);
    EXPECT_EQ(result.get().lVal, 7);
    Args two{com::Variant(int32_t(9)), com::Variant(int32_t(4))};
    ASSERT_EQ(dispatch->Invoke(0x10001, IID_NULL, 0, DISPATCH_METHOD, &two, result.ptr(), nullptr,
                               nullptr),
              S_OK);
    EXPECT_EQ(result.get().lVal, 5);
    // The lower part 1 exists in both tables, but the mark 0x40000 belongs to neither interface,
    // so there is nothing to call.
    EXPECT_EQ(dispatch->Invoke(0x40001, IID_NULL, 0, DISPATCH_METHOD, &two, result.ptr(), nullptr,
                               nullptr),
              DISP_E_MEMBERNOTFOUND);
    // A DISPID without a mark is refused too, rather than falling back to the first interface.
    EXPECT_EQ(
        dispatch->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &two, result.ptr(), nullptr, nullptr),
        DISP_E_MEMBERNOTFOUND);
}

}  // namespace
