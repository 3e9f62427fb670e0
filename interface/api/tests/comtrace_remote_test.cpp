// Remote trace windows as the remote client uses them: names of their own beside a local
// trace of the same number, blocks in and converted items out, the block that does not fit
// the window, a reader that was lapped and catches up, and a receive thread writing while
// the API thread reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "comtrace/remote_window.h"
#include "comtrace_fixture.h"

namespace comtrace_test {
namespace {

using namespace kavolib::comtrace;

// Items are laid end to end without separators, the form in which remTrcWrite takes several at
// once.
Bytes join(const std::vector<Bytes>& items) {
    Bytes block;
    for (const Bytes& item : items) block.insert(block.end(), item.begin(), item.end());
    return block;
}

// The number is stored twice, as time and as data. Reading converts the time, so tests identify an
// item by its data, at offset 6 of the converted item. With four data bytes the raw item takes 12
// bytes: 6 + 4, filled up to a multiple of six.
Bytes numbered(uint32_t number) {
    Bytes data(4);
    base::writeLe32(data.data(), number);
    return rawItem(34, number, data);
}

// Opens the block by its shared name on each call, so the result also tells whether the name
// exists: it is empty once the window is closed. The bytes are copied because the view is unmapped
// before returning.
Bytes remoteAdmin(int32_t word) {
    auto mapping = win::FileMapping::open(remoteTraceNames(word).admin);
    if (!mapping) return {};
    auto* view = static_cast<uint8_t*>(win::mapView(mapping));
    Bytes copy(view, view + kAdminBlockSize);
    win::unmapView(view);
    return copy;
}

class RemoteTraceWindowTest : public ::testing::Test {
  protected:
    using Item = TakenItem;
    Item next() {
        return takeItem([this](uint8_t** item, uint16_t* length) { return remTrcGetItem(window_, item, length); });
    }
    int32_t write(const Bytes& block) { return remTrcWrite(window_, block.data(), uint32_t(block.size())); }

