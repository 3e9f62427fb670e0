// The element store and the element contract.
#include <gtest/gtest.h>

#include "commlib/element.h"

namespace {

// 5 + 1024 * 3 is 3077, which leaves the remainder 5 modulo 1024, so both identifiers land on one
// slot of a table indexed that way.
TEST(CommlibTokensStore, IdentifiersOfOneBucketAreBothFound) {
    tvlMARBELStore store;
    auto* a = new tvlVariable(5, &store, tvlTypeSize(TVL_USHORT));
    auto* b = new tvlVariable(uint16_t(5 + 1024 * 3), &store, tvlTypeSize(TVL_USHORT));
    a->addRef();
    b->addRef();
    EXPECT_EQ(store.find(5), a);
    EXPECT_EQ(store.find(5 + 1024 * 3), b);
    // Releasing one of the two must unlink that element alone; the other has to stay reachable.
    b->release(0);
    EXPECT_EQ(store.find(5 + 1024 * 3), nullptr);
    EXPECT_EQ(store.find(5), a);
    a->release(0);
    EXPECT_EQ(store.count(), 0u);
}

TEST(CommlibTokensStore, DuplicateIsRefusedAndItsReleaseKeepsTheFirst) {
    tvlMARBELStore store;
    auto* first = new tvlVariable(7, &store, tvlTypeSize(TVL_UCHAR));
    first->addRef();
    auto* dup = new tvlVariable(7, &store, tvlTypeSize(TVL_UCHAR));
    dup->addRef();
    EXPECT_NE(dup->registrationStatus(), TVL_NO_ERROR);
    EXPECT_EQ(first->registrationStatus(), TVL_NO_ERROR);
    EXPECT_EQ(store.find(7), first);
    // Both elements carry identifier 7, so a removal that went by identifier alone would take the
    // first one out of the store here.
    dup->release(0);
    EXPECT_EQ(store.find(7), first);
    first->release(0);
    EXPECT_EQ(store.find(7), nullptr);
}

TEST(CommlibTokensStore, ValueProtocol) {
    tvlVariable v(9, nullptr, tvlTypeSize(TVL_USHORT));
    v.addRef();
    // Answering 0 from testAndSetVisited reports every identifier as not yet visited, so the
    // evaluations below can repeat without clearing anything between them.
    struct NoRun : tvlEvalContext {
        uint32_t pass() const override { return 0; }
        void raiseDeviceClasses(uint32_t) override {}
        short testAndSetVisited(uint16_t) override { return 0; }
        void clearVisited() override {}
    } ctx;
    EXPECT_EQ(v.evaluate(ctx), TVL_NO_VAL);
    // A refused value must leave the element without one, not half set.
    EXPECT_EQ(v.setValue(tvlValue("text")), TVL_INV_TYPE);
    EXPECT_FALSE(v.hasValue());
    // 40000 exceeds 32767, so it fits an unsigned 16-bit value but not a signed one.
    EXPECT_EQ(v.setValue(tvlValue(static_cast<unsigned short>(40000))), TVL_NO_ERROR);
    EXPECT_EQ(v.evaluate(ctx), TVL_NO_ERROR);
    v.invalidate();
    EXPECT_EQ(v.evaluate(ctx), TVL_NO_VAL);
}

}  // namespace
