// The box's framing: frames to the PC in both dialects, and the split of the PC's stream.
#include "vci/link_frames.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using vci::Dialect;
using vci::FrameReader;

// Checks whole frames byte by byte, including one spoiled on purpose through the `wrong` argument.
TEST(LinkFrames, FramesCarryTheHeaderAndOverTcpATrailer) {
    struct Case {
        Dialect dialect;
        uint8_t sequence;
        uint8_t channel;
        Bytes telegram;
        bool wrong;
        Bytes frame;
    };
    // In the second row 160 is 0xA0 with the complement 0x5F, channel 2 becomes the bit 0x04, and
    // the trailer is 0x10 + 0x20 = 0x30, low byte first. The spoiled row sends 0xFD where the
    // complement of 3 would be 0xFC; its empty telegram still gets a trailer, of zero.
    const Case cases[] = {
        {Dialect::bluetooth, 0, 0, {0x00, 0x00}, false, {0x00, 0xFF, 0x01, 0x00, 0x02, 0x00, 0, 0}},
        {Dialect::tcp,
         160,
         2,
         {0x10, 0x20},
         false,
         {0xA0, 0x5F, 0x04, 0x00, 0x02, 0x00, 0x10, 0x20, 0x30, 0x00}},
        {Dialect::tcp, 3, 1, {}, true, {0x03, 0xFD, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vci::encodeFrame(c.dialect, c.sequence, c.channel, c.telegram, c.wrong), c.frame);
}

TEST(LinkFrames, TheReaderSplitsSyncTelegramsAndFramesAcrossChunks) {
    FrameReader reader;
    const Bytes stream{0xF0, 0xF1, 0xF2, 0xF3,                          // sync
                       0x07, 0xF8, 0x04, 0x00, 0x02, 0x00, 0xAA, 0x01,  // channel 2
                       0x01, 0x01, 0x01, 0x00, 0x00, 0x00,              // bad complement: skipped
                       0x08, 0xF7, 0x01, 0x00, 0x00, 0x00};             // empty telegram, channel 0
    std::vector<FrameReader::Item> items;
    // Feeding single bytes makes every sync and frame span several calls, so the reader has to
    // keep an unfinished one between them.
    for (uint8_t b : stream) {
        const uint8_t one[1] = {b};
        for (auto& item : reader.feed(one)) items.push_back(std::move(item));
    }
    // The frame with the bad complement yields no item, and the reader finds the next good frame
    // behind it.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].kind, FrameReader::Item::Kind::sync);
    EXPECT_EQ(items[1].channel, 2);
    EXPECT_EQ(items[1].sequence, 7);
    EXPECT_EQ(items[1].telegram, (Bytes{0xAA, 0x01}));
    EXPECT_EQ(items[2].channel, 0);
    EXPECT_TRUE(items[2].telegram.empty());
    // Only a lower bound: the test leaves open how many headers the reader tries and rejects while
    // it looks for the next good one.
    EXPECT_GE(reader.badHeaders(), 1u);
}

}  // namespace
