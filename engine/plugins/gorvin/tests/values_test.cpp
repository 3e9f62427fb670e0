// Relative times (class 1) and library values (class 2) on the fake library, whose values are
// the library's own value code: what each function pops, how its results are widened and
// typed, the bounds of text and byte transfers, and the handles' lifetimes.
#include "interface_fixture.h"

namespace gorvin_test {
namespace {

using namespace std::string_literals;

// The tests create library values and relative times through the interface and then use them by
// handle. Arguments are pushed in reverse, with the object's handle last, so it is popped first.
// Results are read with the last pushed at index 0, usually the data, with the status after it.
// The helpers wrap the calls that most tests repeat, and a test that reads a type or a number
// first has to set the value. Destroyed handles, unknown methods and arguments of the wrong kind
// must fail with a fixed code and message.
class GorvinObjectsValues : public InterfaceOnFake {
  protected:
    void SetUp() override { start(); }

    uint32_t createValue() { return runWith(0x00020002, {}).at(0).number; }
    // Milliseconds are pushed first, so the seconds are popped first, in the order of the
    // parameters.
    uint32_t createRelTime(uint32_t seconds, uint32_t milliseconds) {
        return runWith(0x00010001, {milliseconds, seconds}).at(0).number;
    }
    // GETTYPE's results: data type, then size.
    std::pair<uint32_t, uint32_t> typeOf(uint32_t value) {
        const std::vector<Result> r = runWith(0x00020013, {value});
        // The size was pushed last and is at index 0, so the two are swapped to give the type
        // first.
        return {r.at(1).number, r.at(0).number};
    }
    uint32_t isValid(uint32_t value) { return runWith(0x00020014, {value}).at(0).number; }
    // The length is pushed first and so popped last, after the handle and the bytes. A length of
    // 0xFFFF takes the text up to its first zero, or whole if it has none.
    void setText(uint32_t value, const std::string& bytes, uint32_t length) {
        EXPECT_EQ(runWith(0x00020035, {length, bytes, value}), std::vector<Result>{ulong(0)});
    }
};

// Setting a time stores the parts as given: 1 s and 2500 ms are read back unchanged. Normalizing
// carries whole seconds over, so the same time becomes 3 s and 500 ms.
TEST_F(GorvinObjectsValues, RelativeTimesAreCreatedReadNormalizedAndDestroyed) {
    const uint32_t time = createRelTime(3, 500);
    EXPECT_NE(time, 0u);
    EXPECT_EQ(runWith(0x00010005, {time}), (std::vector<Result>{ulong(3), ulong(500)}));
    runWith(0x00010004, {2500u, 1u, time});
    EXPECT_EQ(runWith(0x00010005, {time}), (std::vector<Result>{ulong(1), ulong(2500)}));
    runWith(0x00010003, {time});
    EXPECT_EQ(runWith(0x00010005, {time}), (std::vector<Result>{ulong(3), ulong(500)}));
    // Milliseconds are 16 bits with their sign.
    runWith(0x00010004, {0x0001FFFFu, 0u, time});
    // 0x0001FFFF is cut to 0xFFFF, which is -1 as a signed 16-bit number and is pushed widened to
    // 32 bits.
    EXPECT_EQ(runWith(0x00010005, {time}), (std::vector<Result>{ulong(0), ulong(0xFFFFFFFF)}));

    runWith(0x00010002, {time});
    // Destroying and reading a dead handle fail in different steps, removeFromList and getObject,
    // so the messages differ while the code is 73 for both.
    EXPECT_EQ(failing(0x00010002, {time}),
              std::make_pair(73, "Exception (CTvlRelTimeController::removeFromList): Object not found"s));
    EXPECT_EQ(failing(0x00010005, {time}),
              std::make_pair(73, "Exception (CTvlRelTimeController::getObject): Object not found"s));
    // The handle is dead here too, yet the answer is 76, so an unknown method is reported ahead of
    // a bad handle.
    EXPECT_EQ(failing(0x00010006, {time}).first, 76);
}

// The creation line shows 0 in place of the new handle, while the later lines carry the real one.
// Destroying writes a single line, as no library function is called for it.
TEST_F(GorvinObjectsValues, RelativeTimeTraceLines) {
    skipTrace();
    const uint32_t time = createRelTime(1, 2);
    const std::string h = std::to_string(time);
    runWith(0x00010003, {time});
    runWith(0x00010002, {time});
    EXPECT_EQ(callTrace(), (std::vector<std::string>{
                         "Run FUNCID_TVLRELT_CREATE (Controller::dispatch)",
                         "==> tvlRelTime(0)::tvlRelTime",
                         "<== tvlRelTime::tvlRelTime",
                         "Run FUNCID_TVLRELT_NORMALIZE (Controller::dispatch)",
                         "==> tvlRelTime(" + h + ")::normalize",
                         "<== tvlRelTime::normalize",
                         "Run FUNCID_TVLRELT_DESTROY (Controller::dispatch)",
                         "==  tvlRelTime(" + h + ")::destroy (no function)",
                     }));
}

// A new value is invalid until it is set, and a reset makes it invalid again.
TEST_F(GorvinObjectsValues, ValidityFollowsSetAndReset) {
    const uint32_t v = createValue();
    EXPECT_EQ(isValid(v), 0u);
    EXPECT_EQ(runWith(0x0002002F, {7u, v}), std::vector<Result>{ulong(0)});
    EXPECT_EQ(isValid(v), 1u);
    runWith(0x0002002B, {v});
    EXPECT_EQ(isValid(v), 0u);
}

TEST_F(GorvinObjectsValues, EachSetGivesItsTypeAndSize) {
    const uint32_t time = createRelTime(1, 2);
    // The generic sets are tried on both sides of the sign limit, such as 0x7F and 0x80. The
    // reported type must be the unsigned one either way, here 0 with size 1.
    const struct {
        uint32_t id;
        Argument number;
        uint32_t type;
        uint32_t size;
    } cases[] = {
        {0x0002002D, 0xFFu, 1, 1},              // CHAR
        {0x0002002E, 0xFFFFu, 3, 2},            // SHORT
        {0x0002002F, 1u, 5, 4},                 // LONG
        {0x00020030, 0x7Fu, 0, 1},              // generic 1-byte, reported as UCHAR
        {0x00020030, 0x80u, 0, 1},              // UCHAR
        {0x00020031, 0x7FFFu, 2, 2},            // generic 2-byte, as USHORT
        {0x00020031, 0x8000u, 2, 2},            // USHORT
        {0x00020032, 0x7FFFFFFFu, 4, 4},        // generic 4-byte, as ULONG
        {0x00020032, 0x80000000u, 4, 4},        // ULONG
        {0x00020033, 1.5, 6, 4},                // FLOAT
        {0x00020034, 1.5, 7, 8},                // DOUBLE
        {0x00020037, time, 11, 6},              // RelTime
        {0x00020035, "ABC"s, 8, 3},             // TEXT (with the length below)
        {0x00020036, "ABCDEFGHIJ"s, 9, 10},     // BINARY
    };
    // One value serves all the cases, so each set also has to replace the type and size left by
    // the one before.
    const uint32_t v = createValue();
    runWith(0x0002002F, {1u, v});  // every set starts from an untyped value
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.id);
        std::vector<Argument> pushes{c.number, v};
        // Text and binary sets take a length as well. It goes to the front of the pushes because
        // it is popped last, after the handle and the bytes.
        if (std::holds_alternative<std::string>(c.number)) pushes.insert(pushes.begin(), 0xFFFFu);
        EXPECT_EQ(runWith(c.id, pushes), std::vector<Result>{ulong(0)});
        EXPECT_EQ(typeOf(v), std::make_pair(c.type, c.size));
    }
}