    testsupport::TempRoot root_{"comtrace"};
    RemoteTraceWindow window_;
};

// Context 0's local trace and slot word 0's remote window live side by side.
class RemoteBesideLocal : public ComTraceServiceTest {};

// Both traces run under the number 0 at once. The window sizes, 4096000 against 1200, tell the two
// administration blocks apart, so a shared name would show up as a wrong size.
TEST_F(RemoteBesideLocal, RemoteWindowsHaveNamesOfTheirOwn) {
    ASSERT_EQ(kComTrcReady, comTrcActivate(0));
    RemoteTraceWindow remote;
    ASSERT_EQ(kComTrcReady, remTrcOpen(remote, 0));
    EXPECT_TRUE(remTrcIsOpen(remote));
    const Bytes admin = remoteAdmin(0);
    ASSERT_EQ(kAdminBlockSize, admin.size());
    EXPECT_EQ(92u, base::readLe32(&admin[0]));
    EXPECT_EQ(4096000u, base::readLe32(&admin[4]));
    EXPECT_EQ(6u, base::readLe16(&admin[88]));
    EXPECT_EQ(5u, base::readLe16(&admin[90]));
    EXPECT_EQ(1200u, base::readLe32(&adminBlock(0)[4])) << "the local trace is untouched";
    EXPECT_NE(localTraceNames(0).window, remoteTraceNames(0).window);
    EXPECT_NE(localTraceNames(0).mutex, remoteTraceNames(0).mutex);

    EXPECT_EQ(kComTrcError, remTrcOpen(remote, 0)) << "already open";
    // The refused second open left the first window open, so this close still has something to
    // end. Inactive is the expected answer of a successful close, and the missing block proves it.
    EXPECT_EQ(kComTrcInactive, remTrcClose(remote));
    EXPECT_TRUE(remoteAdmin(0).empty());
    EXPECT_FALSE(remTrcIsOpen(remote));
}

TEST_F(RemoteTraceWindowTest, BlocksInConvertedItemsOut) {
    uint8_t* item = nullptr;
    uint16_t length = 0;
    // Before the open, reading and writing both answer inactive. After it, a write of zero bytes
    // answers empty, even with a null pointer.
    EXPECT_EQ(kComTrcInactive, remTrcGetItem(window_, &item, &length));
    EXPECT_EQ(kComTrcInactive, write(numbered(1)));
    ASSERT_EQ(kComTrcReady, remTrcOpen(window_, 3));
    EXPECT_EQ(kComTrcEmpty, remTrcWrite(window_, nullptr, 0));
    Item empty = next();
    EXPECT_EQ(kComTrcEmpty, empty.status);
    EXPECT_EQ(6, empty.length);

    ASSERT_EQ(kComTrcReady, write(join({numbered(10), rawItem(240, 4, {'o', 'k'})})));
    // Offset 12 holds the write position. The state item has 10 bytes and the text item 8, and
    // each is filled up to 12.
    EXPECT_EQ(24u, base::readLe32(&remoteAdmin(3)[12])) << "two 12-byte steps";
    Item state = next();
    ASSERT_EQ(kComTrcReady, state.status);
    EXPECT_EQ(10, state.length);
    EXPECT_EQ(128u, base::readLe32(state.bytes + 1)) << "10 * 64 / 5";
    Item text = next();
    ASSERT_EQ(kComTrcReady, text.status);
    // The sequence number of a text is not a time and stays 4. Converted like the item before it,
    // it would be 4 * 64 / 5 = 51.
    EXPECT_EQ(4u, base::readLe32(text.bytes + 1));
    EXPECT_EQ(kComTrcEmpty, next().status);
}

TEST_F(RemoteTraceWindowTest, ABlockLargerThanTheWindowLeavesOnlyTheOverrunItem) {
    ASSERT_EQ(kComTrcReady, remTrcOpen(window_, 1));
    ASSERT_EQ(kComTrcReady, write(numbered(1)));
    // One byte more than the window holds. The block is refused as a whole: the writer starts a
    // new lap (offset 16 becomes 1) and places a six-byte overrun item at the start, which leaves
    // the write position at 6.
    EXPECT_EQ(kComTrcOverrun, write(Bytes(kRemoteWindowSize + 1, 0x22)));
    const Bytes admin = remoteAdmin(1);
    EXPECT_EQ(6u, base::readLe32(&admin[12]));
    EXPECT_EQ(1u, base::readLe32(&admin[16]));
    auto mapping = win::FileMapping::open(remoteTraceNames(1).window);
    auto* view = static_cast<uint8_t*>(win::mapView(mapping));
    EXPECT_EQ(Bytes({2, 0, 0, 0, 0, 0}), Bytes(view, view + 6));
    EXPECT_EQ(0u, std::count(view, view + kRemoteWindowSize, 0x22)) << "nothing of the block";
    win::unmapView(view);
    // The overrun is reported once and the next read finds nothing, unlike the local trace, whose
    // overrun stays until comTrcSynchronize.
    EXPECT_EQ(kComTrcOverrun, next().status) << "the unread item was overwritten";
    EXPECT_EQ(kComTrcEmpty, next().status) << "the reader caught up with the writer";
}

TEST_F(RemoteTraceWindowTest, ALappedReaderGoesOnWithTheNewestItems) {
    ASSERT_EQ(kComTrcReady, remTrcOpen(window_, 2));
    // Three fillers take 3,600,000 of the 4,096,000 bytes and the fourth passes the end, so the
    // writer laps a reader that has taken nothing. Filler items carry 0, so the 77 written
    // afterwards cannot be mistaken for one of them.
    const Bytes filler = join(std::vector<Bytes>(100000, numbered(0)));  // 1,200,000 bytes
    for (int i = 0; i < 4; ++i) ASSERT_EQ(kComTrcReady, write(filler));
    EXPECT_EQ(kComTrcOverrun, next().status);
    ASSERT_EQ(kComTrcReady, write(numbered(77)));
    Item item = next();
    ASSERT_EQ(kComTrcReady, item.status);
    EXPECT_EQ(77u, base::readLe32(item.bytes + 6));
}

// Under ThreadSanitizer too: the receive thread writes while the API thread reads.
TEST_F(RemoteTraceWindowTest, ThreadsWriterAndReaderMeetOnlyThroughTheWindow) {
    ASSERT_EQ(kComTrcReady, remTrcOpen(window_, 4));
    constexpr uint32_t kItems = 20000;
    std::thread receiver([this] {
        // 20000 is a multiple of four, so the last block ends exactly with the number the reading
        // loop waits for. All items together take 240,000 bytes, far less than the window, so the
        // writer never wraps here.
        for (uint32_t n = 1; n <= kItems; n += 4)
            write(join({numbered(n), numbered(n + 1), numbered(n + 2), numbered(n + 3)}));
    });
    uint32_t last = 0;
    while (last < kItems) {
        Item item = next();
        ASSERT_TRUE(item.status == kComTrcReady || item.status == kComTrcEmpty ||
                    item.status == kComTrcOverrun) << item.status;
        if (item.status != kComTrcReady) continue;
        const uint32_t number = base::readLe32(item.bytes + 6);
        // Numbers start at 1 and must grow strictly, so a repeated, stale or half-written item
        // fails.
        ASSERT_GT(number, last) << "items come in order";
        last = number;
    }
    // Joining first makes sure the writer has finished, so the empty answer below is final.
    receiver.join();
    EXPECT_EQ(kComTrcEmpty, next().status);
}

}  // namespace
}  // namespace comtrace_test
