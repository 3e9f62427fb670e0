// Messages: what each kind reports at creation, what its properties keep, the percentage of a
// progress message, and the chain a null out pointer leaves.
#include <cmath>
#include <functional>

#include "postlet_fixtures.h"

namespace kernel {
namespace {

using test::failureOf;
using test::kNullOut;
using test::Records;

class MsgTest : public test::PostletTest {};

// One row describes one creatable message class. className is the prefix expected in failure
// records, as in "CMsg::get_Group", and ownIid is the interface expected as the source of the
// failure.
struct Kind {
    const char* progId;
    const char* className;
    IID ownIid;
    int32_t messageType;
    int32_t synchronous;
};
// The tests that loop over this table reach every kind through IQzMsg, so a new kind added here is
// put through all the shared checks. A row has to give the values found right after creation,
// before any property is put.
const Kind kKinds[] = {
    {"Halvard.Msg", "CMsg", iidOf<IQzMsg>(), MTYPE_USERDEFINED, 1},
    {"Halvard.RequestMsg", "CRequestMsg", iidOf<IQzRequestMsg>(), MTYPE_REQUEST, 1},
    // Its inner request message gives it type 1 until the factory sets 2.
    {"Halvard.DiagnosticMsg", "CDiagnosticMsg", iidOf<IQzDiagnosticMsg>(), MTYPE_REQUEST, 1},
    {"Halvard.ProgressMsg", "CProgressMsg", iidOf<IQzProgressMsg>(), MTYPE_PROGRESS, 0},
    {"Halvard.PerformanceMsg", "CPerformanceMsg", iidOf<IQzPerformanceMsg>(), MTYPE_PERFORMANCE, 0},
};

TEST_F(MsgTest, EveryKindReportsItsBaseDefaults) {
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.progId);
        com::Ptr<IQzMsg> msg = create<IQzMsg>(kind.progId);
        ASSERT_TRUE(msg);
        // The starting values differ from the expected ones, such as 7 for a group that should
        // read 0 and 9 for a flag that should read 0 or 1. A get that returned S_OK without
        // writing would be caught.
        int32_t identifier = 0, group = 7, originator = 0, synchronous = 9;
        MsgTypeEnum type{};
        MsgReturnTypeEnum response{};
        // A real collection is put here first, so the later check proves that get_Parameters
        // replaced it with null.
        com::Ptr<IQzMsgParams> params = create<IQzMsgParams>("Halvard.MsgParams");
        com::Bstr text(u"x");
        EXPECT_EQ(msg->get_Identifier(&identifier), S_OK);
        EXPECT_EQ(msg->get_Group(&group), S_OK);
        EXPECT_EQ(msg->get_Originator(&originator), S_OK);
        EXPECT_EQ(msg->get_Synchronous(&synchronous), S_OK);
        EXPECT_EQ(msg->get_MessageType(&type), S_OK);
        EXPECT_EQ(msg->get_Parameters(params.put()), S_OK);
        EXPECT_EQ(msg->get_ProgrammerText(text.out()), S_OK);
        EXPECT_EQ(msg->get_Response(&response), S_OK);
        EXPECT_EQ(identifier, -1);
        EXPECT_EQ(group, 0);
        EXPECT_EQ(originator, -1);
        EXPECT_EQ(synchronous, kind.synchronous);
        EXPECT_EQ(type, kind.messageType);
        EXPECT_FALSE(params);
        EXPECT_TRUE(text.isNull());
        EXPECT_EQ(response, -1);
    }
}

