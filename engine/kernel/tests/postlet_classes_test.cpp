// The classes of the message-services library as a client finds them: by both ProgIDs, a new
// object per creation, the default interface and the error information it supports.
#include "com/error_info.h"
#include "postlet_fixtures.h"

namespace kernel {
namespace {

class PostletClassesTest : public test::PostletTest {};

TEST_F(PostletClassesTest, EveryCoclassIsCreatedByBothProgIds) {
    // alsoAnswers names one further interface that the object must return from QueryInterface. It
    // is the next one up, so the diagnostic message lists IQzRequestMsg and not IQzMsg.
    struct Row {
        const char* progId;
        CLSID clsid;
        IID defaultIid;
        IID alsoAnswers;  // IID_NULL: nothing more than IDispatch
    } rows[] = {
        {"Halvard.MsgParam", CLSID_msgParam, iidOf<IQzMsgParam>(), IID_NULL},
        {"Halvard.MsgParams", CLSID_MsgParams, iidOf<IQzMsgParams>(), IID_NULL},
        {"Halvard.Msg", CLSID_Msg, iidOf<IQzMsg>(), IID_NULL},
        {"Halvard.RequestMsg", CLSID_requestMsg, iidOf<IQzRequestMsg>(), iidOf<IQzMsg>()},
        {"Halvard.DiagnosticMsg", CLSID_DiagnosticMsg, iidOf<IQzDiagnosticMsg>(),
         iidOf<IQzRequestMsg>()},
        {"Halvard.ProgressMsg", CLSID_progressMsg, iidOf<IQzProgressMsg>(), iidOf<IQzMsg>()},
        {"Halvard.PerformanceMsg", CLSID_performanceMsg, iidOf<IQzPerformanceMsg>(),
         iidOf<IQzMsg>()},
        {"Halvard.MsgFilter", CLSID_filter, iidOf<IQzFilter>(), IID_NULL},
        {"Halvard.MsgFilters", CLSID_filters, iidOf<IQzFilters>(), IID_NULL},
        {"Halvard.RequestFilter", CLSID_RequestFilter, iidOf<IQzFilter>(), IID_NULL},
        {"Halvard.DiagnosticFilter", CLSID_DiagnosticFilter, iidOf<IQzFilter>(), IID_NULL},
        {"Halvard.ProgressFilter", CLSID_ProgressFilter, iidOf<IQzFilter>(), IID_NULL},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.progId);
        // Both spellings must lead to the same class, for example "Halvard.Msg" and
        // "Halvard.Msg.1".
        for (const std::string& progId :
             {std::string(row.progId), std::string(row.progId) + ".1"}) {
            CLSID clsid{};
            EXPECT_EQ(com::clsidFromProgId(progId, clsid), S_OK);
            EXPECT_EQ(clsid, row.clsid);
        }
        std::string versioned;
        // The way back from the CLSID is not symmetrical: it gives the versioned name, whichever
        // of the two a client started from.
        EXPECT_EQ(com::progIdFromClsid(row.clsid, versioned), S_OK);
        EXPECT_EQ(versioned, std::string(row.progId) + ".1");

        // Both objects are held at the same time, since the address of a released one could be
        // reused. Asking for IUnknown makes the pointers comparable as identities.
        com::Ptr<IUnknown> first = create<IUnknown>(row.progId);
        com::Ptr<IUnknown> second = create<IUnknown>(row.progId);
        ASSERT_TRUE(first && second);
        EXPECT_NE(first.get(), second.get());
        for (const IID& iid : {row.defaultIid, iidOf<IDispatch>(), row.alsoAnswers}) {
            // IID_NULL marks an empty cell of the table and is not an interface to ask for.
            if (iid == IID_NULL) continue;
            com::Ptr<IUnknown> answer;
            EXPECT_EQ(first->QueryInterface(iid, answer.putVoid()), S_OK);
        }
        com::Ptr<ISupportErrorInfo> support = first.as<ISupportErrorInfo>();
        ASSERT_TRUE(support);
        // S_FALSE is a success code too, so the results are compared exactly and not with a test
        // for success.
        EXPECT_EQ(support->InterfaceSupportsErrorInfo(row.defaultIid), S_OK);
        EXPECT_EQ(support->InterfaceSupportsErrorInfo(iidOf<IDispatch>()), S_FALSE);
        if (row.alsoAnswers != IID_NULL) {
            // Answering an interface does not mean reporting errors for it. A diagnostic message
            // returns IQzRequestMsg but vouches only for IQzDiagnosticMsg, which agrees with
            // failures carrying the IID of the class's own interface.
            EXPECT_EQ(support->InterfaceSupportsErrorInfo(row.alsoAnswers), S_FALSE);
        }
    }
}

// A typed message never hands out its inner object: every interface leads back to one identity,
// and a kind answers no interface of a kind derived from it.
TEST_F(PostletClassesTest, TypedMessagesAnswerOnlyTheirOwnInterfaces) {
    com::Ptr<IQzDiagnosticMsg> diagnostic = create<IQzDiagnosticMsg>("Halvard.DiagnosticMsg");
    // COM requires every interface of an object to return the same IUnknown pointer, so comparing
    // these pointers decides identity. An interface handed out from an inner object would lead to
    // that object's own IUnknown.
    com::Ptr<IUnknown> identity = diagnostic.as<IUnknown>();
    EXPECT_EQ(diagnostic.as<IQzMsg>().as<IUnknown>().get(), identity.get());
    EXPECT_EQ(diagnostic.as<IQzRequestMsg>().as<IUnknown>().get(), identity.get());

    com::Ptr<IQzRequestMsg> request = create<IQzRequestMsg>("Halvard.RequestMsg");
    EXPECT_FALSE(request.as<IQzDiagnosticMsg>());
    // Progress and request messages both extend the plain message but are not related to each
    // other, so sharing IQzMsg must not open the way from one to the other.
    EXPECT_FALSE(create<IQzMsg>("Halvard.ProgressMsg").as<IQzRequestMsg>());
    EXPECT_FALSE(create<IQzMsg>("Halvard.Msg").as<IQzRequestMsg>());
}

// The dispatch tables give the members the DISPIDs clients bind to.
TEST_F(PostletClassesTest, MembersHaveTheirDispids) {
    // The plain message uses 1 to 8 and the typed kinds go on from 9, so 9 is requestType on a
    // request but ElementsProcessed on a progress message. An ID means something only together
    // with its class. ID 0 is the default member, which is Value on a parameter and Item on the
    // collections.
    struct Row {
        const char* progId;
        const char16_t* name;
        DISPID id;
    } rows[] = {
        {"Halvard.MsgParam", u"Name", 1},
        {"Halvard.MsgParam", u"Value", 0},
        {"Halvard.MsgParams", u"Count", 1},
        {"Halvard.MsgParams", u"_NewEnum", DISPID_NEWENUM},
        {"Halvard.MsgParams", u"Item", 0},
        {"Halvard.MsgParams", u"Add", 2},
        {"Halvard.MsgParams", u"ParameterByName", 3},
        {"Halvard.MsgParams", u"AddParameter", 4},
        {"Halvard.MsgParams", u"RemoveAll", 5},
        {"Halvard.Msg", u"Identifier", 1},
        {"Halvard.Msg", u"Group", 2},
        {"Halvard.Msg", u"Originator", 3},
        {"Halvard.Msg", u"Synchronous", 4},
        {"Halvard.Msg", u"MessageType", 5},
        {"Halvard.Msg", u"Parameters", 6},
        {"Halvard.Msg", u"ProgrammerText", 7},
        {"Halvard.Msg", u"Response", 8},
        {"Halvard.RequestMsg", u"Response", 8},
        {"Halvard.RequestMsg", u"requestType", 9},
        {"Halvard.DiagnosticMsg", u"requestType", 9},
        {"Halvard.DiagnosticMsg", u"LineNumber", 10},
        {"Halvard.DiagnosticMsg", u"FileName", 11},
        {"Halvard.DiagnosticMsg", u"FunctionSignature", 12},
        {"Halvard.DiagnosticMsg", u"Time", 13},
        {"Halvard.DiagnosticMsg", u"severity", 14},
        {"Halvard.ProgressMsg", u"ElementsProcessed", 9},
        {"Halvard.ProgressMsg", u"TotalNumberOfElements", 10},
        {"Halvard.ProgressMsg", u"progressType", 11},
        {"Halvard.ProgressMsg", u"PercentComplete", 12},
        {"Halvard.PerformanceMsg", u"ElementsProcessed", 9},
        {"Halvard.PerformanceMsg", u"ElapsedSeconds", 10},
        {"Halvard.MsgFilter", u"Template", 1},
        {"Halvard.MsgFilter", u"ShouldSend", 2},
        {"Halvard.ProgressFilter", u"ShouldSend", 2},
        {"Halvard.MsgFilters", u"Item", 0},
        {"Halvard.MsgFilters", u"Count", 1},
        {"Halvard.MsgFilters", u"Add", 2},
        {"Halvard.MsgFilters", u"Clear", 3},
        {"Halvard.MsgFilters", u"_NewEnum", DISPID_NEWENUM},
    };
    for (const Row& row : rows) {
        com::Ptr<IDispatch> dispatch = create<IDispatch>(row.progId);
        ASSERT_TRUE(dispatch);
        // GetIDsOfNames takes an array of non-const strings although it only reads them, hence the
        // cast and the address of a single pointer.
        LPOLESTR name = const_cast<LPOLESTR>(row.name);
        // No row expects 12345, so an ID that was never written shows up.
        DISPID id = 12345;
        EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id), S_OK)
            << row.progId;
        EXPECT_EQ(id, row.id) << row.progId << " " << com::Bstr(row.name).ansi();
    }
}

