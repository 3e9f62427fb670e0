// The message manager: one object per process, group numbers, the message and filter
// factories and the combined dispatch.
#include <functional>

#include "../postlet/group_counter.h"
#include "com/ole_date.h"
#include "msg_manager_fixtures.h"

namespace kernel {
namespace {

using test::Failure;
using test::failureOf;
using test::FakeReceiver;
using test::kNullOut;
using test::Records;

// Tests the message manager through its manager, message factory and filter factory interfaces,
// plus the IDispatch that covers all three. Messages and filters are made by the factories, read
// back through their getters, matched against each other, or posted to a fake receiver advised on
// the fixture's connection point. The manager is shared across the process, so its group counter
// carries on between tests; exact counter values are therefore checked on a separate GroupCounter.
class MsgManager : public test::MsgManagerTest {};

TEST_F(MsgManager, EveryCreationInTheProcessReachesTheSameObject) {
    com::Ptr<IQzMsgManager> second = create<IQzMsgManager>("Halvard.MsgManager.1");
    // COM identity is decided by comparing IUnknown pointers; other interface pointers of one
    // object may differ.
    EXPECT_EQ(manager_.as<IUnknown>().get(), second.as<IUnknown>().get());

    // A receiver advised through one creation gets what is posted through the other.
    com::Ptr<FakeReceiver> receiver = advised();
    // The second argument makes the message synchronous. The check after posting reads received()
    // without waitReceived, which an asynchronous message could fail by still being on its way.
    com::Ptr<IQzMsg> msg = message(5, 1);
    ASSERT_EQ(second->ProcessMessage(msg), S_OK);
    EXPECT_EQ(receiver->received(), std::vector<int32_t>{5});

    // Both draw from one counter: successive numbers, never 0 or -1.
    int32_t first = 0, next = 0;
    // Other tests in the same process may already have drawn numbers, so only the lower bound and
    // the step of one between the two calls are fixed.
    ASSERT_EQ(manager_->get_Group(&first), S_OK);
    ASSERT_EQ(second->get_Group(&next), S_OK);
    EXPECT_GE(first, 1);
    EXPECT_EQ(next, first + 1);
}

TEST(GroupCounter, CountsFromOneAndStopsBeforeMinusOne) {
    // The counter is seeded with the last number given out; an empty optional means that no number
    // is left.
    struct Case {
        uint32_t last;
        std::optional<int32_t> next;
    };
    // Counting is unsigned and the result is read as signed: 0x7FFFFFFF is followed by 0x80000000,
    // which is INT32_MIN, and 0xFFFFFFFD by 0xFFFFFFFE, which is -2. After 0xFFFFFFFE the next
    // would be -1, and after 0xFFFFFFFF the sum would wrap to 0, so both give nothing.
    for (Case c : {Case{0, 1}, Case{1, 2}, Case{0x7FFFFFFF, INT32_MIN}, Case{0xFFFFFFFD, -2},
                   Case{0xFFFFFFFE, std::nullopt}, Case{0xFFFFFFFF, std::nullopt}}) {
        postlet::GroupCounter counter(c.last);
        EXPECT_EQ(counter.next(), c.next) << c.last;
    }
    // One step before the end: the first call takes the last usable number, and the later ones
    // must not wrap round and start again.
    postlet::GroupCounter exhausted(0xFFFFFFFD);
    EXPECT_EQ(exhausted.next(), -2);
    EXPECT_EQ(exhausted.next(), std::nullopt);
    EXPECT_EQ(exhausted.next(), std::nullopt);  // and stays so
}

TEST_F(MsgManager, RefusesNullArguments) {
    Failure group = failureOf(manager_->get_Group(nullptr));
    EXPECT_EQ(group.hr, E_POINTER);
    EXPECT_EQ(group.guid, iidOf<IQzMsgManager>());
    EXPECT_EQ(group.records, (Records{kNullOut, "CMsgManager::get_Group"}));

    Failure post = failureOf(manager_->ProcessMessage(nullptr));
    EXPECT_EQ(post.hr, E_POINTER);
    EXPECT_EQ(post.records,
              (Records{"A message was not specified.", "CMsgManager::ProcessMessage"}));

    // Each factory checks its out pointer first.
    com::Bstr none;
    // The call is held back in a function so that it runs inside the loop, right where failureOf
    // collects its records.
    struct Case {
        std::function<HRESULT()> call;
        Records records;
    };
    // CreateMsgFilter reports its own text for a null out pointer, while the other factory methods
    // here share kNullOut.
    const char* filterOut = "The pointer supplied for the IQzFilter was empty.";
    for (const Case& c : {
             Case{[&] { return factory_->CreateProgressMsg(1, 2, 3, MSGPROG_MAJOR, nullptr); },
                  {kNullOut, "CMsgManager::CreateProgressMsg"}},
             Case{[&] { return factory_->CreatePerformanceMsg(1, 2, 3, 4, 5.0f, nullptr); },
                  {kNullOut, "CMsgManager::CreatePerformanceMsg"}},
             Case{[&] {
                      return factory_->CreateRequestMsg(1, 2, 3, MSGREQ_YESNO, none.get(), nullptr);
                  },
                  {kNullOut, "CMsgManager::CreateRequestMsg"}},
             Case{[&] {
                      return factory_->CreateDiagnosticMsg(1, 2, 3, MSGREQ_YESNO, none.get(),
                                                           none.get(), 0, none.get(), MSGSEV_ERROR,
                                                           nullptr);
                  },
                  {kNullOut, "CMsgManager::CreateDiagnosticMsg"}},
             Case{[&] { return filterFactory_->CreateMsgFilter(1, 2, MTYPE_ALL, 3, nullptr); },
                  {filterOut, "CMsgManager::CreateMsgFilter"}},
             Case{[&] {
                      return filterFactory_->CreateRequestMsgFilter(1, 2, 3, MSGREQ_YESNO, nullptr);
                  },
                  {kNullOut, "CMsgManager::CreateRequestMsgFilter"}},
             Case{[&] {
                      return filterFactory_->CreateDiagnosticMsgFilter(1, 2, 3, MSGREQ_YESNO,
                                                                       MSGSEV_ERROR, nullptr);
                  },
                  {kNullOut, "CMsgManager::CreateDiagnosticMsgFilter"}},
             Case{[&] {
                      return filterFactory_->CreateProgressMsgFilter(1, 2, 3, MSGPROG_MAJOR,
                                                                     nullptr);
                  },
                  {kNullOut, "CMsgManager::CreateProgressMsgFilter"}},
         }) {
        Failure f = failureOf(c.call());
        // The last record is the method name, which tells the cases apart when one fails.
        EXPECT_EQ(f.hr, E_POINTER) << c.records.back();
        EXPECT_EQ(f.records, c.records);
    }
}

TEST_F(MsgManager, PostingWithoutReceiversDoesNothing) {
    // With no receiver advised, even a synchronous post succeeds, so posters need not check
    // whether anyone is listening.
    EXPECT_EQ(manager_->ProcessMessage(message(1, 1)), S_OK);
}

// What every factory message carries, and each kind's own defaults.
TEST_F(MsgManager, FactoryMessagesCarryTheirArgumentsAndKind) {
    com::Bstr text("why"), file("f.cpp"), signature("void f()");
    com::Ptr<IQzProgressMsg> progress;
    // The numbers differ within each message and between messages, so a swapped identifier, group
    // or originator shows up in the comparison below.
    ASSERT_EQ(factory_->CreateProgressMsg(11, 12, 13, MSGPROG_INCREMENTAL, progress.put()), S_OK);
    com::Ptr<IQzPerformanceMsg> performance;
    ASSERT_EQ(factory_->CreatePerformanceMsg(21, 22, 23, 400, 2.5f, performance.put()), S_OK);
    com::Ptr<IQzRequestMsg> request;
    ASSERT_EQ(factory_->CreateRequestMsg(31, 32, 33, MSGREQ_OKCANCEL, text.get(), request.put()),
              S_OK);
    com::Ptr<IQzDiagnosticMsg> diagnostic;
    ASSERT_EQ(factory_->CreateDiagnosticMsg(41, 42, 43, MSGREQ_INFORMATION, text.get(), file.get(),
                                            77, signature.get(), MSGSEV_WARNING, diagnostic.put()),
              S_OK);

    // The message pointer is borrowed; the four smart pointers above keep the objects alive
    // through the loop.
    struct Expected {
        IQzMsg* msg;
        int32_t identifier, group, originator;
        MsgTypeEnum type;
        int32_t synchronous;
        const char* text;
    };
    // Progress and performance messages start out asynchronous and with empty text, whereas
    // request and diagnostic messages start out synchronous and carry the text they were given.
    for (const Expected& e : {Expected{progress, 11, 12, 13, MTYPE_PROGRESS, 0, ""},
                              Expected{performance, 21, 22, 23, MTYPE_PERFORMANCE, 0, ""},
                              Expected{request, 31, 32, 33, MTYPE_REQUEST, 1, "why"},
                              Expected{diagnostic, 41, 42, 43, MTYPE_DIAGNOSTIC, 1, "why"}}) {
        // Synchronous starts at -1 because 0 and 1 are both expected values; an unwritten result
        // would match neither.
        int32_t identifier = 0, group = 0, originator = 0, synchronous = -1;
        MsgTypeEnum type{};
        MsgReturnTypeEnum response{};
        com::Bstr programmerText;
        e.msg->get_Identifier(&identifier);
        e.msg->get_Group(&group);
        e.msg->get_Originator(&originator);
        e.msg->get_MessageType(&type);
        e.msg->get_Synchronous(&synchronous);
        e.msg->get_Response(&response);
        e.msg->get_ProgrammerText(programmerText.out());
        EXPECT_EQ(identifier, e.identifier);
        EXPECT_EQ(group, e.group);
        EXPECT_EQ(originator, e.originator);
        EXPECT_EQ(type, e.type);
        EXPECT_EQ(synchronous, e.synchronous) << e.identifier;
        EXPECT_EQ(response, MSGRT_UNSPECIFIED);
        EXPECT_EQ(programmerText.ansi(), e.text);
    }

    MsgProgressTypeEnum progressType{};
    progress->get_ProgressType(&progressType);
    EXPECT_EQ(progressType, MSGPROG_INCREMENTAL);
    int32_t elements = 0;
    float seconds = 0;
    performance->get_ElementsProcessed(&elements);
    performance->get_ElapsedSeconds(&seconds);
    EXPECT_EQ(elements, 400);
    EXPECT_EQ(seconds, 2.5f);
    MsgRequestTypeEnum requestType{};
    request->get_RequestType(&requestType);
    EXPECT_EQ(requestType, MSGREQ_OKCANCEL);

    MsgSeverityTypeEnum severity{};
    int32_t line = 0;
    com::Bstr fileName, functionSignature;
    DATE time = 0;
    // The variable still holds MSGREQ_OKCANCEL from the request message, so a getter that wrote
    // nothing would fail the check for MSGREQ_INFORMATION.
    diagnostic->get_RequestType(&requestType);
    diagnostic->get_Severity(&severity);
    diagnostic->get_LineNumber(&line);
    diagnostic->get_FileName(fileName.out());
    diagnostic->get_FunctionSignature(functionSignature.out());
    diagnostic->get_Time(&time);
    EXPECT_EQ(requestType, MSGREQ_INFORMATION);
    EXPECT_EQ(severity, MSGSEV_WARNING);
    EXPECT_EQ(line, 77);
    EXPECT_EQ(fileName.ansi(), "f.cpp");
    EXPECT_EQ(functionSignature.ansi(), "void f()");
    // The fixture's clock stands at local 2007-01-12 10:15:59.
    base::CalendarTime local = base::localTime();
    // The expected time goes through the same conversion to an OLE date that a caller would use.
    // The hour check below confirms that the fixture's clock is the one being read.
    DATE expected = 0;
    ASSERT_TRUE(SystemTimeToVariantTime(&local, &expected));
    EXPECT_EQ(local.hour, 10);
    EXPECT_DOUBLE_EQ(time, expected);
}

// What a factory filter lets through, as (filter, message) -> verdict.
TEST_F(MsgManager, FactoryFiltersSelectByTheirArguments) {
    com::Ptr<IQzFilter> group7, request7, diagnosticError, progressMinor;
    // A -1 leaves its field open: the messages below have identifier 1 and originator 2 and still
    // pass. The group is the fourth argument here but the third in the more specific filter calls.
    ASSERT_EQ(filterFactory_->CreateMsgFilter(-1, -1, MTYPE_ALL, 7, group7.put()), S_OK);
    ASSERT_EQ(filterFactory_->CreateRequestMsgFilter(-1, -1, 7, MSGREQ_ANYREQUEST, request7.put()),
              S_OK);
    ASSERT_EQ(filterFactory_->CreateDiagnosticMsgFilter(-1, -1, -1, MSGREQ_ANYREQUEST, MSGSEV_ERROR,
                                                        diagnosticError.put()),
              S_OK);
    ASSERT_EQ(
        filterFactory_->CreateProgressMsgFilter(-1, -1, -1, MSGPROG_MINOR, progressMinor.put()),
        S_OK);

    com::Bstr empty;
    // The three helpers fix identifier and originator, so verdicts depend only on kind, group,
    // severity or progress type.
    auto request = [&](int32_t group) {
        com::Ptr<IQzRequestMsg> msg;
        factory_->CreateRequestMsg(1, group, 2, MSGREQ_YESNO, empty.get(), msg.put());
        return com::Ptr<IQzMsg>(msg);
    };
    auto diagnostic = [&](int32_t group, MsgSeverityTypeEnum severity) {
        com::Ptr<IQzDiagnosticMsg> msg;
        factory_->CreateDiagnosticMsg(1, group, 2, MSGREQ_YESNO, empty.get(), empty.get(), 0,
                                      empty.get(), severity, msg.put());
        return com::Ptr<IQzMsg>(msg);
    };
    auto progress = [&](int32_t group, MsgProgressTypeEnum type) {
        com::Ptr<IQzProgressMsg> msg;
        factory_->CreateProgressMsg(1, group, 2, type, msg.put());
        return com::Ptr<IQzMsg>(msg);
    };
    // The filter is borrowed from the pointers above, but the message must be owned, since it is
    // created inside the case list and nothing else holds it.
    struct Case {
        IQzFilter* filter;
        com::Ptr<IQzMsg> msg;
        int32_t verdict;
        const char* what;
    };
    // The group filter ignores the kind of message, while the request filter turns down a
    // diagnostic of group 7 although that also carries a request type. Severity is matched exactly
    // rather than as a threshold: a filter for MSGSEV_ERROR refuses MSGSEV_FATAL.
    for (const Case& c : {
             Case{group7, request(7), 1, "group filter, request of 7"},
             Case{group7, diagnostic(7, MSGSEV_FATAL), 1, "group filter, diagnostic of 7"},
             Case{group7, progress(7, MSGPROG_MAJOR), 1, "group filter, progress of 7"},
             Case{group7, request(8), 0, "group filter, request of 8"},
             Case{request7, request(7), 1, "request filter, request of 7"},
             Case{request7, diagnostic(7, MSGSEV_FATAL), 0, "request filter, diagnostic of 7"},
             Case{request7, request(8), 0, "request filter, request of 8"},
             Case{diagnosticError, diagnostic(3, MSGSEV_ERROR), 1, "diagnostic filter, error"},
             Case{diagnosticError, diagnostic(3, MSGSEV_FATAL), 0, "diagnostic filter, fatal"},
             Case{diagnosticError, request(3), 0, "diagnostic filter, request"},
             Case{progressMinor, progress(3, MSGPROG_MINOR), 1, "progress filter, minor"},
             Case{progressMinor, progress(3, MSGPROG_MAJOR), 0, "progress filter, major"},
         }) {
        EXPECT_EQ(verdict(c.filter, c.msg), c.verdict) << c.what;
    }
}

TEST_F(MsgManager, OneDispatchServesTheThreeInterfacesByUpperBits) {
    com::Ptr<IDispatch> dispatch = manager_.as<IDispatch>();
    struct Name {
        const char16_t* name;
        DISPID id;
    };
    // The upper 16 bits select the interface and the lower 16 the member: 0x20004 is member 4 of
    // interface 2, the message factory. Interface 1 is the manager and 3 the filter factory.
    for (Name n : {Name{u"ProcessMessage", 0x10001}, Name{u"Group", 0x10002},
                   Name{u"CreateProgressMsg", 0x20001}, Name{u"CreateDiagnosticMsg", 0x20004},
                   Name{u"CreateMsgFilter", 0x30001}, Name{u"CreateProgressMsgFilter", 0x30004}}) {
        // GetIDsOfNames takes non-const strings, hence the cast.
        LPOLESTR name = const_cast<LPOLESTR>(n.name);
        DISPID id = 0;
        EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
        EXPECT_EQ(id, n.id);
    }
    LPOLESTR unknown = const_cast<LPOLESTR>(u"Nothing");
    DISPID id = 0;
    Failure f = failureOf(dispatch->GetIDsOfNames(IID_NULL, &unknown, 1, 0, &id));
    EXPECT_EQ(f.hr, DISP_E_UNKNOWNNAME);
    EXPECT_EQ(f.records, (Records{"Requested ID does not exist.", "CMsgManager::GetIDsOfNames"}));

    // Arguments in reverse order: Identifier, Group, Originator, progressType.
    com::Variant held[] = {com::Variant(int32_t(MSGPROG_MINOR)), com::Variant(int32_t(3)),
                           com::Variant(int32_t(2)), com::Variant(int32_t(1))};
    // These are plain copies of the VARIANT structures; the wrappers in held remain the owners and
    // must outlive the calls.
    VARIANT args[] = {*held[0].ptr(), *held[1].ptr(), *held[2].ptr(), *held[3].ptr()};
    DISPPARAMS params{};
    params.rgvarg = args;
    // The out pointer of CreateProgressMsg is not counted among the arguments; the new message
    // comes back through result.
    params.cArgs = 4;
    com::Variant result;
    ASSERT_EQ(dispatch->Invoke(0x20001, IID_NULL, 0, DISPATCH_METHOD, &params, result.ptr(),
                               nullptr, nullptr),
              S_OK);
    ASSERT_EQ(result.vt(), VT_DISPATCH);
    com::Ptr<IQzProgressMsg> made = com::Ptr<IDispatch>(result.get().pdispVal).as<IQzProgressMsg>();
    ASSERT_TRUE(made);
    int32_t group = 0;
    made->get_Group(&group);
    // This proves the argument order: read front to back, the array would have given group 3
    // instead of 2.
    EXPECT_EQ(group, 2);

    // Upper bits of 4 name none of the three interfaces, so the call is refused even though member
    // 1 exists in the others.
    EXPECT_EQ(dispatch->Invoke(0x40001, IID_NULL, 0, DISPATCH_METHOD, &params, result.ptr(),
                               nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
}

}  // namespace
}  // namespace kernel