// The function chosen decides how the stored bits are read. CHAR 0xFF is -1 through the signed
// read and 255 through the unsigned one.
TEST_F(GorvinObjectsValues, NumbersAreReadWithTheirSignAndKind) {
    const uint32_t a = createValue();
    const uint32_t b = createValue();
    runWith(0x0002002D, {0xFFu, a});  // CHAR -1
    std::vector<Result> r = runWith(0x00020020, {a});
    EXPECT_EQ(r.at(0), slong(-1));
    EXPECT_EQ(r.at(1), ulong(0));
    r = runWith(0x00020023, {a});
    EXPECT_EQ(r.at(0), ulong(255));
    runWith(0x0002002E, {0x8000u, a});  // SHORT -32768
    EXPECT_EQ(runWith(0x00020021, {a}).at(0), slong(-32768));
    EXPECT_EQ(runWith(0x00020024, {a}).at(0), ulong(0x8000));
    // The SHORT is widened with its sign before it is pushed as unsigned, so 0x8000 arrives as
    // 0xFFFF8000.
    EXPECT_EQ(runWith(0x00020022, {a}).at(0), ulong(0xFFFF8000));

    runWith(0x0002002F, {1u, a});
    runWith(0x0002002F, {2u, b});
    // The handle pushed last is the left operand: this compares a with b, and 1 against 2 gives
    // -1, pushed as 0xFFFFFFFF. Swapping the pushes gives 1.
    EXPECT_EQ(runWith(0x00020001, {b, a}), std::vector<Result>{ulong(0xFFFFFFFF)});
    EXPECT_EQ(runWith(0x00020001, {a, b}), std::vector<Result>{ulong(1)});
    EXPECT_EQ(runWith(0x00020001, {a, a}), std::vector<Result>{ulong(0)});

    // A decimal exponent scales, 16 bits taken as signed.
    runWith(0x0002002F, {5u, a});
    // 0xFFFF is the exponent -1, so 5 becomes 0.5. Further down, 1.25 with exponent 2 becomes 125.
    // The first read pushes a double and the second a float.
    r = runWith(0x00020027, {0xFFFFu, a});
    EXPECT_EQ(r.at(0).kind, frame::VALUE_TYPE_DOUBLE);
    EXPECT_DOUBLE_EQ(r.at(0).real, 0.5);
    runWith(0x00020033, {1.25, a});
    r = runWith(0x00020026, {2u, a});
    EXPECT_EQ(r.at(0).kind, frame::VALUE_TYPE_FLOAT);
    EXPECT_FLOAT_EQ(static_cast<float>(r.at(0).real), 125.0f);
    EXPECT_EQ(r.at(1), ulong(0));
    // Text has no number: status TVL_INV_TYPE and 0.
    setText(a, "12", 0xFFFF);
    EXPECT_EQ(runWith(0x00020025, {a}), (std::vector<Result>{ulong(0), ulong(5)}));
}

