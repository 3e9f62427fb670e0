// Master scopes: which elements a master binds, the refusals, and how long a scope lives.
#include <gtest/gtest.h>

#include "token_fixture.h"

// Inside the fixture's namespace rather than under a using-directive: sources built in one
// batch with the operator tests see their helpers of the same names too.
namespace tokens_test {
namespace {

tvlOperator* op(tvlMARBELElem* e) {
    return dynamic_cast<tvlOperator*>(e);
}

TEST(CommlibTokensScope, SlaveInsideTheGraphIsBoundOneOutsideIsNot) {
    // Inside: 1 = master over 2 with slave 3; 2 = 3 + 4.
    Expression inside({master(2, 3), add(3, 4), slaveOf(1), u8(7)});
    tvlMARBELElem* m = inside.load(1);
    ASSERT_NE(m, nullptr);
    auto* mo = dynamic_cast<tvlMasterOp*>(m);
    tvlMARBELElem* sum = inside.store().find(2);
    auto* slave = dynamic_cast<tvlSlaveOp*>(inside.store().find(3));
    EXPECT_TRUE(tvlMasterOp::inScopeOf(sum, mo));
    EXPECT_TRUE(tvlMasterOp::inScopeOf(slave, mo));
    EXPECT_TRUE(slave->bound());
    EXPECT_EQ(op(sum)->master(), mo);
    EXPECT_EQ(mo->internalCount(), 0u);

    // The master drives its scope: the slave gets its value first, then the sum, then the
    // master takes the sum.
    Harness run;
    EXPECT_EQ(run.evaluate(*m), TVL_NO_ERROR);
    EXPECT_EQ(m->value().asInt32(), 1 + 7);
    EXPECT_EQ(sum->value().asInt32(), 1 + 7);
    // Invalidating the scope from its master clears the scope, not the slave the master
    // sets.
    run.clearVisited();
    m->invalidateScope(run, m);
    EXPECT_FALSE(m->hasValue());
    EXPECT_FALSE(sum->hasValue());
    EXPECT_TRUE(slave->hasValue());
    EXPECT_EQ(run.evaluate(*m), TVL_NO_ERROR);
    EXPECT_EQ(slave->value().asInt32(), 2) << "the master computed once more";
    m->release(0);
    EXPECT_EQ(inside.store().count(), 0u);

    // Outside: 1 = 2 + 3; 2 = master over 4 with slave 3; 3 = slave of 2.
    Expression outside({add(2, 3), master(4, 3), slaveOf(2), u8(7)});
    tvlMARBELElem* top = outside.load(1);
    ASSERT_NE(top, nullptr);
    auto* m2 = dynamic_cast<tvlMasterOp*>(outside.store().find(2));
    auto* s2 = dynamic_cast<tvlSlaveOp*>(outside.store().find(3));
    EXPECT_EQ(s2->master(), m2);
    EXPECT_FALSE(tvlMasterOp::inScopeOf(s2, m2));
    EXPECT_FALSE(s2->bound());
    EXPECT_EQ(op(top)->master(), nullptr);
    top->release(0);
    EXPECT_EQ(outside.store().count(), 0u);
}

TEST(CommlibTokensScope, SlaveReachingItsMasterIsRefused) {
    tvlMARBELStore store;
    auto* m = new TestMaster(1, &store);
    m->addRef();
    auto* s = new TestSlave(2, &store, m, 1);
    ASSERT_EQ(s->master(), m);
    auto* c = new tvlVariable(3, &store, tvlTypeSize(TVL_UCHAR));
    EXPECT_EQ(s->setOperand(0, m), TVL_NO_ERROR);
    EXPECT_EQ(m->setOperand(0, c), TVL_NO_ERROR);
    EXPECT_EQ(m->closeScope(), TVL_INV_CTX);
    EXPECT_FALSE(m->scopeClosed());
    s->setOperand(0, nullptr);  // break the loop the test made
    m->release(0);
    EXPECT_EQ(store.count(), 0u);
}

TEST(CommlibTokensScope, ElementClaimedByTwoMastersIsRefused) {
    tvlMARBELStore store;
    auto* m1 = new TestMaster(1, &store);
    auto* m2 = new TestMaster(2, &store);
    m1->addRef();
    m2->addRef();
    auto* s1 = new TestSlave(3, &store, m1);
    auto* s2 = new TestSlave(4, &store, m2);
    auto* shared = new AddOp(5, &store);
    shared->setOperand(0, s1);
    shared->setOperand(1, s2);
    m1->setOperand(0, shared);
    m2->setOperand(0, shared);
    EXPECT_EQ(m1->closeScope(), TVL_NO_ERROR);
    EXPECT_EQ(shared->master(), m1);
    EXPECT_EQ(m2->closeScope(), TVL_INV_CTX);
    EXPECT_EQ(shared->master(), m1);
    m2->release(0);
    m1->release(0);
    EXPECT_EQ(store.count(), 0u);
}

TEST(CommlibTokensScope, NestedScopesShareElementsAndAreFreedWhole) {
    // 1 = master over 2 with slave 3; 2 = 4 + 5; 4 = inner master over 6 with slave 7;
    // 5 = 6 + 3 (the outer scope uses an element of the inner one); 6 = 7 + 8.
    Expression x({master(2, 3), add(4, 5), slaveOf(1), master(6, 7), add(6, 3), add(7, 8),
                  slaveOf(4), u8(5)});
    tvlMARBELElem* m = x.load(1);
    ASSERT_NE(m, nullptr);
    auto* outer = dynamic_cast<tvlMasterOp*>(m);
    auto* inner = dynamic_cast<tvlMasterOp*>(x.store().find(4));
    EXPECT_TRUE(tvlMasterOp::inScopeOf(x.store().find(5), outer));
    EXPECT_TRUE(tvlMasterOp::inScopeOf(x.store().find(6), inner));
    EXPECT_FALSE(tvlMasterOp::inScopeOf(inner, outer));
    Harness run;
    EXPECT_EQ(run.evaluate(*m), TVL_NO_ERROR);
    EXPECT_EQ(m->value().asInt32(), (1 + 5) + (1 + (1 + 5)));
    m->release(0);
    EXPECT_EQ(x.store().count(), 0u);
}

TEST(CommlibTokensScope, AnInnerScopeElementThatAlsoReachesTheOuterMasterIsRefused) {
    // 1 = outer master over 2 with slave 3; 2 = inner master over 4 with slave 5; 4 = 5 + 3:
    // the inner body uses the outer master's slave (a nested loop reading the outer position).
    Expression x({master(2, 3), master(4, 5), slaveOf(1), add(5, 3), slaveOf(2)});
    TVLStatus s = TVL_NO_ERROR;
    EXPECT_EQ(x.load(1, &s), nullptr);
    EXPECT_EQ(s, TVL_INV_CTX);
    EXPECT_EQ(x.store().count(), 0u);
}

TEST(CommlibTokensScope, ScopeLivesUntilTheLastOutsideReference) {
    Expression x({master(2, 3), add(3, 4), slaveOf(1), u8(7)});
    tvlMARBELElem* m = x.load(1);
    ASSERT_NE(m, nullptr);
    auto* mo = dynamic_cast<tvlMasterOp*>(m);
    tvlMARBELElem* sum = x.store().find(2);
    tvlMARBELElem* slave = x.store().find(3);

    sum->addRef();  // e.g. another expression shares the sum
    slave->addRef();
    EXPECT_EQ(mo->internalCount(), 2u);
    m->release(0);
    EXPECT_EQ(x.store().count(), 4u) << "the outside references keep the scope";
    EXPECT_EQ(mo->count(), 2u);

    Harness run;
    EXPECT_EQ(run.evaluate(*sum), TVL_NO_ERROR);
    EXPECT_EQ(sum->value().asInt32(), 8);

    sum->release(0);
    EXPECT_EQ(x.store().count(), 4u);
    slave->release(0);  // the last one: the master tears its scope down, each element once
    EXPECT_EQ(x.store().count(), 0u);
}

}  // namespace
}  // namespace tokens_test
