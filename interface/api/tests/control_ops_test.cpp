// The control operations on their own: each runs on a context record and its handle state,
// with a scripted driver and a manual clock.
#include <gtest/gtest.h>

#include "base/clock.h"
#include "interp/interpreter.h"
#include "interp/op_codes.h"
#include "interp/operations.h"
#include "program_fixture.h"
#include "testsupport/clock_scope.h"

namespace api_test {
namespace {

using namespace kavolib;
using namespace kavolib::interp;

// Runs single control operations from the control table on a context and handle state owned by the
// fixture, without an interpreter loop around them. What an operation leaves in those two, such as
// a counter, a timer or a saved caller, is what the next run in the same test finds. For the
// conditional jumps, the second argument shows the outcome: the 5 passed in survives when the jump
// is taken and becomes 1 when it falls through.
class ControlOpsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setUpContext(context_, 0);
        state_.block.program = realProgram(kLoopTest);
        state_.block.controlTable = controlTable();
        state_.block.interfaceTable = realInterfaceTable();
    }
    // Runs control operation `op` with arguments a, j; returns j as the operation left it.
    int16_t run(int16_t op, int16_t a, int16_t j = 5) {
        Machine m{context_, state_};
        m.block().arg1 = a;
        m.block().arg2 = j;
        // The top two bits of the operation code are not part of the table index and are masked
        // off.
        controlTable()[uint16_t(op) & 0x3fff](m);
        return m.block().arg2;
    }
    testsupport::ManualClockScope clock_{5000000};
    // Members are built in declaration order, so the driver has to stand before the port that is
    // built from it.
    ScriptedDriver driver_;
    ScopedDriverPort port_{driver_};
    KavoContext context_;
    HandleState state_;
};

// Flag 0x10 outranks 0x40: with both set the error is 14, not 18. An error also empties the
// result, here 3 bytes long beforehand, while a clean end keeps it.
TEST_F(ControlOpsTest, EndTurnsFlagsIntoErrors) {
    struct Case {
        int16_t flags;
        uint16_t error;
        int16_t status;
    } cases[] = {{0x40, 18, 2}, {0x10 | 0x40, 14, 2}, {0x20, 25, 2}, {0x80, 22, 2}, {0, 0, 0}};
    for (const Case& c : cases) {
        context_.error = 0;
        context_.bufferA.length = 3;
        state_.block.flags = c.flags;
        run(op::ctrlEnd, 0, 0);
        EXPECT_EQ(c.error, context_.error) << c.flags;
        EXPECT_EQ(c.status, context_.status);
        EXPECT_EQ(c.error ? 0 : 3, context_.bufferA.length);
        EXPECT_EQ(1, state_.block.yield);
    }
}

// When several bits are set, one wins: 16 alone gives 4, but 8 | 16 gives 1.
TEST_F(ControlOpsTest, DriverStatusMapsToErrors) {
    const std::pair<uint16_t, uint16_t> cases[] = {
        {0, 0}, {1, 21}, {512, 21}, {4, 13}, {16, 4}, {64, 3}, {256, 26}, {1024, 36}, {8 | 16, 1}};
    for (auto [word, error] : cases) {
        driver_.word = word;
        const int16_t j = run(op::ctrlMkErrDC, -1);
        EXPECT_EQ(error, context_.error) << word;
        EXPECT_EQ(error ? 5 : 1, j);
    }
}

TEST_F(ControlOpsTest, CounterJumpsUntilItRunsOut) {
    run(op::ctrlSetCounter, 2);
    EXPECT_EQ(5, run(op::ctrlJmpCC, 0));
    EXPECT_EQ(5, run(op::ctrlJmpCC, 0));
    EXPECT_EQ(1, run(op::ctrlJmpCC, 0));
}

TEST_F(ControlOpsTest, ResultValueIsSignExtended) {
    run(op::ctrlSetMpDataI, -1);
    EXPECT_EQ(4, context_.bufferA.length);
    EXPECT_EQ((Bytes{0xFF, 0xFF, 0xFF, 0xFF}),
              Bytes(context_.bufferA.data(), context_.bufferA.data() + 4));
}

// The limit itself still jumps: 6000 ms after the start j stays 5, and only at 7000 ms does it
// become 1.
TEST_F(ControlOpsTest, TimerFallsThroughOnlyWhenStrictlyPast) {
    run(op::ctrlStartTimer, 6);
    clock_.advance(6000);
    EXPECT_EQ(5, run(op::ctrlJmpTC, 6));
    clock_.advance(1000);
    EXPECT_EQ(1, run(op::ctrlJmpTC, 6));
}

TEST_F(ControlOpsTest, WaitYieldsUntilTheSecondsClockMoves) {
    EXPECT_EQ(-1, run(op::ctrlWait, 1, -1));
    EXPECT_EQ(1, state_.block.yield);
    clock_.advance(1000);
    EXPECT_EQ(1, run(op::ctrlWait, 1, -1));
    EXPECT_EQ(0, state_.waitStart);
}

// There is room for one caller only. The second call replaces the pair kSendEcuTel and 7 with
// kInternal2 and 3, and the return restores the latter.
TEST_F(ControlOpsTest, SecondGosubOverwritesTheSaveArea) {
    state_.block.programNumber = kSendEcuTel;
    state_.block.counterPc = 7;
    run(op::ctrlGosub, kInternal2, 2);
    state_.block.counterPc = 3;
    run(op::ctrlGosub, kInternal2 + 1, 2);
    run(op::ctrlReturn, 0, 1);
    EXPECT_EQ(kInternal2, state_.block.programNumber);
    EXPECT_EQ(3, state_.block.counterPc);
}

// A return with nothing saved ends the program as not implemented.
TEST_F(ControlOpsTest, ReturnWithoutCallerEndsAsNotImplemented) {
    run(op::ctrlReturn, 0, 1);
    EXPECT_EQ(2, context_.status);
    EXPECT_EQ(14, context_.error);
    EXPECT_EQ(1, state_.block.yield);
}

}  // namespace
}  // namespace api_test