// Late-bound callers reach the typed members: a property, a method whose float is a by-ref
// argument, and a collection look-up whose parameter comes back by reference.
TEST_F(PostletClassesTest, LateBoundCallsReachTheMembers) {
    // Arguments are given in the order of the declaration, and the lambda turns them round because
    // DISPPARAMS wants the last one first. For {name, out} the array becomes {out, name}.
    auto invoke = [](IDispatch* d, DISPID id, uint16_t flags, std::vector<com::Variant> args,
                     com::Variant& result) {
        // These are plain copies of the structures and own nothing. Their strings and pointers
        // belong to args, which lives until the lambda returns.
        std::vector<VARIANT> reversed;
        for (auto it = args.rbegin(); it != args.rend(); ++it) reversed.push_back(it->get());
        DISPPARAMS params{reversed.data(), nullptr, uint32_t(reversed.size()), 0};
        // A property put has to pass its value as an argument named DISPID_PROPERTYPUT. The
        // variable stands outside the if because params points to it until Invoke has returned.
        DISPID named = DISPID_PROPERTYPUT;
        if (flags == DISPATCH_PROPERTYPUT) {
            params.rgdispidNamedArgs = &named;
            params.cNamedArgs = 1;
        }
        return d->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result.out(), nullptr,
                         nullptr);
    };
    com::Ptr<IDispatch> progress = create<IDispatch>("Halvard.ProgressMsg");
    com::Variant result;
    // The type goes first, as putting a milestone type after the counts would reset them. Total 8
    // and processed 2 then give 100 * 2 / 8 = 25.
    ASSERT_EQ(invoke(progress, 11, DISPATCH_PROPERTYPUT, {com::Variant(int32_t(4))}, result), S_OK);
    ASSERT_EQ(invoke(progress, 10, DISPATCH_PROPERTYPUT, {com::Variant(int32_t(8))}, result), S_OK);
    ASSERT_EQ(invoke(progress, 9, DISPATCH_PROPERTYPUT, {com::Variant(int32_t(2))}, result), S_OK);
    float percent = -1;
    // The variant carries the address of percent, so the callee writes straight into the local
    // variable and the result variant is not looked at for this call.
    VARIANT byRef;
    byRef.vt = VT_BYREF | VT_R4;
    byRef.pfltVal = &percent;
    ASSERT_EQ(invoke(progress, 12, DISPATCH_METHOD, {com::Variant(byRef)}, result), S_OK);
    EXPECT_EQ(percent, 25.0F);
    ASSERT_EQ(invoke(progress, 11, DISPATCH_PROPERTYGET, {}, result), S_OK);
    // An enumeration property reaches late-bound callers as a plain 32-bit integer.
    EXPECT_EQ(result.vt(), VT_I4);
    EXPECT_EQ(result.get().lVal, 4);

    com::Ptr<IQzMsgParams> params = create<IQzMsgParams>("Halvard.MsgParams");
    ASSERT_EQ(params->AddParameter(com::Bstr(u"Speed"), com::Variant(int32_t(7)).get()), S_OK);
    // The callee fills this raw pointer through the by-reference variant. It arrives with a
    // reference that the caller must release, which is why it is adopted below instead of being
    // wrapped like a borrowed pointer.
    IDispatch* found = nullptr;
    VARIANT out;
    out.vt = VT_BYREF | VT_DISPATCH;
    out.ppdispVal = &found;
    com::Ptr<IDispatch> paramsDispatch = params.as<IDispatch>();
    ASSERT_EQ(invoke(paramsDispatch, 3, DISPATCH_METHOD,
                     {com::Variant(u"Speed"), com::Variant(out)}, result),
              S_OK);
    com::Ptr<IQzMsgParam> param = com::Ptr<IDispatch>::adopt(found).as<IQzMsgParam>();
    ASSERT_TRUE(param);
    com::Variant value;
    EXPECT_EQ(param->get_Value(value.out()), S_OK);
    EXPECT_EQ(value.get().lVal, 7);
}

}  // namespace
}  // namespace kernel
