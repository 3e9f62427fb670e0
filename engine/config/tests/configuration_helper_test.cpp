// The configuration helpers: new items, posting messages, data-type codes and the kind of
// value a text spells.
#include "configuration_helper.h"

#include <gmock/gmock.h>

#include "com/com_error.h"
#include "config/symbolic_init.h"
#include "message_doubles.h"
#include "quenfold_fixtures.h"

namespace config {
namespace {

using test::QuenfoldTest;
using test::RecordingMessageObject;
using ::testing::HasSubstr;

// Checks the free functions that make tree items, post progress and diagnostic messages through a
// message object, and turn text into type codes. The posting tests hand a recording double to the
// function under test and then read back what reached it, so arguments, defaults and the response
// are judged from the receiving side. Failures are expected as thrown com::ComError objects, so an
// ADD_FAILURE follows such a call inside the try and fails the test when the call returns
// normally.
class QuenfoldHelpers : public QuenfoldTest {};

TEST_F(QuenfoldHelpers, InferVariantTypeReadsWhatTheTextSpells) {
    // The rows sit on both sides of each limit: 32767 and -32768 still fit VT_I2, 32768 and -32769
    // need VT_I4, and 2147483648 is one past the largest VT_I4 and stays text. Spellings a number
    // would not give back unchanged, such as 007, +5 and -0, stay VT_BSTR. A decimal needs two
    // digits after the point: 1.50 qualifies, 1.5 and 1.500 do not.
    struct Case {
        std::u16string_view text;
        VARTYPE vt;
    } const cases[] = {
        {u"0", VT_I2},
        {u"32767", VT_I2},
        {u"-5", VT_I2},
        {u"-32768", VT_I2},
        {u"32768", VT_I4},
        {u"-40000", VT_I4},
        {u"-32769", VT_I4},
        {u"2147483647", VT_I4},
        {u"2147483648", VT_BSTR},
        {u"007", VT_BSTR},
        {u"+5", VT_BSTR},
        {u"-0", VT_BSTR},
        {u"1.50", VT_DECIMAL},
        {u"-0.10", VT_DECIMAL},
        {u"0.00", VT_DECIMAL},
        {u"1.5", VT_BSTR},
        {u"1.500", VT_BSTR},
        {u"1.50x", VT_BSTR},
        {u"inf", VT_BSTR},
        {u"nan", VT_BSTR},
        {u"true", VT_BOOL},
        {u"false", VT_BOOL},
        {u"True", VT_BSTR},
        {u"", VT_BSTR},
        {u"\u00e91.50", VT_BSTR},
        {u"abc", VT_BSTR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(com::Bstr(c.text).ansi());
        EXPECT_EQ(InferVariantType(c.text), c.vt);
    }
}

TEST_F(QuenfoldHelpers, DataTypeCodeNamesTheFormatsTypesExactly) {
    // The order is the expectation: a name's code is its index plus one, so Integer at index 11
    // must give 12 and Z_Axis at index 17 must give 18. A name inserted anywhere but at the end
    // shifts the codes expected after it.
    const std::u16string_view names[] = {
        u"Array",           u"Bit",     u"Block",       u"Code",        u"Contiguous_Structure",
        u"Date_Time_Stamp", u"Dynamic", u"Enumeration", u"Fixed_Point", u"Floating_Point",
        u"Index_Table",     u"Integer", u"String",      u"Structure",   u"Table",
        u"X_Axis",          u"Y_Axis",  u"Z_Axis"};
    for (std::size_t i = 0; i < std::size(names); ++i)
        EXPECT_EQ(DataTypeCode(names[i]), int32_t(i + 1)) << com::Bstr(names[i]).ansi();
    // The match is exact in case and in trailing blanks. Since the codes start at 1, 0 is free to
    // mean that no name matched.
    EXPECT_EQ(DataTypeCode(u"integer"), 0);
    EXPECT_EQ(DataTypeCode(u"Integer "), 0);
    EXPECT_EQ(DataTypeCode(u""), 0);
}

TEST_F(QuenfoldHelpers, CreateSymbolicDataMakesANamedItemWithoutIdentifier) {
    com::Ptr<IQzSymbolicData> item;
    CreateSymbolicData(com::Bstr("ConfigHeaders"), tagQzSymbolicType::SymGrouping, item.put());
    ASSERT_TRUE(item);
    // Starts at 0 so that the -1 below can only have been written by get_ID.
    int32_t id = 0;
    ASSERT_EQ(item->get_ID(&id), S_OK);
    EXPECT_EQ(id, -1);
    tagQzSymbolicType type{};
    ASSERT_EQ(item->get_Type(&type), S_OK);
    EXPECT_EQ(type, tagQzSymbolicType::SymGrouping);
    com::Bstr name;
    ASSERT_EQ(item->get_Name(name.out()), S_OK);
    EXPECT_EQ(name.ansi(), "ConfigHeaders");

    // A null result pointer is reported by a throw, and the error names IQzSymbolicInit as the
    // interface it came from.
    try {
        CreateSymbolicData(com::Bstr("x"), tagQzSymbolicType::SymDynamic, nullptr);
        ADD_FAILURE() << "a null result was accepted";
    } catch (const com::ComError& error) {
        EXPECT_EQ(error.hr(), E_POINTER);
        EXPECT_THAT(error.description().ansi(), HasSubstr("symData parameter was NULL"));
        EXPECT_EQ(error.guid(), iidOf<IQzSymbolicInit>());
    }
}

TEST_F(QuenfoldHelpers, PostDiagnosticMessageReturnsTheResponse) {
    com::Ptr<RecordingMessageObject> messages = com::make<RecordingMessageObject>();
    com::Ptr<IQzMsgParams> parameters = com::create<IQzMsgParams>("Halvard.MsgParams");
    // The double gives this answer to the message, and it must come back as the function's return
    // value.
    messages->answer = MSGRT_RETRY;
    EXPECT_EQ(PostDiagnosticMessage(messages->controllingUnknown(), 33, 7, kConfigFileOriginator,
                                    MSGREQ_INFORMATION, com::Bstr("text"), com::Bstr("signature"),
                                    MSGSEV_WARNING, parameters, com::Bstr("file.cpp"), 120),
              MSGRT_RETRY);
    const test::RecordingDiagnosticMsg& sent = *messages->lastDiagnostic;
    EXPECT_EQ(sent.identifier, 33);
    EXPECT_EQ(sent.group, 7);
    // The literal pins the value behind kConfigFileOriginator; the calls further down pass 11
    // directly.
    EXPECT_EQ(sent.originator, 11);
    EXPECT_EQ(sent.requestType, MSGREQ_INFORMATION);
    EXPECT_EQ(sent.programmerText, "text");
    EXPECT_EQ(sent.fileName, "file.cpp");
    EXPECT_EQ(sent.line, 120);
    EXPECT_EQ(sent.functionSignature, "signature");
    EXPECT_EQ(sent.severity, MSGSEV_WARNING);
    // Compares addresses: the message must carry the caller's own parameter object, not a copy.
    EXPECT_EQ(sent.parameters.get(), parameters.get());
    EXPECT_EQ(messages->posted.size(), 1u);

    // Nobody answered: whatever the message holds; unreadable: MSGRT_OK.
    messages->answer.reset();
    // Also shows that null texts and null parameters are accepted when posting.
    EXPECT_EQ(PostDiagnosticMessage(messages->controllingUnknown(), 1, 0, 11, MSGREQ_INFORMATION,
                                    nullptr, nullptr, MSGSEV_ERROR, nullptr, nullptr, 0),
              MSGRT_UNSPECIFIED);
    EXPECT_FALSE(messages->lastDiagnostic->parameters);
    messages->responseReadable = false;
    // An answer other than MSGRT_OK is set, so the MSGRT_OK below cannot be the answer coming
    // through.
    messages->answer = MSGRT_CANCEL;
    EXPECT_EQ(PostDiagnosticMessage(messages->controllingUnknown(), 1, 0, 11, MSGREQ_INFORMATION,
                                    nullptr, nullptr, MSGSEV_ERROR, nullptr, nullptr, 0),
              MSGRT_OK);
}

TEST_F(QuenfoldHelpers, PostProgressMessageCopiesTheCountsAndLeavesSynchronous) {
    com::Ptr<RecordingMessageObject> messages = com::make<RecordingMessageObject>();
    // Serves as the source of the two counts. It is made with zeros and MSGPROG_MINOR, so the 101
    // and 4 found in the sent message must come from the call's arguments.
    com::Ptr<IQzProgressMsg> counts;
    ASSERT_EQ(com::create<IQzMsgFactory>("Halvard.MsgManager")
                  ->CreateProgressMsg(0, 0, 0, MSGPROG_MINOR, counts.put()),
              S_OK);
    counts->put_ElementsProcessed(3);
    counts->put_TotalNumberOfElements(9);
    EXPECT_EQ(
        PostProgressMessage(messages->controllingUnknown(), 101, 4, kConfigFileOriginator,
                            com::Bstr("Begin read of configuration file."), MSGPROG_MAJOR, counts),
        S_OK);
    ASSERT_EQ(messages->posted.size(), 1u);
    com::Ptr<IQzProgressMsg> sent = messages->posted[0].as<IQzProgressMsg>();
    ASSERT_TRUE(sent);
    int32_t value = 0;
    sent->get_Identifier(&value);
    EXPECT_EQ(value, 101);
    sent->get_Group(&value);
    EXPECT_EQ(value, 4);
    sent->get_ElementsProcessed(&value);
    EXPECT_EQ(value, 3);
    sent->get_TotalNumberOfElements(&value);
    EXPECT_EQ(value, 9);
    sent->get_Synchronous(&value);
    // The variable still holds 9 from the check before, so a 0 here was really written by
    // get_Synchronous.
    EXPECT_EQ(value, 0);  // as the factory made it
    com::Bstr text;
    sent->get_ProgrammerText(text.out());
    EXPECT_EQ(text.ansi(), "Begin read of configuration file.");
}

TEST_F(QuenfoldHelpers, PostingWithoutAMessageObjectFails) {
    com::Ptr<CConfigItemWend> notAMessageObject = newItem();
    com::Ptr<RecordingMessageObject> silent = com::make<RecordingMessageObject>();
    silent->giveNoMessage = true;
    // Three ways to have no message to fill in: no object at all, an object that is not a message
    // object, and a message object that hands out no message. They must all end in the same
    // E_POINTER.
    IUnknown* const objects[] = {nullptr, notAMessageObject->controllingUnknown(),
                                 silent->controllingUnknown()};
    for (IUnknown* object : objects) {
        try {
            PostProgressMessage(object, 1, 0, 11, nullptr, MSGPROG_MAJOR, nullptr);
            ADD_FAILURE() << "posted";
        } catch (const com::ComError& error) {
            EXPECT_EQ(error.hr(), E_POINTER);
        }
        // A try of its own, because the throw expected from the progress call would otherwise skip
        // this one.
        try {
            PostDiagnosticMessage(object, 1, 0, 11, MSGREQ_INFORMATION, nullptr, nullptr,
                                  MSGSEV_ERROR, nullptr, nullptr, 0);
            ADD_FAILURE() << "posted";
        } catch (const com::ComError& error) {
            EXPECT_EQ(error.hr(), E_POINTER);
        }
    }
    EXPECT_TRUE(silent->posted.empty());
}

}  // namespace
}  // namespace config
