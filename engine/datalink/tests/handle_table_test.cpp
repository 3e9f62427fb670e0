#include "kernel/handle_table.h"

#include <set>
#include <vector>

#include "core_fixture.h"
#include "datalink/testing/scoped_random.h"

namespace datalink::tests {
namespace {

using WnxCoreHandles = CoreTest;

TEST_F(WnxCoreHandles, ATableOf16TakesSixteenAndStaleHandlesDoNotResolve) {
    testing::ScopedRandom seeds(7);
    HandleTable table(16, kChannelNone);
    int objects[17];
    std::vector<uint16_t> handles;
    for (int i = 0; i < 16; ++i) {
        uint16_t h = hdlAdd(table, &objects[i]);
        ASSERT_NE(h, 0);
        EXPECT_EQ(h % 16, i);  // the entry a handle names is its value modulo the size
        handles.push_back(h);
    }
    EXPECT_EQ(std::set<uint16_t>(handles.begin(), handles.end()).size(), 16u);
    EXPECT_EQ(hdlIsFull(table), 1);
    EXPECT_EQ(hdlAdd(table, &objects[16]), 0);

    EXPECT_EQ(hdlRemove(table, handles[5]), 1);
    EXPECT_EQ(hdlRemove(table, handles[5]), 0);
    EXPECT_EQ(hdlLookup(table, handles[5]), nullptr);
    uint16_t again = hdlAdd(table, &objects[16]);
    EXPECT_EQ(again % 16, 5);
    EXPECT_NE(again, handles[5]);
    EXPECT_EQ(hdlLookup(table, handles[5]), nullptr);
    EXPECT_EQ(hdlLookup(table, again), &objects[16]);
    EXPECT_EQ(hdlLookup(table, handles[6]), &objects[6]);
    EXPECT_EQ(hdlLookup(table, 0), nullptr);
    EXPECT_EQ(hdlAdd(table, nullptr), 0);
}

TEST_F(WnxCoreHandles, AHandleIsNeverZeroAlsoWhenTheProductWraps) {
    // First draw: the table's seed 4095 % 65535 + 1 = 4096, and 16 × 4096 + 0 wraps to 0;
    // the second draw (7) gives the seed 8 that makes the handle instead.
    testing::ScopedRandom seeds(1, {4095, 7});
    HandleTable table(16, kChannelNone);
    int object = 0;
    EXPECT_EQ(hdlAdd(table, &object), 16 * 8);
    EXPECT_EQ(seeds.draws(), 3u);  // the seed for the next handle is drawn at once
}

}  // namespace
}  // namespace datalink::tests
