// The position arithmetic of the module arrays: sizes, linear indexes, single steps, the read
// plan from an existence item's values and the walk over the plan's box.
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "commlib/array_shape.h"

namespace {

// Checks how a tvlArrayShape turns positions into linear indexes and back, how it limits single
// steps, and how it finds the part of an array worth reading. The shape holds only the highest
// index of each dimension; the position itself is a vector that the caller owns and the shape's
// methods change in place. A shape must be given its maxima by assign first, which this helper
// does for the tests that need a valid one.
tvlArrayShape shapeOf(std::vector<uint16_t> maxima) {
    tvlArrayShape shape;
    EXPECT_EQ(shape.assign(maxima), TVL_NO_ERROR);
    return shape;
}

// The maxima are highest indexes, not counts: {2, 3} means 3 x 4 = 12 positions. Position (1, 2)
// is therefore 1 * 4 + 2 = 6, and the last one, (2, 3), is 11.
TEST(CommlibArrayShape, LinearIndexesNumberTheLastDimensionFastest) {
    const tvlArrayShape shape = shapeOf({2, 3});
    EXPECT_EQ(shape.size(), 12);
    EXPECT_EQ(shape.maxDimension(), 1);
    std::vector<uint16_t> at{1, 2};
    EXPECT_EQ(shape.linearIndex(at), 6);

    EXPECT_EQ(shape.setLinearIndex(11, at), TVL_NO_ERROR);
    EXPECT_EQ(at, (std::vector<uint16_t>{2, 3}));
    // 12 is one past the last position. A refused index must leave the caller's vector as it was.
    EXPECT_EQ(shape.setLinearIndex(12, at), TVL_INV_INDEX);
    EXPECT_EQ(at, (std::vector<uint16_t>{2, 3}));

    // Every position round-trips.
    for (uint16_t i = 0; i < shape.size(); ++i) {
        ASSERT_EQ(shape.setLinearIndex(i, at), TVL_NO_ERROR);
        EXPECT_EQ(shape.linearIndex(at), i);
    }
}

TEST(CommlibArrayShape, StepsStayInsideTheirDimension) {
    const tvlArrayShape shape = shapeOf({2, 3});
    std::vector<uint16_t> at{1, 3};
    EXPECT_EQ(shape.nextIndex(1, at), TVL_INV_INDEX);
    EXPECT_EQ(at, (std::vector<uint16_t>{1, 3}));  // no carry into dimension 0
    EXPECT_EQ(shape.nextIndex(0, at), TVL_NO_ERROR);
    EXPECT_EQ(at, (std::vector<uint16_t>{2, 3}));
    // Dimensions count from 0, so 2 does not exist in a shape of two; that gives TVL_INV_DIM,
    // while a bad index within a dimension gives TVL_INV_INDEX.
    EXPECT_EQ(shape.nextIndex(2, at), TVL_INV_DIM);

    // The arguments are index, then dimension: 4 is above the maximum 3 of dimension 1.
    EXPECT_EQ(shape.setIndex(4, 1, at), TVL_INV_INDEX);
    EXPECT_EQ(shape.setIndex(0, 2, at), TVL_INV_DIM);
    EXPECT_EQ(shape.setIndex(0, 1, at), TVL_NO_ERROR);
    EXPECT_EQ(at, (std::vector<uint16_t>{2, 0}));

    EXPECT_EQ(shape.maxIndex(1), 3);
    EXPECT_EQ(shape.maxIndex(2), 0);
}

TEST(CommlibArrayShape, SizesThatA16BitCountCannotHoldAreRefused) {
    struct Case {
        std::vector<uint16_t> maxima;
        TVLStatus status;
        uint16_t size;
    };
    // A maximum of m makes m + 1 positions, and the product must fit in 16 bits. 0xFFFE gives
    // 65535, the largest size that fits, as does 255 * 257; 0xFFFF alone gives 65536 and is
    // refused. A refused shape reports size 1.
    const Case cases[] = {
        {{}, TVL_NO_ERROR, 1},
        {{0xFFFE}, TVL_NO_ERROR, 0xFFFF},
        {{0xFFFF}, TVL_FILE_FMT, 1},
        {{255, 255}, TVL_FILE_FMT, 1},  // 65536 positions would wrap to 0
        {{254, 256}, TVL_NO_ERROR, 255 * 257},
        {{2, 0xFFFF, 0}, TVL_FILE_FMT, 1},
    };
    for (const Case& c : cases) {
        tvlArrayShape shape;
        EXPECT_EQ(shape.assign(c.maxima), c.status) << c.maxima.size();
        EXPECT_EQ(shape.size(), c.size) << c.maxima.size();
    }
    // Without dimensions there is still one position, linear index 0, so a single value can be
    // handled like an array.
    tvlArrayShape none;
    ASSERT_EQ(none.assign({}), TVL_NO_ERROR);
    EXPECT_EQ(none.maxDimension(), tvlArrayShape::kNoDimension);
    std::vector<uint16_t> noIndexes;
    EXPECT_EQ(none.setLinearIndex(0, noIndexes), TVL_NO_ERROR);
    EXPECT_EQ(none.setLinearIndex(1, noIndexes), TVL_INV_INDEX);
}

// Existence values non-zero only at (0, 0), (0, 1) and (2, 0) of a 3 x 4 array.
TEST(CommlibArrayShape, TheReadPlanCoversTheBoxOfUsedPositions) {
    const tvlArrayShape shape = shapeOf({2, 3});
    // With 4 positions per row, linear index 8 is 2 * 4 + 0, which is (2, 0).
    const std::set<uint16_t> inUse{0, 1, 8};
    std::vector<uint16_t> maxima;
    ASSERT_EQ(shape.usedMaxima(
                  [&](uint16_t linear, bool& used) {
                      used = inUse.count(linear) != 0;
                      return TVL_NO_ERROR;
                  },
                  maxima),
              TVL_NO_ERROR);
    // Each dimension keeps its own highest used index: 2 comes from (2, 0) and 1 from (0, 1). The
    // box is thus 3 x 2 and also takes in unused positions such as (2, 1).
    EXPECT_EQ(maxima, (std::vector<uint16_t>{2, 1}));

    // The walk steps before it reports, so the starting position is put into the list by hand.
    std::vector<uint16_t> at{0, 0};
    std::vector<std::pair<uint16_t, uint16_t>> visited{{0, 0}};
    while (tvlArrayShape::nextUsedPosition(maxima, at) == TVL_NO_ERROR)
        visited.emplace_back(at[0], at[1]);
    EXPECT_EQ(visited, (std::vector<std::pair<uint16_t, uint16_t>>{
                           {0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}}));

    // A failing existence read ends the plan with its status.
    EXPECT_EQ(shape.usedMaxima([](uint16_t linear, bool& used) {
        used = true;
        // Linear index 5 is (1, 1), in the midst of the array; its status must come out although
        // the other reads succeed.
        return linear == 5 ? TVL_DL_TIME : TVL_NO_ERROR;
    }, maxima), TVL_DL_TIME);
}

}  // namespace