// The text read counts a closing zero within the asked length, so 3 bytes of "ABC" come back as
// "AB" and a zero. The byte read adds none, so 2 bytes are just "AB". A text read with length 0 is
// refused with status 5.
TEST_F(GorvinObjectsValues, TextAndBytesAreReadWithinTheAskedLength) {
    const uint32_t v = createValue();
    setText(v, "ABC", 0xFFFF);
    const struct {
        uint32_t id;
        uint32_t length;
        Result text;
        uint32_t status;
    } cases[] = {
        {0x00020028, 10, text("ABC"), 0},
        {0x00020028, 3, text("AB\0"s), 0},
        {0x00020028, 0x00010003, text("AB\0"s), 0},  // 16 bits of the length
        {0x00020028, 0, text(""), 5},
        {0x00020029, 8, text("ABC"), 0},
        {0x00020029, 2, text("AB"), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.id << " " << c.length);
        EXPECT_EQ(runWith(c.id, {c.length, v}), (std::vector<Result>{c.text, ulong(c.status)}));
    }
    runWith(0x00020032, {0x80000001u, v});
    // The bytes of a number come in memory order, lowest first: 0x80000001 gives 01 00 00 80. The
    // text read below refuses the same value with status 5 and an empty text.
    EXPECT_EQ(runWith(0x00020029, {8u, v}),
              (std::vector<Result>{text("\x01\x00\x00\x80"s), ulong(0)}));
    EXPECT_EQ(runWith(0x00020028, {8u, v}), (std::vector<Result>{text(""), ulong(5)}));

    // A library text longer than any host text: the asked length is cut to the buffer.
    tvlValue* library = face_->valueController().value(v);
    gorvin::TvlLibrary& values = fake_;
    values.reset(library);
    // The text is set directly in the library, because 2000 characters are more than a push from
    // the host could bring. Both reads must then stop at 1023, however much is asked for.
    values.setText(library, std::string(2000, 'x').c_str(), 2000);
    std::vector<Result> r = runWith(0x00020028, {60000u, v});
    EXPECT_EQ(r.at(0), text(std::string(1023, 'x')));
    r = runWith(0x00020029, {0xFFFFu, v});
    EXPECT_EQ(r.at(0), text(std::string(1023, 'x')));
}