TEST_F(MsgTest, TypedKindsReportTheirOwnDefaults) {
    com::Ptr<IQzRequestMsg> request = create<IQzRequestMsg>("Halvard.RequestMsg");
    MsgRequestTypeEnum requestType{};
    EXPECT_EQ(request->get_RequestType(&requestType), S_OK);
    EXPECT_EQ(requestType, MSGREQ_INFORMATION);

    com::Ptr<IQzDiagnosticMsg> diagnostic = create<IQzDiagnosticMsg>("Halvard.DiagnosticMsg");
    MsgSeverityTypeEnum severity{};
    // Both strings start as "x" because a default-constructed one could pass the null checks below
    // without having been written.
    com::Bstr file(u"x"), signature(u"x");
    EXPECT_EQ(diagnostic->get_RequestType(&requestType), S_OK);
    EXPECT_EQ(diagnostic->get_Severity(&severity), S_OK);
    EXPECT_EQ(diagnostic->get_FileName(file.out()), S_OK);
    EXPECT_EQ(diagnostic->get_FunctionSignature(signature.out()), S_OK);
    EXPECT_EQ(requestType, MSGREQ_INFORMATION);
    EXPECT_EQ(severity, MSGSEV_INFORMATIONAL);
    EXPECT_TRUE(file.isNull());
    EXPECT_TRUE(signature.isNull());

    com::Ptr<IQzProgressMsg> progress = create<IQzProgressMsg>("Halvard.ProgressMsg");
    MsgProgressTypeEnum progressType{};
    int32_t processed = 0, total = 0;
    float percent = 0;
    EXPECT_EQ(progress->get_ProgressType(&progressType), S_OK);
    EXPECT_EQ(progress->get_ElementsProcessed(&processed), S_OK);
    EXPECT_EQ(progress->get_TotalNumberOfElements(&total), S_OK);
    // The counts start at 1 of 1, so a new progress message already reads 100 * 1 / 1 = 100
    // percent, in line with its major milestone type.
    EXPECT_EQ(progress->PercentComplete(&percent), S_OK);
    EXPECT_EQ(progressType, MSGPROG_MAJOR);
    EXPECT_EQ(processed, 1);
    EXPECT_EQ(total, 1);
    EXPECT_EQ(percent, 100.0F);
}

// Every property keeps any 32-bit value, out-of-range ones too, on every kind (the typed kinds
// through their inner message).
TEST_F(MsgTest, BasePropertiesKeepWhatIsPut) {
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.progId);
        com::Ptr<IQzMsg> msg = create<IQzMsg>(kind.progId);
        // The numbers put here differ from one another (INT32_MIN, -2, 100, 5 and 3), so two
        // properties sharing or swapping storage could not go unnoticed.
        ASSERT_EQ(msg->put_Identifier(INT32_MIN), S_OK);
        ASSERT_EQ(msg->put_Group(-2), S_OK);
        ASSERT_EQ(msg->put_Originator(MSG_ORIG_COMPRESSION), S_OK);
        ASSERT_EQ(msg->put_Synchronous(5), S_OK);
        ASSERT_EQ(msg->put_MessageType(MsgTypeEnum(3)), S_OK);
        ASSERT_EQ(msg->put_Response(MSGRT_YES), S_OK);
        // Reading starts only after all the puts are done, which also shows a put that disturbs a
        // property set before it.
        int32_t identifier = 0, group = 0, originator = 0, synchronous = 0;
        MsgTypeEnum type{};
        MsgReturnTypeEnum response{};
        msg->get_Identifier(&identifier);
        msg->get_Group(&group);
        msg->get_Originator(&originator);
        msg->get_Synchronous(&synchronous);
        msg->get_MessageType(&type);
        msg->get_Response(&response);
        EXPECT_EQ(identifier, INT32_MIN);
        EXPECT_EQ(group, -2);
        // MSG_ORIG_COMPRESSION comes back as the plain number 100, since the property is a 32-bit
        // integer and not an enumeration.
        EXPECT_EQ(originator, 100);
        EXPECT_EQ(synchronous, 5);
        EXPECT_EQ(type, 3);
        EXPECT_EQ(response, MSGRT_YES);
    }
}

