// The evaluation protocol of operators, played through the harness: pass stamps, sticky
// data-link failures, levels, read status and the two status combinations.
#include <gtest/gtest.h>

#include "token_fixture.h"

// Inside the fixture's namespace rather than under a using-directive: the value operator
// tests, built in one batch with these, take helpers of the same names from their own fixture.
namespace tokens_test {
namespace {

// A constant operand without store.
tvlVariable* constant(long v, TVLStatus readStatus = TVL_NO_ERROR) {
    // Identifier 0 and no store: the variable cannot be looked up and lives through the operator
    // it is handed to.
    auto* c = new tvlVariable(0, nullptr, tvlTypeSize(TVL_LONG));
    c->setValue(tvlValue(v));
    c->setReadStatus(readStatus);
    return c;
}

// Holds one reference for the test's scope.
template <class T>
struct Held {
    T* e;
    // Adds a reference because these elements come straight from new. Loaded in the loader tests
    // adds none, since load already returns one.
    explicit Held(T* p) : e(p) { e->addRef(); }
    ~Held() { e->release(0); }
    T* operator->() const { return e; }
};

TEST(CommlibTokensProtocol, SecondEvaluationInOneCycleDoesNotComputeAgain) {
    Harness run;
    // The script lists what successive computes answer: no value first, then success.
    Held op(new ScriptedOp(1, {TVL_NO_VAL, TVL_NO_ERROR}));
    run.cycle(0);
    EXPECT_EQ(run.evaluate(*op.e), TVL_NO_VAL);
    // TVL_COMP_INC says the operator already ran in this cycle without reaching a value. The
    // script has not moved on, so computes stays at 1.
    EXPECT_EQ(run.evaluate(*op.e), TVL_COMP_INC);
    EXPECT_EQ(op->computes, 1);
    // A new cycle with another pass lets the operator compute again and reach the second entry.
    run.cycle(0xA0);
    EXPECT_EQ(run.evaluate(*op.e), TVL_NO_ERROR);
    EXPECT_EQ(op->computes, 2);
    EXPECT_EQ(run.evaluate(*op.e), TVL_NO_ERROR) << "a value is answered without computing";
    EXPECT_EQ(op->computes, 2);
}

// Unlike TVL_NO_VAL, which the next cycle retries, these three failures are repeated in every
// cycle without computing. Otherwise a dead link would be tried again on each pass.
TEST(CommlibTokensProtocol, DataLinkFailuresStickUntilInvalidated) {
    for (TVLStatus failure : {TVL_DL_TIME, TVL_DL_ERR, TVL_MOD_REJ}) {
        SCOPED_TRACE(failure);
        Harness run;
        Held op(new ScriptedOp(1, {failure, TVL_NO_ERROR}));
        for (uint32_t pass : {0u, 0xA0u, 0u}) {
            run.cycle(pass);
            EXPECT_EQ(run.evaluate(*op.e), failure);
        }
        EXPECT_EQ(op->computes, 1);
        // Only invalidation lifts the failure. The next evaluation computes at once, with no new
        // cycle needed, and takes the script's second entry.
        op->invalidate();
        EXPECT_EQ(op->passStamp(), tvlOperator::kStampInvalid);
        EXPECT_EQ(run.evaluate(*op.e), TVL_NO_ERROR);
        EXPECT_EQ(op->computes, 2);
    }
}

TEST(CommlibTokensProtocol, PrepareLevelsFollowTheOperands) {
    Harness run;
    Held constantsOnly(new AddOp(1, nullptr));
    constantsOnly->setOperand(0, constant(2));
    constantsOnly->setOperand(1, constant(3));
    // An operator starts at first level 1; prepare brings it down to 0 once it has seen that both
    // operands are constants.
    EXPECT_EQ(constantsOnly->firstLevel(), 1);
    EXPECT_EQ(run.prepare(*constantsOnly.e), TVL_NO_VAL) << "no value yet";
    EXPECT_EQ(constantsOnly->firstLevel(), 0);
    EXPECT_EQ(constantsOnly->secondLevel(), 0);
    EXPECT_EQ(run.evaluate(*constantsOnly.e), TVL_NO_ERROR);
    EXPECT_EQ(constantsOnly->value().asInt32(), 5);
    // Preparing again must not discard the 5, as nothing below the operator can change it.
    EXPECT_EQ(run.prepare(*constantsOnly.e), TVL_NO_ERROR) << "a computed constant stays";
    EXPECT_TRUE(constantsOnly->hasValue());

    // An operand with side effects (second level 2) passes its level up.
    Held overDevice(new AddOp(2, nullptr));
    auto* device = new ScriptedOp(3, {TVL_NO_ERROR});
    // Raised before prepare runs, because that is when the addition collects the levels of its
    // operands.
    device->raiseSecondLevel(2);
    overDevice->setOperand(0, device);
    overDevice->setOperand(1, constant(1));
    run.prepare(*overDevice.e);
    EXPECT_EQ(overDevice->firstLevel(), 0);
    EXPECT_EQ(overDevice->secondLevel(), 2);
    EXPECT_EQ(run.evaluate(*overDevice.e), TVL_NO_ERROR);
    // The scripted operand delivers 1 on its first compute, and the constant adds 1.
    EXPECT_EQ(overDevice->value().asInt32(), 2);
}

// The read status travels beside the evaluation status: the addition still succeeds and computes 2
// + 3 = 5, but its result is marked TVL_NOT_READ as soon as one operand is.
TEST(CommlibTokensProtocol, NotReadStatusReachesTheResult) {
    for (TVLStatus operandStatus : {TVL_NO_ERROR, TVL_NOT_READ}) {
        Harness run;
        Held op(new AddOp(1, nullptr));
        op->setOperand(0, constant(2, operandStatus));
        op->setOperand(1, constant(3));
        EXPECT_EQ(run.evaluate(*op.e), TVL_NO_ERROR);
        EXPECT_EQ(op->getReadStatus(), operandStatus);
        EXPECT_EQ(op->value().asInt32(), 5);
    }
    Harness run;
    Held leaf(new ScriptedOp(1, {TVL_NO_ERROR}));
    // With no operands to combine, evaluation must not reset the status that the operator's own
    // compute has set.
    leaf->readStatusToSet = TVL_NOT_READ;
    EXPECT_EQ(run.evaluate(*leaf.e), TVL_NO_ERROR);
    EXPECT_EQ(leaf->getReadStatus(), TVL_NOT_READ) << "an operator without operands keeps its own";
}

// Operands are evaluated in order and the first failure ends the evaluation. Operand 1 is not
// touched, and the addition itself does not compute.
TEST(CommlibTokensProtocol, OperandFailureStopsBeforeCompute) {
    Harness run;
    Held op(new AddOp(1, nullptr));
    auto* failing = new ScriptedOp(2, {TVL_DL_ERR});
    auto* never = new ScriptedOp(3, {TVL_NO_ERROR});
    op->setOperand(0, failing);
    op->setOperand(1, never);
    EXPECT_EQ(run.evaluate(*op.e), TVL_DL_ERR);
    EXPECT_EQ(never->computes, 0);
    EXPECT_EQ(op->computes, 0);
    // An addition has slots 0 and 1, so index 2 is refused; the element stays in slot 1.
    EXPECT_EQ(op->setOperand(2, never), TVL_INV_INDEX);
}

// Both functions fold a new status into the one so far, and success gives way to anything. They
// differ in which status a later failure may replace: TVL_NO_VAL in tvlCombineNoVal, TVL_COMP_INC
// in tvlCombineCompInc. So TVL_NO_VAL then TVL_DL_ERR gives TVL_DL_ERR in the first and TVL_NO_VAL
// in the second. A later success replaces neither, and a data-link failure already there stays.
TEST(CommlibTokensProtocol, StatusCombinations) {
    struct Row {
        TVLStatus sofar, next, noVal, compInc;
    };
    for (const Row& r : {Row{TVL_NO_ERROR, TVL_NO_ERROR, TVL_NO_ERROR, TVL_NO_ERROR},
                         Row{TVL_NO_ERROR, TVL_NO_VAL, TVL_NO_VAL, TVL_NO_VAL},
                         Row{TVL_NO_VAL, TVL_NO_ERROR, TVL_NO_VAL, TVL_NO_VAL},
                         Row{TVL_NO_VAL, TVL_DL_ERR, TVL_DL_ERR, TVL_NO_VAL},
                         Row{TVL_COMP_INC, TVL_DL_ERR, TVL_COMP_INC, TVL_DL_ERR},
                         Row{TVL_COMP_INC, TVL_NO_ERROR, TVL_COMP_INC, TVL_COMP_INC},
                         Row{TVL_DL_TIME, TVL_NO_VAL, TVL_DL_TIME, TVL_DL_TIME},
                         Row{TVL_NO_VAL, TVL_COMP_INC, TVL_COMP_INC, TVL_NO_VAL}}) {
        SCOPED_TRACE(testing::Message() << r.sofar << " then " << r.next);
        EXPECT_EQ(tvlCombineNoVal(r.sofar, r.next), r.noVal);
        EXPECT_EQ(tvlCombineCompInc(r.sofar, r.next), r.compInc);
    }
}

}  // namespace
}  // namespace tokens_test