// The length is an upper bound that the popped bytes limit further: 500 for "ABC" stores 3. For
// text, 0xFFFF stops at the first zero, so "AB", a zero and "CD" store 2 bytes, while the binary
// set stores all 5.
TEST_F(GorvinObjectsValues, SetTextTakesNoMoreThanThePoppedBytes) {
    const uint32_t v = createValue();
    const struct {
        uint32_t id;
        std::string bytes;
        uint32_t length;
        uint32_t type;
        uint32_t size;
    } cases[] = {
        {0x00020035, "AB\0CD"s, 0xFFFF, 8, 2},  // up to the first zero
        {0x00020035, "ABC"s, 0xFFFF, 8, 3},     // no zero: the whole text
        {0x00020035, "ABC"s, 500, 8, 3},        // longer than the text
        {0x00020035, "ABCD"s, 2, 8, 2},
        {0x00020036, "AB\0CD"s, 0xFFFF, 9, 5},  // bytes know no zero
        {0x00020036, "AB"s, 1, 9, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.id << " " << c.bytes.size());
        EXPECT_EQ(runWith(c.id, {c.length, c.bytes, v}), std::vector<Result>{ulong(0)});
        EXPECT_EQ(typeOf(v), std::make_pair(c.type, c.size));
    }
    setText(v, "AB\0CD"s, 0xFFFF);
    // Asking for 10 gives "AB", so the bytes behind the zero were not stored.
    EXPECT_EQ(runWith(0x00020028, {10u, v}).at(0), text("AB"));
}

TEST_F(GorvinObjectsValues, ValuesCopyAndRelativeTimesTravel) {
    const uint32_t a = createValue();
    const uint32_t b = createValue();
    runWith(0x0002002F, {42u, a});
    // The target is pushed last: a is copied into b.
    EXPECT_EQ(runWith(0x0002002C, {a, b}), std::vector<Result>{ulong(0)});
    EXPECT_EQ(runWith(0x00020022, {b}).at(0), ulong(42));
    // One handle as target and source: reset first, so the value ends untyped.
    runWith(0x0002002C, {b, b});
    EXPECT_EQ(isValid(b), 0u);

    const uint32_t from = createRelTime(1, 2500);
    const uint32_t to = createRelTime(0, 0);
    runWith(0x00020037, {from, a});
    EXPECT_EQ(runWith(0x0002002A, {to, a}), std::vector<Result>{ulong(0)});
    // The time went in as 1 s and 2500 ms and comes out normalized, as 3 s and 500 ms.
    EXPECT_EQ(runWith(0x00010005, {to}), (std::vector<Result>{ulong(3), ulong(500)}));
    runWith(0x0002002F, {1u, a});
    // The value now holds a LONG, so reading a time from it gives status 5. An unknown time
    // handle, in contrast, raises an exception with code 73.
    EXPECT_EQ(runWith(0x0002002A, {to, a}), std::vector<Result>{ulong(5)});
    EXPECT_EQ(failing(0x00020037, {0x7777u, a}),
              std::make_pair(73, "Exception (CTvlRelTimeController::getObject): Object not found"s));
}