// The text is kept up to its first NUL; empty stays empty and null stays null.
TEST_F(MsgTest, ProgrammerTextKeepsEmptyAndNullApart) {
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.progId);
        com::Ptr<IQzMsg> msg = create<IQzMsg>(kind.progId);
        com::Bstr read;
        // The three puts go to the same message in turn, so each also has to replace what the one
        // before left: null must clear the empty text, and the last text must replace null.
        ASSERT_EQ(msg->put_ProgrammerText(com::Bstr(u"")), S_OK);
        ASSERT_EQ(msg->get_ProgrammerText(read.out()), S_OK);
        EXPECT_FALSE(read.isNull());
        EXPECT_EQ(read, u"");
        ASSERT_EQ(msg->put_ProgrammerText(nullptr), S_OK);
        ASSERT_EQ(msg->get_ProgrammerText(read.out()), S_OK);
        EXPECT_TRUE(read.isNull());
        // The explicit length 5 carries the NUL and the "cd" behind it into the BSTR; a plain
        // literal would already end after "ab".
        ASSERT_EQ(msg->put_ProgrammerText(com::Bstr(std::u16string_view(u"ab\0cd", 5))), S_OK);
        ASSERT_EQ(msg->get_ProgrammerText(read.out()), S_OK);
        EXPECT_EQ(read.view(), u"ab");
    }
}

// The message and its sender share one collection: what is added later shows through the
// message. Null empties the property, except on a performance message.
TEST_F(MsgTest, ParametersAreSharedAndOnlyPerformanceRefusesNull) {
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.progId);
        com::Ptr<IQzMsg> msg = create<IQzMsg>(kind.progId);
        com::Ptr<IQzMsgParams> params = create<IQzMsgParams>("Halvard.MsgParams");
        // The collection is handed over while still empty and filled afterwards. A message that
        // had copied it would report a count of 0 below instead of 1.
        ASSERT_EQ(msg->put_Parameters(params), S_OK);
        ASSERT_EQ(params->AddParameter(com::Bstr(u"Speed"), com::Variant(int32_t(3)).get()), S_OK);
        com::Ptr<IQzMsgParams> seen;
        ASSERT_EQ(msg->get_Parameters(seen.put()), S_OK);
        EXPECT_EQ(seen.get(), params.get());
        int32_t count = 0;
        seen->get_Count(&count);
        EXPECT_EQ(count, 1);

        // The message type tells the kinds apart because MTYPE_PERFORMANCE stands in just one row
        // of the table.
        const bool performance = kind.messageType == MTYPE_PERFORMANCE;
        const HRESULT hr = msg->put_Parameters(nullptr);
        if (performance) {
            // failureOf receives only the HRESULT, so the records and the IID must come from error
            // state that the failing call left behind. Keep other calls from coming between the
            // two.
            test::Failure failure = failureOf(hr);
            EXPECT_EQ(failure.hr, E_POINTER);
            EXPECT_EQ(failure.records, (Records{kNullOut, "CPerformanceMsg::put_Parameters"}));
            EXPECT_EQ(failure.guid, iidOf<IQzPerformanceMsg>());
        } else {
            EXPECT_EQ(hr, S_OK);
        }
        // A refused put must not have dropped the old collection: the performance message still
        // returns it, while the other kinds now return null.
        ASSERT_EQ(msg->get_Parameters(seen.put()), S_OK);
        EXPECT_EQ(seen.get(), performance ? params.get() : nullptr);
    }
}

