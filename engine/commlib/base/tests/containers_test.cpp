// The pointer list, the bit set and the hash table with its iterator.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "commlib/bit_set.h"
#include "commlib/hash_table.h"
#include "commlib/list.h"

namespace {

// Exercises the pointer list, the bit set and the hash table through their public calls, mostly at
// the edges where their bookkeeping changes: a moved tail, a full count, a doubled size. The list
// is read back through its iterator by contents, and the tables hold Entry objects whose hash is
// their id, so that a test can tell the bucket beforehand. Entries can count their own deletions,
// which shows who owns them.
std::vector<int> contents(const tvlList& list) {
    std::vector<int> out;
    tvlListIterator it(list);
    for (void* e = it.first(); e != nullptr; e = it.next()) out.push_back(*static_cast<int*>(e));
    return out;
}

TEST(CommlibBaseList, InsertionsRemovalsAndTheTail) {
    int a = 1, b = 2, c = 3, d = 4, absent = 9;
    tvlList list;
    EXPECT_EQ(list.append(&a), TVL_NO_ERROR);
    EXPECT_EQ(list.append(&b), TVL_NO_ERROR);
    EXPECT_EQ(list.insertAfter(&c, &absent), TVL_NO_ERROR);  // an absent anchor: the front
    EXPECT_EQ(contents(list), (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(list.insertAfter(&d, &b), TVL_NO_ERROR);  // after the tail: the new tail
    EXPECT_EQ(list.tail()->element, &d);
    // The list has four elements here, so index 4 would still append and 5 is the first one
    // refused.
    EXPECT_EQ(list.insertAt(&absent, 5), TVL_INV_POS);
    EXPECT_EQ(list.insertAt(&absent, 1), TVL_NO_ERROR);
    EXPECT_EQ(contents(list), (std::vector<int>{3, 9, 1, 2, 4}));

    EXPECT_EQ(list.remove(&d), TVL_NO_ERROR);  // the tail: its predecessor follows
    // Appending right after the tail was removed shows that tail_ moved back to the predecessor:
    // otherwise the order below would not come out.
    EXPECT_EQ(list.append(&d), TVL_NO_ERROR);
    EXPECT_EQ(contents(list), (std::vector<int>{3, 9, 1, 2, 4}));
    EXPECT_EQ(list.removeAt(5), TVL_NO_VAL);
    EXPECT_EQ(list.removeAt(1), TVL_NO_ERROR);
    EXPECT_EQ(list.remove(&absent), TVL_NO_VAL);
    EXPECT_TRUE(list.contains(&b));
    EXPECT_FALSE(list.contains(&absent));

    tvlListIterator it(list);
    // The list is now 3, 1, 2, 4, so index 3 is the tail.
    EXPECT_EQ(it.at(3), &d);
    EXPECT_EQ(it.at(1), &a);  // behind the current position: from the head
    EXPECT_EQ(it.index(), 1);
    EXPECT_EQ(it.last(), &d);
    EXPECT_EQ(it.next(), nullptr);
    EXPECT_EQ(it.index(), -1);
    EXPECT_EQ(it.at(4), nullptr);

    tvlList single;
    single.append(&a);
    EXPECT_EQ(single.remove(&a), TVL_NO_ERROR);
    EXPECT_EQ(tvlListIterator(single).first(), nullptr);
    EXPECT_EQ(single.count(), 0);
}

// The count is filled to 65535, the largest 16-bit value. Both the append and the insertion at the
// front must then fail and leave the count alone.
TEST(CommlibBaseList, TheSixteenBitCountIsNeverPassed) {
    tvlList list;
    int element = 0;
    for (int i = 0; i < 65535; ++i) ASSERT_EQ(list.append(&element), TVL_NO_ERROR);
    EXPECT_EQ(list.append(&element), TVL_MEM_ERR);
    EXPECT_EQ(list.insertAt(&element, 0), TVL_MEM_ERR);
    EXPECT_EQ(list.count(), 65535);
}

TEST(CommlibBaseBitSet, GrowsByDoublingAndTestsAndSets) {
    tvlBitSet bits(1, 0);
    EXPECT_EQ(bits.test(20000, 0), 0);
    // Bit 20000 lies in byte 2500, and doubling from 1 byte first passes that at 4096. The test
    // with mode 0 grew the set even though it set nothing.
    EXPECT_EQ(bits.size(), 4096);
    // Mode 1 returns the old bit and then sets it, hence 0 first and 1 on the second call.
    EXPECT_EQ(bits.test(5, 1), 0);
    EXPECT_EQ(bits.test(5, 1), 1);
    EXPECT_EQ(bits.test(6, -1), 0);  // no default set: a negative mode only tests
    EXPECT_EQ(bits.test(6, 0), 0);

    tvlBitSet defaults(0, 1);
    // This set was built with default mode 1, so -1 sets the bit after returning its old value.
    EXPECT_EQ(defaults.test(65535, -1), 0);
    // Bit 65535 is in byte 8191, so 8192 bytes are needed.
    EXPECT_EQ(defaults.size(), 8192);  // empty: exactly what the bit needs
    EXPECT_EQ(defaults.test(65535, 0), 1);
    defaults.set(65535, 0);
    EXPECT_EQ(defaults.test(65535, 0), 0);
    defaults.set(3, 1);
    defaults.clearAll();
    EXPECT_EQ(defaults.test(3, 0), 0);
    EXPECT_EQ(defaults.size(), 8192);
}

class Key : public tvlHashKey {
  public:
    explicit Key(uint32_t id) : id(id) {}
    uint32_t hash() const override { return id; }
    short equals(const tvlHashKey& other) const override {
        // The cast is unchecked, so a table's keys must all be of class Key.
        return static_cast<const Key&>(other).id == id;
    }
    uint32_t id;
};

class Entry : public tvlHashable {
  public:
    Entry(uint32_t id, int* deleted = nullptr) : key_(id), deleted_(deleted) {}
    ~Entry() override {
        if (deleted_) ++*deleted_;
    }
    const tvlHashKey& key() const override { return key_; }
    uint32_t id() const { return key_.id; }

  private:
    Key key_;
    int* deleted_;
};

TEST(CommlibBaseHashTable, BucketCountsAndGrowth) {
    const struct {
        uint32_t asked;
        uint16_t buckets;
    } sizes[] = {{0, 2}, {1, 2}, {3, 4}, {64, 64}, {40000, 32768}};
    for (const auto& s : sizes)
        EXPECT_EQ(tvlHashTable<Entry>(s.asked, 1).bucketCount(), s.buckets) << s.asked;

    tvlHashTable<Entry> table(2, 1);
    // Two buckets take four entries each before the table grows, so eight insertions leave the
    // bucket count at 2.
    for (uint32_t i = 0; i < 8; ++i) ASSERT_EQ(table.insert(new Entry(i)), TVL_NO_ERROR);
    EXPECT_EQ(table.bucketCount(), 2);
    ASSERT_EQ(table.insert(new Entry(8)), TVL_NO_ERROR);
    EXPECT_EQ(table.bucketCount(), 4);  // the ninth insertion doubled first
    for (uint32_t i = 0; i < 9; ++i) ASSERT_NE(table.find(Key(i)), nullptr) << i;
    EXPECT_EQ(table.find(Key(9)), nullptr);
}

TEST(CommlibBaseHashTable, DuplicatesRemovalAndOwnership) {
    int deleted = 0;
    {
        tvlHashTable<Entry> owning(4, 1);
        auto* first = new Entry(0x10005, &deleted);  // a 32-bit hash, masked to its bucket
        // The duplicate lives on the stack: a refused insertion must leave ownership with the
        // caller, or the table would delete it.
        Entry duplicate(0x10005);
        ASSERT_EQ(owning.insert(first), TVL_NO_ERROR);
        EXPECT_EQ(owning.insert(&duplicate), TVL_INV_CTX);
        EXPECT_EQ(owning.insert(nullptr), TVL_INV_CTX);
        EXPECT_EQ(owning.find(Key(0x10005)), first);
        EXPECT_EQ(owning.remove(Key(7)), TVL_NO_VAL);
        EXPECT_EQ(owning.count(), 1u);
        EXPECT_EQ(owning.remove(Key(0x10005)), TVL_NO_ERROR);
        EXPECT_EQ(deleted, 1);
        owning.insert(new Entry(1, &deleted));
        owning.insert(new Entry(2, &deleted));
    }
    // One deletion came from remove and two from the destructor.
    EXPECT_EQ(deleted, 3);  // the owning table's destructor cleared the rest

    Entry kept(5, &deleted);
    // With 0 as the second argument the table does not own its entries, so clear leaves the stack
    // object alive.
    tvlHashTable<Entry> viewing(4, 0);
    viewing.insert(&kept);
    viewing.clear();
    EXPECT_EQ(viewing.count(), 0u);
    EXPECT_EQ(deleted, 3);
    EXPECT_EQ(kept.id(), 5u);
}

TEST(CommlibBaseHashTable, IteratorWalksBucketsInOrderNewestFirstAndSeeks) {
    tvlHashTable<Entry> table(4, 1);
    for (uint32_t id : {1u, 5u, 2u, 9u, 4u}) table.insert(new Entry(id));
    // Buckets by id & 3: 0 {4}, 1 {9, 5, 1} (newest first), 2 {2}.
    const std::vector<uint32_t> order = {4, 9, 5, 1, 2};

    tvlTableIterator<Entry> it(table);
    std::vector<uint32_t> walked;
    for (Entry* e = it.first(); e != nullptr; e = it.next()) {
        EXPECT_EQ(it.ordinal(), int32_t(walked.size()));
        walked.push_back(e->id());
    }
    EXPECT_EQ(walked, order);
    EXPECT_EQ(it.ordinal(), -1);
    EXPECT_EQ(it.next(), nullptr);

    // Seeking places the iterator on the entry and sets its ordinal, so next goes on from there.
    ASSERT_EQ(it.seek(Key(5)), TVL_NO_ERROR);
    EXPECT_EQ(it.ordinal(), 2);
    EXPECT_EQ(it.next()->id(), 1u);
    EXPECT_EQ(it.next()->id(), 2u);
    EXPECT_EQ(it.next(), nullptr);
    // 13 & 3 is 1, the bucket of 9, 5 and 1.
    EXPECT_EQ(it.seek(Key(13)), TVL_NO_VAL);  // its bucket holds entries, not this one
    EXPECT_EQ(it.seek(Key(3)), TVL_NO_VAL);   // an empty bucket

    tvlHashTable<Entry> empty(4, 1);
    EXPECT_EQ(tvlTableIterator<Entry>(empty).first(), nullptr);
}

TEST(CommlibBaseHashTable, KeepsInsertingOnceItCannotGrow) {
    tvlHashTable<Entry> table(32768, 1);
    // This makes 131172 entries, 100 more than four for each of the 32768 buckets. Growth would be
    // due, but the bucket count is at its maximum, so the chains must simply get longer.
    constexpr uint32_t kEntries = 4 * 32768 + 100;
    for (uint32_t i = 0; i < kEntries; ++i) ASSERT_EQ(table.insert(new Entry(i)), TVL_NO_ERROR);
    EXPECT_EQ(table.bucketCount(), 32768);
    EXPECT_EQ(table.count(), kEntries);
    EXPECT_NE(table.find(Key(kEntries - 1)), nullptr);
}

}  // namespace