TEST_F(GorvinObjectsValues, HandlesMethodsAndKindsThatFail) {
    const uint32_t v = createValue();
    // After this the handle is dead, and both a second destroy and a validity check must fail at
    // the lookup.
    runWith(0x00020011, {v});
    EXPECT_EQ(failing(0x00020011, {v}),
              std::make_pair(73, "Exception (CTvlValueController::removeFromList): Object not found"s));
    EXPECT_EQ(failing(0x00020014, {v}),
              std::make_pair(73, "Exception (CTvlValueController::getObject): Object not found"s));
    const std::string invalid = "Exception (CTvlValueController::dispatch): Invalid function";
    // These ids lie below, between and just above the methods the other tests use.
    for (uint32_t id : {0x00020000u, 0x00020003u, 0x00020012u, 0x0002001Fu, 0x00020038u})
        EXPECT_EQ(failing(id, {1u}), std::make_pair(76, invalid)) << std::hex << id;

    const uint32_t w = createValue();
    // An integer is not accepted where a double is expected, even though it could be converted
    // without loss.
    EXPECT_EQ(failing(0x00020033, {7u, w}),
              std::make_pair(73, "Exception (CDoubleValue::CDoubleValue): Invalid data type"s));
    // The number 7 stands where the bytes belong. It is popped right after the handle, so the call
    // fails before the length matters.
    EXPECT_EQ(failing(0x00020035, {3u, 7u, w}),
              std::make_pair(73, "Exception (CStringValue::CStringValue): Invalid data type"s));
    EXPECT_EQ(failing(0x0002002F, {"7"s, w}),
              std::make_pair(73, "Exception (CLongValue::CLongValue): Invalid data type"s));
    // None of the failed sets left anything in the value.
    EXPECT_EQ(isValid(w), 0u);
}

// Copying resets the target first, and that pair of lines comes before the Run line of the copy
// itself. Reading text asks for the value and then for its type.
TEST_F(GorvinObjectsValues, ValueTraceLines) {
    const uint32_t a = createValue();
    const uint32_t b = createValue();
    // Handles are numbers given out at run time, so the expected lines are built from them.
    const std::string ha = std::to_string(a), hb = std::to_string(b);
    // Drops the lines written by the two creations, so that the comparison starts at the compare
    // call.
    skipTrace();
    runWith(0x00020001, {b, a});
    runWith(0x0002002C, {b, a});
    runWith(0x00020028, {4u, a});
    runWith(0x00020011, {b});
    EXPECT_EQ(callTrace(), (std::vector<std::string>{
                         "Run FUNCID_TVLVAL_COMPARE (Controller::dispatch)",
                         "==> tvlValue::compare(" + ha + "," + hb + ")",
                         "<== tvlValue::compare(pObject1,pObject2)",
                         "==> tvlValue(" + ha + ")::reset",
                         "<== tvlValue::reset",
                         "Run FUNCID_TVLVAL_SETVALUEV (Controller::dispatch)",
                         "==> tvlValue(" + ha + ")::setValue",
                         "<== tvlValue::setValue",
                         "Run FUNCID_TVLVAL_GETVALUET (Controller::dispatch)",
                         "==> tvlValue(" + ha + ")::getValue",
                         "<== tvlValue::getValue",
                         "==> tvlValue(" + ha + ")::getType",
                         "<== tvlValue::getType",
                         "Run FUNCID_TVLVAL_DESTROY (Controller::dispatch)",
                         "==  tvlValue(" + hb + ")::destroy (no function)",
                     }));
}

}  // namespace
}  // namespace gorvin_test