// A get with a null out pointer fails in the class whose method was called, with the IID of
// that class's own interface, before an inner object is asked.
TEST_F(MsgTest, NullOutPointerOfEveryBaseGetNamesTheMethod) {
    // The calls take the base interface, so one table serves all kinds: 8 gets on 5 kinds make 40
    // checks. A get added to IQzMsg needs a row here to be covered.
    const std::pair<const char*, std::function<HRESULT(IQzMsg*)>> gets[] = {
        {"get_Identifier", [](IQzMsg* m) { return m->get_Identifier(nullptr); }},
        {"get_Group", [](IQzMsg* m) { return m->get_Group(nullptr); }},
        {"get_Originator", [](IQzMsg* m) { return m->get_Originator(nullptr); }},
        {"get_Synchronous", [](IQzMsg* m) { return m->get_Synchronous(nullptr); }},
        {"get_MessageType", [](IQzMsg* m) { return m->get_MessageType(nullptr); }},
        {"get_Parameters", [](IQzMsg* m) { return m->get_Parameters(nullptr); }},
        {"get_ProgrammerText", [](IQzMsg* m) { return m->get_ProgrammerText(nullptr); }},
        {"get_Response", [](IQzMsg* m) { return m->get_Response(nullptr); }},
    };
    for (const Kind& kind : kKinds) {
        com::Ptr<IQzMsg> msg = create<IQzMsg>(kind.progId);
        for (const auto& [name, get] : gets) {
            // The expected method name is built from the two tables, for example "CDiagnosticMsg"
            // and "get_Group" give "CDiagnosticMsg::get_Group".
            SCOPED_TRACE(std::string(kind.className) + "::" + name);
            test::Failure failure = failureOf(get(msg));
            EXPECT_EQ(failure.hr, E_POINTER);
            // The whole list is compared, so exactly two records are allowed. A null pointer
            // passed on to an inner message and refused there could not produce this same chain
            // with a further entry.
            EXPECT_EQ(failure.records,
                      (Records{kNullOut, std::string(kind.className) + "::" + name}));
            // The call went through an IQzMsg pointer, yet the source named is the interface of
            // the concrete class.
            EXPECT_EQ(failure.guid, kind.ownIid);
        }
    }
}

