/*
 * Drives a TestInterface through both faces of the value stack: the C++ methods push, pop, Pop and
 * createValue, which throw, and the host bodies behind pushLong, popAs and hostRun, which answer
 * with a code. The tests share the rule that a pop holds the value it took, and that the next push
 * is refused while others remain below. Exact failure texts are compared, so a changed message
 * breaks tests here as well as changed behaviour.
 */
#include <gtest/gtest.h>

#include <string>

#include "frame/interface_exception.h"
#include "stack_fixture.h"

namespace {

using frame::CInterfaceException;
using frame::CLongValue;
using frame_test::TestInterface;

// Turns a thrown failure into one comparable text, the code and then the message, such as "73
// Exception ...". Other exception types pass through and fail the test.
std::string failureOf(auto body) {
    try {
        body();
    } catch (const CInterfaceException& e) {
        return std::to_string(e.code()) + " " + e.message();
    }
    return "no failure";
}

TEST(PluginStack, CreateValueByTypeCode) {
    TestInterface face;
    // The low bytes come first, so the same buffer gives 0xFE as one byte, 0xFFFE as two and
    // 0xFFFFFFFE as four.
    uint8_t bytes[8] = {0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    struct Case {
        int32_t code;
        int32_t kind;
        uint32_t value;
    };
    const Case cases[] = {
        {1, frame::VALUE_TYPE_UCHAR, 0xFE},
        {2, frame::VALUE_TYPE_USHORT, 0xFFFE},
        {4, frame::VALUE_TYPE_ULONG, 0xFFFFFFFE},
    };
    for (const Case& c : cases) {
        // The length is 0 for these calls, because the numeric type codes fix how many bytes are
        // read.
        auto v = face.createValue(c.code, bytes, 0);
        EXPECT_EQ(v->kind(), c.kind) << c.code;
        EXPECT_EQ(CLongValue(*v).value(), c.value) << c.code;
    }
    double d = -0.25;
    auto real = face.createValue(8, &d, 0);
    EXPECT_EQ(real->kind(), frame::VALUE_TYPE_DOUBLE);
    EXPECT_EQ(frame::CDoubleValue(*real).singleValue(), -0.25f);

    std::string big(5000, 'b'), text(2000, 't');
    // A counted block is cut at 1023 bytes and a zero-terminated text at 1022. A null pointer is
    // accepted only with the count 0.
    EXPECT_EQ(face.createValue(0, big.data(), 5000)->length(), 1023);
    EXPECT_EQ(face.createValue(0, text.c_str(), -1)->length(), 1022);
    EXPECT_EQ(face.createValue(0, nullptr, 0)->length(), 0);

    EXPECT_EQ(failureOf([&] { face.createValue(3, bytes, 4); }),
              "73 Exception (CPluginInterface::createValue): invalid data type 3");
    EXPECT_EQ(failureOf([&] { face.createValue(0, big.data(), -2); }),
              "73 Exception (CPluginInterface::createValue): invalid length -2");
    EXPECT_EQ(failureOf([&] { face.createValue(4, nullptr, 4); }),
              "73 Exception (CPluginInterface::createValue): no data");
}

TEST(PluginStack, PopConvertsByTypeCode) {
    struct Case {
        const char* name;
        int32_t kind;
        int32_t code;
        int32_t result;
        int32_t length;
    };
    const Case cases[] = {
        {"CHAR as a 32-bit value", frame::VALUE_TYPE_CHAR, 4, 0, 4},
        {"CHAR as a byte", frame::VALUE_TYPE_CHAR, 1, 0, 1},
        {"SHORT as 16 bits", frame::VALUE_TYPE_SHORT, 2, 0, 2},
        {"ULONG as a byte", frame::VALUE_TYPE_ULONG, 1, 75, -7},
        {"LONG as 16 bits", frame::VALUE_TYPE_LONG, 2, 75, -7},
        {"ULONG as a double", frame::VALUE_TYPE_ULONG, 8, 75, -7},
        {"ULONG as bytes", frame::VALUE_TYPE_ULONG, 0, 75, -7},
        {"unknown code", frame::VALUE_TYPE_ULONG, 3, 75, -7},
    };
    for (const Case& c : cases) {
        TestInterface face;
        // The constructor keeps all 32 bits even for a CHAR, so the width of the answer depends on
        // the type code alone.
        face.push(std::make_unique<CLongValue>(c.kind, 0x12345678));
        TestInterface::Popped p = face.popAs(c.code);
        EXPECT_EQ(p.result, c.result) << c.name;
        EXPECT_EQ(p.length, c.length) << c.name;
        // The mask keeps as many low bytes as were written: length 1 shifts by 24 and expects
        // 0x78, length 2 expects 0x5678. A refused pop leaves -7, which would make the shift count
        // invalid.
        if (c.result == 0) {
            EXPECT_EQ(p.asLong(), 0x12345678u & (0xFFFFFFFFu >> (32 - 8 * c.length))) << c.name;
        }
        EXPECT_EQ(face.elementCount(), 0) << c.name << ": a refused value is lost";
    }

    TestInterface face;
    face.pushText("hello");
    double d = 1.25;
    face.hostPush(8, &d, 8);
    // The double was pushed last, so it comes off before the text.
    TestInterface::Popped real = face.popAs(8);
    EXPECT_EQ(real.length, 8);
    EXPECT_EQ(std::memcmp(real.bytes, &d, 8), 0);
    TestInterface::Popped text = face.popAs(0);
    EXPECT_EQ(text.length, 5);
    // Pop copies the five characters without a zero; the text ends here because the Popped buffer
    // starts out zeroed.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text.bytes)), "hello");

    EXPECT_EQ(failureOf([&] { face.pop(); }),
              "75 Exception (CPluginInterface::pop): No CValue element on the stack");
    // The value from the refused pop above this one is gone, and so is the hold, so each of these
    // cases starts again with a single element.
    face.pushLong(1);
    EXPECT_EQ(failureOf([&] { face.Pop(3, text.bytes, &text.length); }),
              "75 Exception (CPluginInterface::Pop): Unknown data type 3");
    face.pushLong(1);
    EXPECT_EQ(failureOf([&] { face.Pop(1, text.bytes, &text.length); }),
              "75 Exception (CPluginInterface::Pop): invalid CValue type 7");
    face.pushLong(1);
    // The buffer is checked before the value is taken, which is why this failure leaves the
    // element on the stack.
    EXPECT_EQ(failureOf([&] { face.Pop(4, nullptr, &text.length); }),
              "73 Exception (CPluginInterface::Pop): no buffer");
    EXPECT_EQ(face.elementCount(), 1) << "a missing buffer takes nothing";
}

TEST(PluginStack, FirstPushAfterAPopNeedsAnEmptyStack) {
    TestInterface face;
    // Two arguments, a function that takes one and pushes its result: the push is refused,
    // Run answers 75 and the stack is cleared.
    face.function = [&](uint32_t) {
        // Takes the 2 and leaves the 1 below, so the push of 3 breaks the rule.
        uint32_t v = CLongValue(face.popArgument()).value();
        face.pushResult(std::make_unique<CLongValue>(frame::VALUE_TYPE_ULONG, v + 1));
    };
    face.pushLong(1);
    face.pushLong(2);
    EXPECT_EQ(face.hostRun(1), 75);
    EXPECT_EQ(face.elementCount(), 0);
    auto ulong = [](uint32_t v) {
        return std::make_unique<CLongValue>(frame::VALUE_TYPE_ULONG, v);
    };
    face.push(ulong(1));
    face.push(ulong(2));
    face.pop();
    EXPECT_EQ(failureOf([&] { face.push(ulong(3)); }),
              "75 Exception (CPluginInterface::push): Stack is not empty");
    // The refused push left the 1 on the stack and released the hold, so without this the next
    // part would start above a leftover.
    face.clearStack();

    // A Run with two results; the host pops one and pushes: refused, the held value is gone,
    // so the next push lands above the leftover result.
    face.function = [&](uint32_t) {
        face.pushResult(std::make_unique<CLongValue>(frame::VALUE_TYPE_ULONG, 10));
        face.pushResult(std::make_unique<CLongValue>(frame::VALUE_TYPE_ULONG, 20));
    };
    EXPECT_EQ(face.hostRun(2), 0);
    EXPECT_EQ(face.popAs(4).asLong(), 20u);
    // Popping 20 left 10 below. The refused 30 is dropped, but the refusal also ends the hold, so
    // 40 is accepted and comes off before 10.
    EXPECT_EQ(face.pushLong(30), 75);
    EXPECT_EQ(face.elementCount(), 1);
    EXPECT_EQ(face.pushLong(40), 0);
    EXPECT_EQ(face.popAs(4).asLong(), 40u);
    EXPECT_EQ(face.popAs(4).asLong(), 10u);
}

TEST(PluginStack, RunFailuresClearTheStackAndAfterRunGivesTheResult) {
    // Replaces afterRun so the test can choose what a Run without failure answers.
    struct Failing : TestInterface {
        int32_t afterRunResult = 0;
        int32_t afterRun() override { return afterRunResult; }
    } face;
    face.function = [](uint32_t id) {
        if (id == 1) throw CInterfaceException(76, "Exception (X::dispatch): Invalid function");
        // An exception that is not a CInterfaceException carries no code of its own, and hostRun
        // answers 73 for it.
        if (id == 2) throw std::runtime_error("out of luck");
    };
    for (uint32_t id : {1u, 2u}) {
        face.pushLong(1);
        EXPECT_EQ(face.hostRun(id), id == 1 ? 76 : 73) << id;
        EXPECT_EQ(face.elementCount(), 0) << id;
    }
    face.afterRunResult = 1234;
    // Id 3 throws nothing, so the answer comes from afterRun instead of an error code.
    EXPECT_EQ(face.hostRun(3), 1234);
}

TEST(PluginStack, MessagesNameTheStacksClass) {
    // The class name given at construction replaces "CPluginInterface" in the message, while the
    // method name stays.
    TestInterface face(nullptr, nullptr, "CInterface");
    EXPECT_EQ(failureOf([&] { face.pop(); }),
              "75 Exception (CInterface::pop): No CValue element on the stack");
}

}  // namespace
