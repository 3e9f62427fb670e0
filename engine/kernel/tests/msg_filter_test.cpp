// Filters: the truth tables of the generic and the typed filters, the order in which a message
// is read, and the chains of refused calls.
#include "postlet_fixtures.h"

namespace kernel {
namespace {

using test::failureOf;
using test::kNullOut;
using test::Prop;
using test::Records;
using test::ScriptedMsg;

// One line of a typed filter's truth table: the filter's template, a message, the answer.
struct VerdictRow {
    // Names the row in the trace, so a failure inside the shared loop can be found.
    const char* what;
    com::Ptr<IQzMsg> templ;
    com::Ptr<IQzMsg> message;
    // 1 when the message is sent on, 0 when it is held back.
    int32_t sendIt;
};

// Builds messages and filters by program id and asks each filter for its verdict. The message
// builders set only the properties they take as arguments; the rest keep the values of a newly
// created message, in the template as well as in the message compared with it.
class MsgFilterTest : public test::PostletTest {
  protected:
    // The array's length is deduced, so rows can be added without keeping a count. Each row gets a
    // new filter, so nothing is carried over from an earlier template.
    template <std::size_t N>
    void expectVerdicts(const char* progId, const VerdictRow (&rows)[N]) {
        for (const VerdictRow& row : rows) {
            SCOPED_TRACE(row.what);
            EXPECT_EQ(verdict(filterWith(progId, row.templ), row.message), row.sendIt);
        }
    }
    com::Ptr<IQzFilter> filterWith(const char* progId, IQzMsg* templateMsg) {
        com::Ptr<IQzFilter> filter = create<IQzFilter>(progId);
        EXPECT_EQ(filter->put_Template(templateMsg), S_OK);
        return filter;
    }
    // The request type is a plain integer so that rows can pass -1, which switches the comparison
    // off, or 3, a mix of two values.
    com::Ptr<IQzRequestMsg> requestMsg(int32_t group, MsgTypeEnum type, int32_t requestType) {
        com::Ptr<IQzRequestMsg> msg = create<IQzRequestMsg>("Halvard.RequestMsg");
        msg->put_Group(group);
        msg->put_MessageType(type);
        msg->put_RequestType(MsgRequestTypeEnum(requestType));
        return msg;
    }
    // Takes no group, so template and message both keep the created one and always agree on it.
    com::Ptr<IQzDiagnosticMsg> diagnosticMsg(MsgTypeEnum type, int32_t requestType,
                                             int32_t severity) {
        com::Ptr<IQzDiagnosticMsg> msg = create<IQzDiagnosticMsg>("Halvard.DiagnosticMsg");
        msg->put_MessageType(type);
        msg->put_RequestType(MsgRequestTypeEnum(requestType));
        msg->put_Severity(MsgSeverityTypeEnum(severity));
        return msg;
    }
    com::Ptr<IQzProgressMsg> progressMsg(MsgTypeEnum type, int32_t progressType) {
        com::Ptr<IQzProgressMsg> msg = create<IQzProgressMsg>("Halvard.ProgressMsg");
        msg->put_MessageType(type);
        msg->put_ProgressType(MsgProgressTypeEnum(progressType));
        return msg;
    }
};

// The order matches newMsg's arguments: identifier, group, originator, type. ScriptedMsg's values
// use another order, with the group first.
struct Fields {
    int32_t identifier, group, originator;
    MsgTypeEnum type;
};

TEST_F(MsgFilterTest, GenericFilterComparesEveryValueThatIsNotMinusOne) {
    // -1, or MTYPE_ALL for the type, switches a comparison off only when it stands in the
    // template. In a message it is an ordinary value: group -1 does not match a template's group
    // 0, and type MTYPE_ALL does not match MTYPE_PROGRESS. Where several comparisons are on, all
    // must agree, so in the last row the type alone holds the message back.
    struct Row {
        Fields templ;
        Fields message;
        int32_t sendIt;
    } rows[] = {
        {{-1, -1, -1, MTYPE_ALL}, {5, 3, 2, MTYPE_PROGRESS}, 1},
        {{-1, -1, -1, MTYPE_ALL}, {-7, 0, 0, MsgTypeEnum(0)}, 1},
        {{5, -1, -1, MTYPE_ALL}, {5, 3, 2, MTYPE_PROGRESS}, 1},
        {{5, -1, -1, MTYPE_ALL}, {6, 3, 2, MTYPE_PROGRESS}, 0},
        {{-1, 7, -1, MTYPE_ALL}, {1, 7, 1, MTYPE_REQUEST}, 1},
        {{-1, 7, -1, MTYPE_ALL}, {1, 8, 1, MTYPE_REQUEST}, 0},
        // Group 0 is an ordinary value.
        {{-1, 0, -1, MTYPE_ALL}, {1, 0, 1, MTYPE_REQUEST}, 1},
        {{-1, 0, -1, MTYPE_ALL}, {1, -1, 1, MTYPE_REQUEST}, 0},
        {{-1, -1, 2, MTYPE_ALL}, {1, 1, 2, MTYPE_REQUEST}, 1},
        {{-1, -1, 2, MTYPE_ALL}, {1, 1, 20, MTYPE_REQUEST}, 0},
        // The message type is a number, not a set of bits.
        {{-1, -1, -1, MTYPE_PROGRESS}, {1, 1, 1, MTYPE_PROGRESS}, 1},
        {{-1, -1, -1, MTYPE_PROGRESS}, {1, 1, 1, MsgTypeEnum(9)}, 0},
        {{-1, -1, -1, MTYPE_PROGRESS}, {1, 1, 1, MTYPE_ALL}, 0},
        {{4, 7, 2, MTYPE_REQUEST}, {4, 7, 2, MTYPE_REQUEST}, 1},
        {{4, 7, 2, MTYPE_REQUEST}, {4, 7, 2, MTYPE_DIAGNOSTIC}, 0},
    };
    for (const Row& row : rows) {
        // The rows have no names, so the trace prints the values of both sides.
        SCOPED_TRACE(testing::Message()
                     << "template " << row.templ.identifier << "/" << row.templ.group << "/"
                     << row.templ.originator << "/" << row.templ.type << ", message "
                     << row.message.identifier << "/" << row.message.group << "/"
                     << row.message.originator << "/" << row.message.type);
        com::Ptr<IQzFilter> filter = filterWith(
            "Halvard.MsgFilter",
            newMsg(row.templ.identifier, row.templ.group, row.templ.originator, row.templ.type));
        com::Ptr<IQzMsg> msg = newMsg(row.message.identifier, row.message.group,
                                      row.message.originator, row.message.type);
        EXPECT_EQ(verdict(filter, msg), row.sendIt);
    }
}

// A plain Msg as it is created (group 0, type 16) selects the plain messages of group 0.
TEST_F(MsgFilterTest, UnchangedPlainTemplateSelectsGroupZeroUserMessages) {
    com::Ptr<IQzFilter> filter = filterWith("Halvard.MsgFilter", create<IQzMsg>("Halvard.Msg"));
    // Identifier 77 and originator 5 do not matter, since a newly created template leaves both
    // comparisons off; the next line changes only the group and is held back.
    EXPECT_EQ(verdict(filter, newMsg(77, 0, 5, MTYPE_USERDEFINED)), 1);
    EXPECT_EQ(verdict(filter, newMsg(77, 1, 5, MTYPE_USERDEFINED)), 0);
    EXPECT_EQ(verdict(filter, create<IQzMsg>("Halvard.RequestMsg")), 0);
}

// Group, identifier, message type, originator: no property is read after the first mismatch.
TEST_F(MsgFilterTest, MessageIsReadInOrderUntilTheFirstMismatch) {
    // All four comparisons are on, so a property left unread can only mean that an earlier one has
    // already decided.
    com::Ptr<IQzFilter> filter = filterWith("Halvard.MsgFilter", newMsg(4, 7, 2, MTYPE_REQUEST));
    struct Row {
        Prop differs;
        // The array is indexed by Prop, which is not the reading order. When the identifier
        // differs, {1, 0, 1, 0} says that group and identifier were read once each and that
        // originator and type were not touched. Only a differing originator, the last one read,
        // makes all four counts 1.
        std::array<int, 4> reads;  // by Prop: group, originator, identifier, type
    } rows[] = {
        {Prop::Group, {1, 0, 0, 0}},
        {Prop::Identifier, {1, 0, 1, 0}},
        {Prop::MessageType, {1, 0, 1, 1}},
        {Prop::Originator, {1, 1, 1, 1}},
    };
    for (const Row& row : rows) {
        // A new message for each row, so its read counts start at zero.
        com::Ptr<ScriptedMsg> msg = com::make<ScriptedMsg>();
        // In Prop order: group 7, originator 2, identifier 4, type. These are the template's
        // values, so before the next line the message would pass.
        msg->values = {7, 2, 4, MTYPE_REQUEST};
        // 99 equals none of the template's values, which makes this property the single mismatch.
        msg->set(row.differs, 99);
        EXPECT_EQ(verdict(filter, msg.get()), 0);
        EXPECT_EQ(msg->reads, row.reads) << int(row.differs);
    }
    // A switched-off comparison reads nothing.
    com::Ptr<IQzFilter> any = filterWith("Halvard.MsgFilter", newMsg(-1, -1, -1, MTYPE_ALL));
    com::Ptr<ScriptedMsg> msg = com::make<ScriptedMsg>();
    EXPECT_EQ(verdict(any, msg.get()), 1);
    // The message passes without being asked for anything, so with all comparisons off a message
    // whose getters fail would pass as well.
    EXPECT_EQ(msg->totalReads(), 0);
}

// The values are copied when the template is set: a later change of the template object
// changes nothing until it is set again.
TEST_F(MsgFilterTest, TemplateValuesAreTakenWhenTheTemplateIsSet) {
    // The generic filter does not look at the request type, so there the group alone decides the
    // verdicts below; the request filter compares both.
    for (const char* progId : {"Halvard.MsgFilter", "Halvard.RequestFilter"}) {
        SCOPED_TRACE(progId);
        com::Ptr<IQzRequestMsg> templ = requestMsg(7, MTYPE_REQUEST, MSGREQ_YESNO);
        com::Ptr<IQzFilter> filter = filterWith(progId, templ);
        com::Ptr<IQzMsg> got;
        ASSERT_EQ(filter->get_Template(got.put()), S_OK);
        // The filter keeps the template object itself for the getter, beside the values it copied
        // for comparing.
        EXPECT_EQ(got.get(), templ.as<IQzMsg>().get());

        templ->put_Group(8);
        templ->put_RequestType(MSGREQ_OKCANCEL);
        // The object now says group 8 and OKCANCEL, but the filter still goes by group 7 and
        // YESNO.
        EXPECT_EQ(verdict(filter, requestMsg(7, MTYPE_REQUEST, MSGREQ_YESNO)), 1);
        EXPECT_EQ(verdict(filter, requestMsg(8, MTYPE_REQUEST, MSGREQ_OKCANCEL)), 0);
        // Setting the same object again is enough: the filter reads its values anew and does not
        // skip a template it already has.
        ASSERT_EQ(filter->put_Template(templ), S_OK);
        EXPECT_EQ(verdict(filter, requestMsg(8, MTYPE_REQUEST, MSGREQ_OKCANCEL)), 1);
    }
}

// A template whose read fails: the values read before it stay, the switches keep their state,
// and the failure comes back with the template's chain.
TEST_F(MsgFilterTest, FailingTemplateReadKeepsWhatWasReadBefore) {
    // The first template switches on the group comparison only.
    com::Ptr<IQzFilter> filter = filterWith("Halvard.MsgFilter", newMsg(-1, 7, -1, MTYPE_ALL));
    com::Ptr<ScriptedMsg> templ = com::make<ScriptedMsg>();
    // In Prop order: group 9, originator 2, identifier 4, type.
    templ->values = {9, 2, 4, MTYPE_REQUEST};
    templ->failing = int(Prop::Identifier);
    test::Failure failure = failureOf(filter->put_Template(templ.get()));
    EXPECT_EQ(failure.hr, E_ACCESSDENIED);
    EXPECT_EQ(failure.records, (Records{"Scripted read failure.", "CFilter::put_Template"}));
    // Group 9 and originator 2 were taken; only group is compared, as before.
    EXPECT_EQ(verdict(filter, newMsg(1, 9, 50, MTYPE_PROGRESS)), 1);
    // The old group no longer passes: a failed put_Template is not rolled back, and the filter
    // goes on with the new group 9. Originator 50 did not hold the message above back although 2
    // had been read, because that comparison is still off from the first template.
    EXPECT_EQ(verdict(filter, newMsg(1, 7, 50, MTYPE_PROGRESS)), 0);
}

TEST_F(MsgFilterTest, RequestFilterComparesTheRequestTypeOfRequestTemplates) {
    // The generic comparison and the request type must both agree. The third row has equal request
    // types and fails on group 7 against 8. In the last row the severities differ, 8 against 2,
    // and the message still passes, since this filter does not look at severity.
    const VerdictRow rows[] = {
        {"same type", requestMsg(7, MTYPE_REQUEST, 1), requestMsg(7, MTYPE_REQUEST, 1), 1},
        {"other type", requestMsg(7, MTYPE_REQUEST, 1), requestMsg(7, MTYPE_REQUEST, 2), 0},
        {"generic mismatch", requestMsg(7, MTYPE_REQUEST, 1), requestMsg(8, MTYPE_REQUEST, 1), 0},
        {"any request type", requestMsg(7, MTYPE_REQUEST, -1), requestMsg(7, MTYPE_REQUEST, 16), 1},
        // Compared as numbers: 3 is not "1 or 2".
        {"no bit sets", requestMsg(7, MTYPE_REQUEST, 3), requestMsg(7, MTYPE_REQUEST, 1), 0},
        // A plain Msg passes the generic tests but has no request type.
        {"plain message held back", requestMsg(0, MTYPE_REQUEST, 4),
         newMsg(-1, 0, -1, MTYPE_REQUEST), 0},
        // A template of another type compares no request type.
        {"progress-typed template", requestMsg(0, MTYPE_PROGRESS, 4),
         newMsg(-1, 0, -1, MTYPE_PROGRESS), 1},
        {"plain template", newMsg(-1, 0, -1, MTYPE_REQUEST), newMsg(-1, 0, -1, MTYPE_REQUEST), 1},
        // A diagnostic template of type 2 gives its request type.
        {"diagnostic template", diagnosticMsg(MTYPE_DIAGNOSTIC, 1, 8),
         diagnosticMsg(MTYPE_DIAGNOSTIC, 2, 8), 0},
        {"diagnostic template, same", diagnosticMsg(MTYPE_DIAGNOSTIC, 1, 8),
         diagnosticMsg(MTYPE_DIAGNOSTIC, 1, 2), 1},
    };
    expectVerdicts("Halvard.RequestFilter", rows);
}

TEST_F(MsgFilterTest, DiagnosticFilterAddsTheSeverityOfDiagnosticTemplates) {
    // The arguments are type, request type and severity. Where severity is tested the request type
    // is 32 on both sides, so severity alone decides. It must be equal and is not a threshold: a
    // template of 2 holds back both 1 and 4. The request message in the last row has the
    // diagnostic type and passes the generic tests, and the request type is not compared; it is
    // held back because it has no severity to read.
    const VerdictRow rows[] = {
        {"same severity", diagnosticMsg(MTYPE_DIAGNOSTIC, 32, 2),
         diagnosticMsg(MTYPE_DIAGNOSTIC, 32, 2), 1},
        {"fatal is not error", diagnosticMsg(MTYPE_DIAGNOSTIC, 32, 2),
         diagnosticMsg(MTYPE_DIAGNOSTIC, 32, 1), 0},
        {"warning is not error", diagnosticMsg(MTYPE_DIAGNOSTIC, 32, 2),
         diagnosticMsg(MTYPE_DIAGNOSTIC, 32, 4), 0},
        {"request type still compared", diagnosticMsg(MTYPE_DIAGNOSTIC, 1, 2),
         diagnosticMsg(MTYPE_DIAGNOSTIC, 2, 2), 0},
        {"any severity", diagnosticMsg(MTYPE_DIAGNOSTIC, 32, -1),
         diagnosticMsg(MTYPE_DIAGNOSTIC, 32, 4), 1},
        {"any request type and severity", diagnosticMsg(MTYPE_DIAGNOSTIC, -1, -1),
         diagnosticMsg(MTYPE_DIAGNOSTIC, 2, 4), 1},
        // A template still of type 1 switches the severity off (the request type stays).
        {"type 1 template", diagnosticMsg(MTYPE_REQUEST, 32, 2),
         diagnosticMsg(MTYPE_REQUEST, 32, 4), 1},
        {"request message held back", diagnosticMsg(MTYPE_DIAGNOSTIC, -1, 2),
         requestMsg(0, MTYPE_DIAGNOSTIC, 1), 0},
    };
    expectVerdicts("Halvard.DiagnosticFilter", rows);
}

TEST_F(MsgFilterTest, ProgressFilterComparesTheProgressTypeOfProgressTemplates) {
    // Equality decides here too: a template of 2 passes 2 but neither 1 nor 4. In the row with
    // type 16 both sides have that type, so the generic tests pass and the difference between 2
    // and 4 is not looked at. The plain message has the progress type but no progress type
    // property to compare, so it is held back.
    const VerdictRow rows[] = {
        {"minor passes", progressMsg(MTYPE_PROGRESS, 2), progressMsg(MTYPE_PROGRESS, 2), 1},
        {"major held back", progressMsg(MTYPE_PROGRESS, 2), progressMsg(MTYPE_PROGRESS, 1), 0},
        {"incremental held back", progressMsg(MTYPE_PROGRESS, 2), progressMsg(MTYPE_PROGRESS, 4),
         0},
        {"any progress", progressMsg(MTYPE_PROGRESS, -1), progressMsg(MTYPE_PROGRESS, 4), 1},
        // A template of another type compares no progress type.
        {"template type 16", progressMsg(MTYPE_USERDEFINED, 2), progressMsg(MTYPE_USERDEFINED, 4),
         1},
        {"plain message held back", progressMsg(MTYPE_PROGRESS, 2),
         newMsg(-1, 0, -1, MTYPE_PROGRESS), 0},
    };
    expectVerdicts("Halvard.ProgressFilter", rows);
}

// Refused calls: each filter's own checks, and the inner filters' failures chained under the
// outer methods.
TEST_F(MsgFilterTest, RefusedCallsLeaveTheirChains) {
    // Used by the calls in the table, which capture it and sendIt by reference, so both must live
    // until the loop has run.
    com::Ptr<IQzMsg> msg = create<IQzMsg>("Halvard.Msg");
    int32_t sendIt = 0;
    const char* noTemplate = "The template must be initialized before using the filter.";
    // The text expected when put_Template is given a null template.
    const char* noFilter = "The pointer supplied for the message filter was empty.";
    struct Row {
        const char* progId;
        // std::function, not a function pointer, because these lambdas capture local variables.
        std::function<HRESULT(IQzFilter*)> call;
        HRESULT hr;
        // The reason comes first, then the methods from the innermost outwards. The request and
        // progress filters check for null themselves, so CFilter is missing from those chains,
        // while the diagnostic filter leaves the check to the request filter and only adds its
        // name. No filter in the table has a template, yet a null message gives E_POINTER: that
        // check comes before the one for the template.
        Records records;
    } rows[] = {
        {"Halvard.MsgFilter",
         [&](IQzFilter* f) { return f->ShouldSend(msg, &sendIt); },
         E_FAIL,
         {noTemplate, "CFilter::ShouldSend"}},
        {"Halvard.RequestFilter",
         [&](IQzFilter* f) { return f->ShouldSend(msg, &sendIt); },
         E_FAIL,
         {noTemplate, "CFilter::ShouldSend", "CRequestFilter::ShouldSend"}},
        {"Halvard.DiagnosticFilter",
         [&](IQzFilter* f) { return f->ShouldSend(msg, &sendIt); },
         E_FAIL,
         {noTemplate, "CFilter::ShouldSend", "CRequestFilter::ShouldSend",
          "CDiagnosticFilter::ShouldSend"}},
        {"Halvard.ProgressFilter",
         [&](IQzFilter* f) { return f->ShouldSend(msg, &sendIt); },
         E_FAIL,
         {noTemplate, "CFilter::ShouldSend", "CProgressFilter::ShouldSend"}},
        {"Halvard.MsgFilter",
         [&](IQzFilter* f) { return f->ShouldSend(nullptr, &sendIt); },
         E_POINTER,
         {"The message pointer was empty.", "CFilter::ShouldSend"}},
        {"Halvard.RequestFilter",
         [&](IQzFilter* f) { return f->ShouldSend(nullptr, &sendIt); },
         E_POINTER,
         {"There was no message specified.", "CRequestFilter::ShouldSend"}},
        {"Halvard.DiagnosticFilter",
         [&](IQzFilter* f) { return f->ShouldSend(nullptr, &sendIt); },
         E_POINTER,
         {"There was no message specified.", "CRequestFilter::ShouldSend",
          "CDiagnosticFilter::ShouldSend"}},
        {"Halvard.ProgressFilter",
         [&](IQzFilter* f) { return f->ShouldSend(nullptr, &sendIt); },
         E_POINTER,
         {"There was no message specified.", "CProgressFilter::ShouldSend"}},
        {"Halvard.MsgFilter",
         [&](IQzFilter* f) { return f->put_Template(nullptr); },
         E_POINTER,
         {noFilter, "CFilter::put_Template"}},
        {"Halvard.RequestFilter",
         [&](IQzFilter* f) { return f->put_Template(nullptr); },
         E_POINTER,
         {noFilter, "CRequestFilter::put_Template"}},
        {"Halvard.DiagnosticFilter",
         [&](IQzFilter* f) { return f->put_Template(nullptr); },
         E_POINTER,
         {noFilter, "CRequestFilter::put_Template", "CDiagnosticFilter::put_Template"}},
        {"Halvard.ProgressFilter",
         [&](IQzFilter* f) { return f->put_Template(nullptr); },
         E_POINTER,
         {noFilter, "CProgressFilter::put_Template"}},
    };
    for (const Row& row : rows) {
        // The last record is the outermost method, which names the filter under test.
        SCOPED_TRACE(row.records.back());
        com::Ptr<IQzFilter> filter = create<IQzFilter>(row.progId);
        test::Failure failure = failureOf(row.call(filter));
        EXPECT_EQ(failure.hr, row.hr);
        EXPECT_EQ(failure.records, row.records);
        // The interface is the same for all rows, however many inner filters the failure went
        // through.
        EXPECT_EQ(failure.guid, iidOf<IQzFilter>());
    }
    for (const char* progId : {"Halvard.MsgFilter", "Halvard.RequestFilter",
                               "Halvard.DiagnosticFilter", "Halvard.ProgressFilter"}) {
        com::Ptr<IQzFilter> filter = create<IQzFilter>(progId);
        // The unary plus turns each lambda into a plain function pointer. Without it the two would
        // have different types and could not share one list.
        for (auto call : {+[](IQzFilter* f) { return f->get_Template(nullptr); },
                          +[](IQzFilter* f) {
                              // Both pointers are null, so the text of the failure tells which of
                              // them was looked at first.
                              return f->ShouldSend(nullptr, nullptr);  // sendIt checked first
                          }}) {
            test::Failure failure = failureOf(call(filter));
            EXPECT_EQ(failure.hr, E_POINTER) << progId;
            // Only the first record is compared, because the method names after it differ from
            // filter to filter.
            EXPECT_EQ(failure.records.at(0), kNullOut) << progId;
        }
        // Starts with a message in it, so that it is not null merely from the beginning. Having no
        // template is an ordinary answer for the getter, S_OK and null, while ShouldSend refuses
        // to work without one.
        com::Ptr<IQzMsg> none = msg;
        EXPECT_EQ(filter->get_Template(none.put()), S_OK);
        EXPECT_FALSE(none);
    }
}

// A refused template leaves the previous one in force; on a diagnostic filter the severity
// comparison is switched off all the same.
TEST_F(MsgFilterTest, RefusedTemplateKeepsThePreviousComparison) {
    com::Ptr<IQzFilter> request =
        filterWith("Halvard.RequestFilter", requestMsg(7, MTYPE_REQUEST, 1));
    EXPECT_EQ(request->put_Template(nullptr), E_POINTER);
    // Two verdicts are needed: request type 2 held back shows that the comparison is still on, and
    // type 1 passing shows that its value is still the old one.
    EXPECT_EQ(verdict(request, requestMsg(7, MTYPE_REQUEST, 2)), 0);
    EXPECT_EQ(verdict(request, requestMsg(7, MTYPE_REQUEST, 1)), 1);

    com::Ptr<IQzFilter> diagnostic =
        filterWith("Halvard.DiagnosticFilter", diagnosticMsg(MTYPE_DIAGNOSTIC, 1, 2));
    // Before the refusal the request types agree, and severity 4 against 2 holds the message back.
    EXPECT_EQ(verdict(diagnostic, diagnosticMsg(MTYPE_DIAGNOSTIC, 1, 4)), 0);
    EXPECT_EQ(diagnostic->put_Template(nullptr), E_POINTER);
    // The same message now passes, since severity is no longer compared. The next line shows that
    // the request type still is: 2 against 1 is held back.
    EXPECT_EQ(verdict(diagnostic, diagnosticMsg(MTYPE_DIAGNOSTIC, 1, 4)), 1);
    EXPECT_EQ(verdict(diagnostic, diagnosticMsg(MTYPE_DIAGNOSTIC, 2, 4)), 0);
}

// A message read that fails while a typed filter compares: the failure and its chain come back.
TEST_F(MsgFilterTest, FailingMessageReadIsPassedOnThroughTheFilters) {
    // Request type and severity are both -1, so the only comparisons left are those of the generic
    // filter inside.
    com::Ptr<IQzFilter> filter =
        filterWith("Halvard.DiagnosticFilter", diagnosticMsg(MTYPE_DIAGNOSTIC, -1, -1));
    com::Ptr<ScriptedMsg> msg = com::make<ScriptedMsg>();
    // Group 0 agrees with the template, so the reading gets as far as the message type, which
    // fails on the next line.
    msg->values = {0, -1, -1, MTYPE_DIAGNOSTIC};
    msg->failing = int(Prop::MessageType);
    int32_t sendIt = 0;
    test::Failure failure = failureOf(filter->ShouldSend(msg.get(), &sendIt));
    EXPECT_EQ(failure.hr, E_ACCESSDENIED);
    // The generic filter meets the failure, and the two filters around it add their names and
    // return the code unchanged, without going on to their own comparisons.
    EXPECT_EQ(failure.records,
              (Records{"Scripted read failure.", "CFilter::ShouldSend",
                       "CRequestFilter::ShouldSend", "CDiagnosticFilter::ShouldSend"}));
}

}  // namespace
}  // namespace kernel
