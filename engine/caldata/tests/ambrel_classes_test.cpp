// The classes as other components and late-bound clients meet them: created by ProgID from
// the registry store, called by name, aggregated, and telling which interfaces set error
// information.
#include <string>
#include <vector>

#include "caldata_fixtures.h"
#include "com/bstr.h"
#include "com/enum_variant.h"
#include "device/configuration.h"

namespace caldata::test {
namespace {

// The helpers split a late-bound call into its two steps: idOf turns a name into a dispatch
// identifier, and call invokes that identifier.
class CaldataClasses : public CaldataTest {
  protected:
    static DISPID idOf(IDispatch* object, const char16_t* name) {
        // GetIDsOfNames takes non-const strings, so the casts only satisfy its signature.
        LPOLESTR names[] = {const_cast<LPOLESTR>(reinterpret_cast<const OLECHAR*>(name))};
        DISPID id = 0;
        // This expectation doesn't stop the test, and the identifier is returned even after a
        // failure. A name that should be unknown therefore needs a direct GetIDsOfNames call, as
        // for Configuration below.
        EXPECT_EQ(object->GetIDsOfNames(IID_NULL, names, 1, 0x0409, &id), S_OK)
            << com::Bstr(name).ansi();
        return id;
    }
    // Invoke with the arguments in source order; the result in `result`.
    static HRESULT call(IDispatch* object, DISPID id, uint16_t flags,
                        std::vector<com::Variant> args, com::Variant& result) {
        std::vector<VARIANT> reversed;
        // DISPPARAMS wants the last argument first. These are shallow copies: args still owns any
        // strings or objects, outlives the Invoke, and must remain the only one to release them.
        for (auto it = args.rbegin(); it != args.rend(); ++it) reversed.push_back(it->get());
        // No named arguments are passed, so this helper suits methods and property reads; a
        // property put would also need DISPID_PROPERTYPUT as a named argument.
        DISPPARAMS params{reversed.data(), nullptr, uint32_t(reversed.size()), 0};
        return object->Invoke(id, IID_NULL, 0x0409, flags, &params, result.out(), nullptr, nullptr);
    }
};

TEST_F(CaldataClasses, EachClassIsCreatedByBothProgIds) {
    for (const char* progId :
         {"Halvard.QzCollection", "Halvard.QzCollection.1", "Halvard.QzSetItem",
          "Halvard.QzSetItem.1", "Halvard.QzSetRequest", "Halvard.QzSetRequest.1"}) {
        com::Ptr<IDispatch> object;
        EXPECT_EQ(com::createInstance(progId, object), S_OK) << progId;
    }
    com::Ptr<IUnknown> a, b;
    ASSERT_EQ(com::createInstance("Halvard.QzCollection", a), S_OK);
    ASSERT_EQ(com::createInstance("Halvard.QzCollection", b), S_OK);
    // Each creation gives a new object, not one shared instance.
    EXPECT_FALSE(com::sameObject(a, b));
}

TEST_F(CaldataClasses, TheCollectionIsCalledByNameAndByItsStandardIdentifiers) {
    com::Ptr<IDispatch> c = create<IDispatch>("Halvard.QzCollection");
    com::Variant result;
    const DISPID add = idOf(c, u"Add");
    // The high word marks the interface and the low word the member within it: Add, Count and Item
    // share mark 1, while Group has 2 and Lock 3.
    EXPECT_EQ(add, 0x10002);
    for (int32_t v : {10, 20, 30})
        ASSERT_EQ(call(c, add, DISPATCH_METHOD, {com::Variant(v)}, result), S_OK);
    EXPECT_EQ(idOf(c, u"Count"), 0x10001);
    // Lower-case "count" must find the same member, as names are matched without regard to case.
    ASSERT_EQ(call(c, idOf(c, u"count"), DISPATCH_PROPERTYGET, {}, result), S_OK);
    EXPECT_EQ(result.get().lVal, 3);
    EXPECT_EQ(idOf(c, u"Item"), 0x10000);
    ASSERT_EQ(call(c, idOf(c, u"Item"), DISPATCH_PROPERTYGET, {com::Variant(int32_t(1))}, result),
              S_OK);
    // Indexes start at zero, so index 1 of 10, 20, 30 gives 20.
    EXPECT_EQ(result.get().lVal, 20);
    EXPECT_EQ(idOf(c, u"Group"), 0x20001);
    EXPECT_EQ(idOf(c, u"Lock"), 0x3000B);

    // As For Each and default-member callers ask, without an interface mark.
    ASSERT_EQ(call(c, DISPID_VALUE, DISPATCH_PROPERTYGET | DISPATCH_METHOD,
                   {com::Variant(int32_t(2))}, result),
              S_OK);
    EXPECT_EQ(result.get().lVal, 30);
    EXPECT_EQ(idOf(c, u"_NewEnum"), DISPID_NEWENUM);
    ASSERT_EQ(call(c, DISPID_NEWENUM, DISPATCH_PROPERTYGET, {}, result), S_OK);
    ASSERT_EQ(result.vt(), VT_UNKNOWN);
    // The enumerator comes back as a plain IUnknown, so the caller has to query it for
    // IEnumVARIANT.
    com::Ptr<IEnumVARIANT> items = com::Ptr<IUnknown>(result.get().punkVal).as<IEnumVARIANT>();
    ASSERT_TRUE(items);
    VARIANT first;
    // The fetched count may be null only because a single element is requested.
    ASSERT_EQ(items->Next(1, &first, nullptr), S_OK);
    EXPECT_EQ(first.lVal, 10);

    // A failure by name carries its error information.
    EXPECT_EQ(call(c, DISPID_VALUE, DISPATCH_PROPERTYGET, {com::Variant(int32_t(3))}, result),
              E_INVALIDARG);
    // Index 3 is one past the last of three items. The front record is the text of the original
    // raise; later records would be hops.
    EXPECT_EQ(takeThreadError(E_INVALIDARG).chain.front(), "index out of range");
    // Mark 5 belongs to none of the collection's interfaces, so the identifier is refused and not
    // taken as some default member.
    EXPECT_EQ(call(c, 0x50001, DISPATCH_PROPERTYGET, {}, result), DISP_E_MEMBERNOTFOUND);
}

TEST_F(CaldataClasses, TheSetObjectsServeTheirInterfacesByNameButNotTheConfiguration) {
    com::Ptr<IQzSetRequest> set = create<IQzSetRequest>("Halvard.QzSetRequest");
    com::Ptr<IDispatch> byName = set.as<IDispatch>();
    EXPECT_TRUE(com::sameObject(byName, set));
    EXPECT_EQ(idOf(byName, u"ReqType"), 0x10004);
    EXPECT_EQ(idOf(byName, u"SetProcessingMode"), 0x20002);
    // Marks are numbered per class: Group is 0x30001 here but 0x20001 on the collection and the
    // set item. An identifier resolved on one class can't be reused on another.
    EXPECT_EQ(idOf(byName, u"Group"), 0x30001);
    EXPECT_EQ(idOf(byName, u"ProcessRequests"), 0x40002);
    LPOLESTR configuration[] = {const_cast<LPOLESTR>(u"Configuration")};
    DISPID id = 0;
    EXPECT_EQ(byName->GetIDsOfNames(IID_NULL, configuration, 1, 0x0409, &id), DISP_E_UNKNOWNNAME);

    com::Variant result;
    ASSERT_EQ(call(byName, 0x10004, DISPATCH_PROPERTYGET, {}, result), S_OK);
    EXPECT_EQ(result.get().lVal, BRASTLE_SET);
    ASSERT_EQ(call(byName, 0x40001, DISPATCH_PROPERTYGET, {}, result), S_OK);
    // The type is checked first because boolVal is one member of a union and means something only
    // for VT_BOOL.
    EXPECT_EQ(result.vt(), VT_BOOL);
    EXPECT_EQ(result.get().boolVal, VARIANT_FALSE);

    com::Ptr<IDispatch> item = create<IDispatch>("Halvard.QzSetItem");
    EXPECT_EQ(idOf(item, u"ResultText"), 0x10004);
    EXPECT_EQ(idOf(item, u"Group"), 0x20001);
    EXPECT_EQ(idOf(item, u"MappingType"), 0x30004);
    // The same number, 0x10004, was ReqType on the request and is ResultText on the item.
    ASSERT_EQ(call(item, 0x10004, DISPATCH_PROPERTYGET, {}, result), S_OK);
    EXPECT_EQ(com::bstrView(result.get().bstrVal), u"Unprocessed");
}

TEST_F(CaldataClasses, OnlyTheCollectionCanBeAggregated) {
    com::Ptr<IQzCollection> outer = newCollection();  // any object will do as the outer one
    // COM lets an aggregated object be created only through IUnknown, hence this pointer type.
    // Declaring inner after outer also releases it first, while the outer object it relies on
    // still exists.
    com::Ptr<IUnknown> inner;
    EXPECT_EQ(com::createInstance("Halvard.QzCollection", inner, outer.as<IUnknown>()), S_OK);
    EXPECT_TRUE(inner);
    for (const char* progId : {"Halvard.QzSetItem", "Halvard.QzSetRequest"}) {
        com::Ptr<IUnknown> refused;
        EXPECT_EQ(com::createInstance(progId, refused, outer.as<IUnknown>()), CLASS_E_NOAGGREGATION)
            << progId;
    }
}

TEST_F(CaldataClasses, ErrorInformationIsSetForTheOwnInterfacesButNotTheConfiguration) {
    struct Case {
        const char* progId;
        IID iid;
        HRESULT answer;
    };
    // The last row asks the request about an interface of another class, which gets the same
    // S_FALSE as its own IQzConfiguration.
    const Case cases[] = {
        {"Halvard.QzCollection", iidOf<IQzCollection>(), S_OK},
        {"Halvard.QzCollection", iidOf<IQzManageCollection>(), S_OK},
        {"Halvard.QzCollection", iidOf<IQzAssignMsgGroup>(), S_OK},
        {"Halvard.QzSetItem", iidOf<IQzSetItem>(), S_OK},
        {"Halvard.QzSetItem", iidOf<IQzManageSetItem>(), S_OK},
        {"Halvard.QzSetRequest", iidOf<IQzRequest>(), S_OK},
        {"Halvard.QzSetRequest", iidOf<IQzSetRequest>(), S_OK},
        {"Halvard.QzSetRequest", iidOf<IQzManageSetRequest>(), S_OK},
        {"Halvard.QzSetRequest", iidOf<IQzConfiguration>(), S_FALSE},
        {"Halvard.QzSetRequest", iidOf<IQzCollection>(), S_FALSE},
    };
    for (const Case& t : cases) {
        com::Ptr<ISupportErrorInfo> support = create<ISupportErrorInfo>(t.progId);
        // S_FALSE is a success code, so the answer is compared exactly; a SUCCEEDED test would
        // accept every row.
        EXPECT_EQ(support->InterfaceSupportsErrorInfo(t.iid), t.answer) << t.progId;
    }
}

}  // namespace
}  // namespace caldata::test
