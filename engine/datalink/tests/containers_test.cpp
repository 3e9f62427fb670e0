/*
 * Exercises the ring buffer, the byte swaps, the circular list and the singly linked chain through
 * their public calls. Each test builds its containers, drives them to a limit and checks both the
 * returned status and the resulting order. The lists store pointers to integers in local arrays,
 * so the expected sequences name values, not nodes. Rings and lists are destroyed through the
 * address of their pointer.
 */
#include <cstring>
#include <vector>

#include "core_fixture.h"
#include "kernel/byte_swap.h"
#include "kernel/list.h"
#include "kernel/ring.h"

namespace datalink::tests {
namespace {

using WnxCoreContainers = CoreTest;

TEST_F(WnxCoreContainers, ARingOfFifteenHasSixteenSlotsAndKeepsOneFree) {
    RingBuffer* ring = ringCreate(7, 15);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->slots.size(), 16u);
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(ringPut(ring, bytes, 8), 0);  // longer than a slot
    EXPECT_EQ(ringPut(ring, bytes, 3), 1);
    // The put above took one place, so these 14 fill the ring to 15 and the next put is refused
    // although one of the 16 slots is unused.
    for (int i = 1; i < 15; ++i) EXPECT_EQ(ringPut(ring, nullptr, 1), 1);
    EXPECT_EQ(ringPut(ring, bytes, 1), 0);
    EXPECT_EQ(ringCount(ring), 15u);

    uint8_t* slot = nullptr;
    ASSERT_EQ(ringPeek(ring, &slot), 1);
    EXPECT_EQ(std::memcmp(slot, bytes, 3), 0);
    EXPECT_EQ(ringPeekLength(ring), 3u);
    EXPECT_EQ(ringDrop(ring), 1);
    EXPECT_EQ(ringCount(ring), 14u);
    ringDiscard(ring);
    EXPECT_EQ(ringCount(ring), 0u);
    EXPECT_EQ(ringPeek(ring, &slot), 0);
    EXPECT_EQ(ringDrop(ring), 0);
    EXPECT_EQ(ringPeekLength(ring), 0u);

    EXPECT_EQ(ringPut(ring, bytes, 0), 1);  // a full slot
    EXPECT_EQ(ringPeekLength(ring), 7u);
    ringDestroy(&ring);
    EXPECT_EQ(ring, nullptr);

    // Four entries and the free slot need five slots, yet eight are made; 15 entries above gave
    // exactly 16.
    RingBuffer* four = ringCreate(1, 4);
    EXPECT_EQ(four->slots.size(), 8u);
    ringDestroy(&four);
}

TEST_F(WnxCoreContainers, SwapReversesTheBytes) {
    EXPECT_EQ(swap16(0x1234), 0x3412);
    EXPECT_EQ(swap32(0x12345678u), 0x78563412u);
}

std::vector<int> valuesOf(ListNode* list) {
    std::vector<int> values;
    // The walk ends when it comes back to the sentinel, so an empty list yields no values.
    for (ListNode* n = list->next; n != list; n = n->next)
        values.push_back(*static_cast<int*>(n->data));
    return values;
}

TEST_F(WnxCoreContainers, ACircularListMovesNodesAndWholeLists) {
    int v[5] = {0, 1, 2, 3, 4};
    ListNode* a = listCreate();
    ListNode* b = listCreate();
    ListNode* one = nullptr;
    listAppend(a, &v[0]);
    listAppend(a, &v[1], &one);
    listAppend(b, &v[2]);
    listAppend(b, &v[3]);
    EXPECT_EQ(listAppend(a, nullptr), 0);  // none is the sentinel's mark
    listMoveBefore(b, one);                // all of b before node 1
    EXPECT_EQ(valuesOf(a), (std::vector<int>{0, 2, 3, 1}));
    EXPECT_TRUE(listIsEmpty(b));
    // Given a plain node instead of a sentinel, the call moves that node alone: 0, 2, 3, 1 becomes
    // 1, 0, 2, 3.
    listMoveBefore(one, a->next);
    EXPECT_EQ(valuesOf(a), (std::vector<int>{1, 0, 2, 3}));
    // The sentinel can be neither unlinked nor given data.
    EXPECT_EQ(listUnlink(a), 0);
    EXPECT_EQ(listSetData(a, &v[4]), 0);
    listDestroy(&a);
    listDestroy(&b);
    EXPECT_EQ(a, nullptr);
}

TEST_F(WnxCoreContainers, ASplicedChainGoesBackAfterANodeOfAnotherList) {
    int v[3] = {0, 1, 2};
    SListNode* list = slistCreate();
    slistInsert(list, &v[1]);
    slistInsert(list, &v[0]);  // at the head: 0, 1
    SListNode* detached = slistDetach(list);
    EXPECT_EQ(slistGet(list), nullptr);
    EXPECT_EQ(slistSplice(detached->next, detached), 0);  // a node of the chain itself
    SListNode* other = slistCreate();
    slistInsert(other, &v[2]);
    ASSERT_EQ(slistSplice(other->next, detached), 1);  // 2, 0, 1
    std::vector<int> values;
    // The walk starts at the list pointer itself and stops where slistGet has nothing to return,
    // as it did for the emptied list above.
    for (SListNode* c = other; slistGet(c); c = slistNext(c))
        values.push_back(*static_cast<int*>(slistGet(c)));
    EXPECT_EQ(values, (std::vector<int>{2, 0, 1}));
    slistDestroy(&list);
    slistDestroy(&other);
}

}  // namespace
}  // namespace datalink::tests