TEST_F(MsgTest, NullOutPointerOfEveryTypedGetNamesTheMethod) {
    com::Ptr<IQzRequestMsg> request = create<IQzRequestMsg>("Halvard.RequestMsg");
    com::Ptr<IQzDiagnosticMsg> diagnostic = create<IQzDiagnosticMsg>("Halvard.DiagnosticMsg");
    com::Ptr<IQzProgressMsg> progress = create<IQzProgressMsg>("Halvard.ProgressMsg");
    com::Ptr<IQzPerformanceMsg> performance = create<IQzPerformanceMsg>("Halvard.PerformanceMsg");
    // Each row names its IID itself, since the rows mix four interfaces. get_RequestType appears
    // twice: the diagnostic message must report its own class and interface, not those of the
    // request message it builds on.
    struct Row {
        const char* method;
        IID iid;
        // The calls capture the four pointers above by reference, so those have to be declared
        // before the table and outlive the loop over it.
        std::function<HRESULT()> call;
    } rows[] = {
        {"CRequestMsg::get_RequestType", iidOf<IQzRequestMsg>(),
         [&] { return request->get_RequestType(nullptr); }},
        {"CDiagnosticMsg::get_RequestType", iidOf<IQzDiagnosticMsg>(),
         [&] { return diagnostic->get_RequestType(nullptr); }},
        {"CDiagnosticMsg::get_LineNumber", iidOf<IQzDiagnosticMsg>(),
         [&] { return diagnostic->get_LineNumber(nullptr); }},
        {"CDiagnosticMsg::get_FileName", iidOf<IQzDiagnosticMsg>(),
         [&] { return diagnostic->get_FileName(nullptr); }},
        {"CDiagnosticMsg::get_FunctionSignature", iidOf<IQzDiagnosticMsg>(),
         [&] { return diagnostic->get_FunctionSignature(nullptr); }},
        {"CDiagnosticMsg::get_Time", iidOf<IQzDiagnosticMsg>(),
         [&] { return diagnostic->get_Time(nullptr); }},
        {"CDiagnosticMsg::get_Severity", iidOf<IQzDiagnosticMsg>(),
         [&] { return diagnostic->get_Severity(nullptr); }},
        {"CProgressMsg::PercentComplete", iidOf<IQzProgressMsg>(),
         [&] { return progress->PercentComplete(nullptr); }},
        {"CProgressMsg::get_ElementsProcessed", iidOf<IQzProgressMsg>(),
         [&] { return progress->get_ElementsProcessed(nullptr); }},
        {"CProgressMsg::get_TotalNumberOfElements", iidOf<IQzProgressMsg>(),
         [&] { return progress->get_TotalNumberOfElements(nullptr); }},
        {"CProgressMsg::get_ProgressType", iidOf<IQzProgressMsg>(),
         [&] { return progress->get_ProgressType(nullptr); }},
        {"CPerformanceMsg::get_ElementsProcessed", iidOf<IQzPerformanceMsg>(),
         [&] { return performance->get_ElementsProcessed(nullptr); }},
        {"CPerformanceMsg::get_ElapsedSeconds", iidOf<IQzPerformanceMsg>(),
         [&] { return performance->get_ElapsedSeconds(nullptr); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.method);
        test::Failure failure = failureOf(row.call());
        EXPECT_EQ(failure.hr, E_POINTER);
        EXPECT_EQ(failure.records, (Records{kNullOut, row.method}));
        EXPECT_EQ(failure.guid, row.iid);
    }
}

TEST_F(MsgTest, DiagnosticPropertiesKeepWhatIsPut) {
    com::Ptr<IQzDiagnosticMsg> msg = create<IQzDiagnosticMsg>("Halvard.DiagnosticMsg");
    // A DATE is a double counting days, with the time of day in the fraction; .4278 is about a
    // quarter past ten. The exact comparison below would fail if the value passed through a float.
    const DATE when = 39094.427766203706;  // kept to the last bit
    ASSERT_EQ(msg->put_Time(when), S_OK);
    // The value lies below -32768, so a line number narrowed to 16 bits would not survive the
    // round trip.
    ASSERT_EQ(msg->put_LineNumber(-40000), S_OK);
    ASSERT_EQ(msg->put_Severity(MsgSeverityTypeEnum(77)), S_OK);
    ASSERT_EQ(msg->put_RequestType(MSGREQ_YESNO), S_OK);
    ASSERT_EQ(msg->put_FileName(com::Bstr(u"unit.cpp")), S_OK);
    ASSERT_EQ(msg->put_FunctionSignature(com::Bstr(u"void f(int)")), S_OK);
    DATE time = 0;
    int32_t line = 0;
    MsgSeverityTypeEnum severity{};
    MsgRequestTypeEnum requestType{};
    com::Bstr file, signature;
    msg->get_Time(&time);
    msg->get_LineNumber(&line);
    msg->get_Severity(&severity);
    msg->get_RequestType(&requestType);
    msg->get_FileName(file.out());
    msg->get_FunctionSignature(signature.out());
    EXPECT_EQ(time, when);
    EXPECT_EQ(line, -40000);
    EXPECT_EQ(severity, 77);
    EXPECT_EQ(requestType, MSGREQ_YESNO);
    EXPECT_EQ(file, u"unit.cpp");
    EXPECT_EQ(signature, u"void f(int)");
    // Putting null over an existing name must clear it; a put that ignored null would leave
    // "unit.cpp" to be read.
    ASSERT_EQ(msg->put_FileName(nullptr), S_OK);
    msg->get_FileName(file.out());
    EXPECT_TRUE(file.isNull());
}

TEST_F(MsgTest, ElapsedSecondsReadsBackTheExactFloat) {
    com::Ptr<IQzPerformanceMsg> msg = create<IQzPerformanceMsg>("Halvard.PerformanceMsg");
    // The list holds zero, a negative time, a fraction that binary can only approximate and the
    // largest finite float. None equals 1, the value that read starts with, so an unwritten result
    // would fail.
    for (float seconds : {0.0F, -2.5F, 0.1F, 3.4028235e38F}) {
        float read = 1;
        ASSERT_EQ(msg->put_ElapsedSeconds(seconds), S_OK);
        ASSERT_EQ(msg->get_ElapsedSeconds(&read), S_OK);
        EXPECT_EQ(read, seconds);
    }
    int32_t processed = 0;
    // A negative count is kept as well; the performance message does not check that its numbers
    // make sense.
    ASSERT_EQ(msg->put_ElementsProcessed(-9), S_OK);
    msg->get_ElementsProcessed(&processed);
    EXPECT_EQ(processed, -9);
}

TEST_F(MsgTest, PercentCompleteFollowsTheCounts) {
    // The percentage is 100 * processed / total and is not clamped: 50 of 200 gives 25, 300 of 200
    // gives 150 and -50 of 200 gives -25. A total of 0 is an error for the incremental type only.
    // With type 7 the floating-point division goes ahead: 5 / 0 is infinity, -5 / 0 is minus
    // infinity and 0 / 0 is not a number.
    struct Row {
        MsgProgressTypeEnum type;
        int32_t total;
        int32_t processed;
        HRESULT hr;
        float percent;  // NaN: not-a-number expected
    } rows[] = {
        {MSGPROG_INCREMENTAL, 200, 50, S_OK, 25.0F},
        {MSGPROG_INCREMENTAL, 200, 300, S_OK, 150.0F},
        {MSGPROG_INCREMENTAL, 200, -50, S_OK, -25.0F},
        {MSGPROG_INCREMENTAL, 3, 1, S_OK, float(100.0 / 3.0)},
        {MSGPROG_INCREMENTAL, 0, 5, E_ABORT, 0},
        {MsgProgressTypeEnum(7), 0, 5, S_OK, INFINITY},
        {MsgProgressTypeEnum(7), 0, -5, S_OK, -INFINITY},
        {MsgProgressTypeEnum(7), 0, 0, S_OK, NAN},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.type << " " << row.processed << "/" << row.total);
        com::Ptr<IQzProgressMsg> msg = create<IQzProgressMsg>("Halvard.ProgressMsg");
        // The type goes in before the counts because putting a milestone type resets them. In this
        // order a row with such a type could be added and would still keep its own counts.
        ASSERT_EQ(msg->put_ProgressType(row.type), S_OK);
        ASSERT_EQ(msg->put_TotalNumberOfElements(row.total), S_OK);
        ASSERT_EQ(msg->put_ElementsProcessed(row.processed), S_OK);
        // No row expects 1234, so a call that succeeds without writing the result is caught.
        float percent = 1234;
        const HRESULT hr = msg->PercentComplete(&percent);
        if (row.hr == E_ABORT) {
            test::Failure failure = failureOf(hr);
            EXPECT_EQ(failure.hr, E_ABORT);
            EXPECT_EQ(failure.records,
                      (Records{"ProgressMsg Configuration error; progressType is incremental & the "
                               "total # elements 0 - programming error.",
                               "CProgressMsg::PercentComplete"}));
            // Nothing is checked about the percentage after a failure, so the 0 in that row is
            // only a filler.
            continue;
        }
        ASSERT_EQ(hr, S_OK);
        // A NaN compares unequal even to itself, so EXPECT_EQ would fail on the right answer.
        if (std::isnan(row.percent))
            EXPECT_TRUE(std::isnan(percent));
        else
            EXPECT_EQ(percent, row.percent);
    }
}

