// Read chains in executor runs: their slots by position, fresh reads and fixed values.
#include "engine_fixture.h"

namespace commlib_api_test {
namespace {

using namespace rec;

class CommlibEngineChains : public EngineTest {
  protected:
    // DR#[1](1, 5) as the root of a read chain of `count` positions.
    std::unique_ptr<tvlReadChain> readChain(uint16_t count) {
        setUp({u8(1), u32(5), op(DR, 1, {1, 2})}, {3});
        loadRoots();
        auto chain = std::make_unique<tvlReadChain>(&keeper_.store(), tvlTypeSize(TVL_UCHAR),
                                                    count, nullptr);
        EXPECT_EQ(chain->setRoot(root(0)), TVL_NO_ERROR);
        return chain;
    }
    TVLStatus run(tvlReadChain& chain, uint16_t positions, uint32_t maxAge) {
        auto ctx = context();
        ListIterator it({&chain}, positions);
        tvlChainExecutor executor(it, *ctx);
        return executor.run(maxAge, 1);
    }
};

TEST_F(CommlibEngineChains, OnePositionUsesSlotZeroWhateverTheIndex) {
    auto chain = readChain(1);
    wnx_.readAnswer = {6};
    ASSERT_EQ(run(*chain, 3, 0), TVL_NO_ERROR);  // positions 0, 1, 2 all land in slot 0
    tvlValue v;
    EXPECT_EQ(chain->getValue(v, 7), TVL_NO_ERROR);
    EXPECT_EQ(v.asUint8(), 6);
    EXPECT_EQ(wnx_.processings().size(), 1u);  // read once: the later positions had a value
}

TEST_F(CommlibEngineChains, PositionsOutOfRangeAndWithoutValue) {
    auto chain = readChain(2);
    tvlValue v;
    EXPECT_EQ(chain->getValue(v, 2), TVL_INV_INDEX);
    EXPECT_EQ(chain->setSlotValue(tvlValue(static_cast<unsigned char>(1)), 2), TVL_INV_INDEX);
    EXPECT_EQ(chain->hasValue(2), 0);
    // A failed read leaves no value and its read status in the slot.
    wnx_.onProcess = [](RecordingWnx::Request&) { return wnxStatus(22); };
    EXPECT_EQ(run(*chain, 2, 0), TVL_DL_ERR);
    v.setReadStatus(TVL_NOT_READ);
    EXPECT_EQ(chain->getValue(v, 0), TVL_NO_VAL);
    EXPECT_EQ(v.getReadStatus(), TVL_NO_ERROR);
    EXPECT_EQ(chain->isComplete(), 0);
}

TEST_F(CommlibEngineChains, AFreshReadDropsEvaluatedValuesButKeepsFixedOnes) {
    auto chain = readChain(2);
    ASSERT_EQ(chain->setSlotValue(tvlValue(static_cast<unsigned char>(0x55)), 1), TVL_NO_ERROR);
    wnx_.readAnswer = {1};
    ASSERT_EQ(run(*chain, 2, 1000), TVL_NO_ERROR);
    tvlValue v;
    ASSERT_EQ(chain->getValue(v, 0), TVL_NO_ERROR);
    EXPECT_EQ(v.asUint8(), 1);
    ASSERT_EQ(chain->getValue(v, 1), TVL_NO_ERROR);
    EXPECT_EQ(v.asUint8(), 0x55);
    const uint32_t readTime = chain->readTime();

    // Within the maximum age the prepare keeps the slots: nothing is read.
    clock_.advance(1000);
    ASSERT_EQ(run(*chain, 2, 1000), TVL_NO_ERROR);
    EXPECT_EQ(chain->readTime(), readTime);
    EXPECT_EQ(wnx_.processings().size(), 1u);

    // Older: slot 0 is read again, the fixed slot 1 is not.
    clock_.advance(1);
    wnx_.readAnswer = {2};
    ASSERT_EQ(run(*chain, 2, 1000), TVL_NO_ERROR);
    EXPECT_EQ(wnx_.processings().size(), 2u);
    ASSERT_EQ(chain->getValue(v, 0), TVL_NO_ERROR);
    EXPECT_EQ(v.asUint8(), 2);
    ASSERT_EQ(chain->getValue(v, 1), TVL_NO_ERROR);
    EXPECT_EQ(v.asUint8(), 0x55);
    EXPECT_EQ(chain->isComplete(), 1);
}

TEST_F(CommlibEngineChains, ARootOfAnotherTypeIsRefused) {
    setUp({u8(1), u32(5), op(DR, 4, {1, 2})}, {3});
    loadRoots();
    tvlReadChain narrow(&keeper_.store(), tvlTypeSize(TVL_UCHAR), 1, nullptr);
    EXPECT_EQ(narrow.setRoot(root(0)), TVL_INV_TYPE);
    tvlWriteChain write(&keeper_.store(), 1, nullptr);
    EXPECT_EQ(write.setRoot(root(0)), TVL_INV_TYPE);
}

}  // namespace
}  // namespace commlib_api_test
