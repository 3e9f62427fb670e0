// Reference counts, the counted buffer and the shared string.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "commlib/ref_count.h"
#include "commlib/tvl_string.h"

namespace {

// The destructor adds to a counter owned by the test, so a missing or a second deletion shows as a
// wrong number.
class Counted : public tvlRefCount {
  public:
    // The 1 given to the base is not a starting count: the first addRef below returns 1, so the
    // object starts at 0.
    explicit Counted(int* deleted) : tvlRefCount(1), deleted_(deleted) {}
    ~Counted() override { ++*deleted_; }

  private:
    int* deleted_;
};

// release returns the count that is left. Reaching 0 deletes the object only when the argument is
// 0; otherwise the caller must delete it.
TEST(CommlibBaseString, ReleaseDeletesAtZeroUnlessKeptAndNeverBelowZero) {
    int deleted = 0;
    auto* kept = new Counted(&deleted);
    EXPECT_EQ(kept->release(0), 0u);  // already 0: nothing happens
    EXPECT_EQ(kept->addRef(), 1u);
    EXPECT_EQ(kept->release(1), 0u);  // the caller keeps it
    EXPECT_EQ(deleted, 0);
    delete kept;
    EXPECT_EQ(deleted, 1);

    auto* object = new Counted(&deleted);
    object->addRef();
    object->addRef();
    EXPECT_EQ(object->release(0), 1u);
    EXPECT_EQ(object->release(0), 0u);
    EXPECT_EQ(deleted, 2);
}

TEST(CommlibBaseString, CountsBeyondSixteenBitsKeepTheBufferAlive) {
    auto* buffer = new tvlAllocRef(4);
    constexpr uint32_t kHolders = 70000;  // a 16-bit count would wrap to 4464 here
    for (uint32_t i = 0; i < kHolders; ++i) buffer->addRef();
    // The loop starts at 1 and so releases one time less than was added, leaving a single holder.
    for (uint32_t i = 1; i < kHolders; ++i) buffer->release(0);
    EXPECT_EQ(buffer->count(), 1u);
    buffer->data()[0] = 1;  // still ours
    // The last holder goes here, so the buffer must not be touched afterwards.
    EXPECT_EQ(buffer->release(0), 0u);
}

TEST(CommlibBaseString, BufferGrowsExactlyAndZeroFills) {
    // This buffer lives on the stack, so the test deletes nothing and never calls release on it.
    tvlAllocRef buffer(3);
    EXPECT_EQ(buffer.capacity(), 3);
    buffer.data()[0] = 'x';
    EXPECT_TRUE(buffer.reserve(10));
    EXPECT_EQ(buffer.capacity(), 10);
    EXPECT_EQ(buffer.data()[0], 'x');
    for (int i = 3; i < 10; ++i) EXPECT_EQ(buffer.data()[i], 0);
    EXPECT_TRUE(buffer.reserve(2));  // never shrinks
    EXPECT_EQ(buffer.capacity(), 10);
}

TEST(CommlibBaseString, AssignFindSubstrTrimAndAt) {
    tvlString s;
    EXPECT_STREQ(s.at(0), "");
    s.assign("", 0);
    EXPECT_EQ(s.body()->capacity(), 1);
    EXPECT_STREQ(s.at(0), "");

    // The length is only an upper limit, so the whole text is taken. Its 9 characters put 'a' at
    // 2, the dots at 3 and 5 and 'c' at 6; with the terminator the capacity is 10.
    s.assign("  a.b.c  ", 0xFFFF);
    // The second argument says which occurrence is wanted, counted from 1; 0 finds nothing.
    EXPECT_EQ(s.find('.', 1), 3);
    EXPECT_EQ(s.find('.', 2), 5);
    EXPECT_EQ(s.find('a', 2), tvlString::npos);
    EXPECT_EQ(s.find('.', 0), tvlString::npos);
    // The two flags choose the leading and the trailing blanks. The result is a new string, so s
    // keeps its blanks for the checks below.
    EXPECT_STREQ(s.trim(1, 1).at(0), "a.b.c");
    EXPECT_STREQ(s.trim(1, 0).at(0), "a.b.c  ");
    EXPECT_STREQ(s.trim(0, 1).at(0), "  a.b.c");
    EXPECT_STREQ(s.substr(2, 3).at(0), "a.b");
    EXPECT_STREQ(s.substr(4, tvlString::npos).at(0), "b.c  ");
    EXPECT_STREQ(s.substr(4, 200).at(0), "b.c  ");  // cut to the characters present
    EXPECT_STREQ(s.substr(10, 2).at(0), "");        // at or beyond the capacity
    EXPECT_STREQ(s.substr(500, 2).at(0), "");
    EXPECT_STREQ(s.at(2), "a.b.c  ");
    EXPECT_STREQ(s.at(10), "");
    EXPECT_STREQ(s.at(5000), "");

    tvlString joined = s.trim(1, 1) + "/x" + s.substr(2, 1);
    EXPECT_STREQ(joined.at(0), "a.b.c/xa");
    EXPECT_STREQ((tvlString() + nullptr).at(0), "");
    s.assign(nullptr, 5);
    EXPECT_STREQ(s.at(0), "");
}

TEST(CommlibBaseString, CopiesShareUntilOneChanges) {
    tvlString a;
    a.assign("MixedCase", 0xFFFF);
    tvlString b = a;
    ASSERT_EQ(a.body(), b.body());
    // The change must first give b a body of its own, or a would turn to lower case too.
    b.toLower();
    EXPECT_NE(a.body(), b.body());
    EXPECT_STREQ(a.at(0), "MixedCase");
    EXPECT_STREQ(b.at(0), "mixedcase");

    tvlString c = a;
    c.assign("other", 0xFFFF);  // takes a body of its own
    EXPECT_STREQ(a.at(0), "MixedCase");
    EXPECT_STREQ(c.at(0), "other");
    c = a;
    EXPECT_EQ(c.body(), a.body());
}

TEST(CommlibBaseString, CopiesOnManyThreadsCountEveryHolder) {
    tvlString shared;
    shared.assign("shared text", 0xFFFF);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&shared] {
            for (int i = 0; i < 2000; ++i) {
                tvlString copy = shared;
                copy.toLower();
                // In a thread, a failed ASSERT leaves only this lambda; the other threads run on.
                ASSERT_STREQ(copy.at(0), "shared text");
            }
        });
    for (auto& th : threads) th.join();
    // All 16000 copies are gone after the joins, so a lost addRef or release would leave a count
    // other than 1.
    EXPECT_EQ(shared.body()->count(), 1u);
}

}  // namespace