// A milestone (major or minor) is always complete: setting it resets both counts to 1; any
// other type leaves them.
TEST_F(MsgTest, MilestoneTypesResetTheCounts) {
    com::Ptr<IQzProgressMsg> msg = create<IQzProgressMsg>("Halvard.ProgressMsg");
    // The counts are put before the type so that the reset can be seen: 5 of 10 would be 50
    // percent, while 1 of 1 after the reset is 100.
    msg->put_TotalNumberOfElements(10);
    msg->put_ElementsProcessed(5);
    ASSERT_EQ(msg->put_ProgressType(MSGPROG_MINOR), S_OK);
    int32_t total = 0, processed = 0;
    float percent = 0;
    msg->get_TotalNumberOfElements(&total);
    msg->get_ElementsProcessed(&processed);
    msg->PercentComplete(&percent);
    EXPECT_EQ(total, 1);
    EXPECT_EQ(processed, 1);
    EXPECT_EQ(percent, 100.0F);

    // The message is still a minor milestone here and accepts new counts. The reset belongs to the
    // moment the type is put, so the change to incremental afterwards finds 10 and 5 and leaves
    // them.
    msg->put_TotalNumberOfElements(10);
    msg->put_ElementsProcessed(5);
    ASSERT_EQ(msg->put_ProgressType(MSGPROG_INCREMENTAL), S_OK);
    msg->get_TotalNumberOfElements(&total);
    msg->get_ElementsProcessed(&processed);
    EXPECT_EQ(total, 10);
    EXPECT_EQ(processed, 5);
}

}  // namespace
}  // namespace kernel
