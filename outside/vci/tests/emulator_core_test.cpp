// The box's link without I/O, on made-up times: sync answers, command answers, trace items at
// their rate, and the faults.
#include "vci/emulator_core.h"

#include <gtest/gtest.h>

#include <vector>

#include "pc_bytes.h"

namespace {

using Bytes = std::vector<uint8_t>;
using vci::Dialect;

using vci::tests::kSync;
using vci::tests::kVersionCommand;

Bytes all(const std::vector<vci::LinkOutput>& outs) {
    Bytes b;
    for (const auto& o : outs) b.insert(b.end(), o.bytes.begin(), o.bytes.end());
    return b;
}

TEST(EmulatorCore, AnswersSyncAndCommandsInBothDialects) {
    struct Case {
        Dialect dialect;
        bool alternate;
        Bytes expected;
    };
    const Case cases[] = {
        {Dialect::bluetooth,
         true,  // the serial box knows only the first answer
         {0xF5, 0xF4, 0xF3, 0xF2, 0xF1, 0xF0, 0x00, 0xFF, 0x01, 0x00, 0x04, 0x00, 0, 0, 2, 0x10}},
        {Dialect::tcp,
         true,
         {0xF3, 0xF2, 0xF1, 0xF0, 0x33, 0x66, 0x00, 0xFF, 0x01, 0x00, 0x04, 0x00, 0, 0, 2, 0x10,
          0x12, 0x00}},
    };
    for (const Case& c : cases) {
        vci::Firmware fw;
        vci::EmulatorCore core(fw, {c.dialect, c.alternate, 0, {}});
        core.connect(0);
        core.onBytes(kSync, 0);
        core.onBytes(kVersionCommand, 1);
        EXPECT_EQ(all(core.takeDue(1)), c.expected);
        EXPECT_TRUE(core.synchronised());
        EXPECT_EQ(core.stats().telegrams[0], 1u);
        EXPECT_FALSE(core.nextDue().has_value());
    }
}

TEST(EmulatorCore, DelaysDroppedSyncAnswersAndTraceItemsFollowTheClock) {
    vci::Firmware fw;
    vci::LinkOptions options{Dialect::bluetooth, false, 10, {}};
    options.faults.dropSyncAnswers = 1;
    options.faults.answerDelayMs = 30;
    options.faults.syncAnswerDelayMs = 5;
    vci::EmulatorCore core(fw, options);
    core.connect(0);
    core.onBytes(kSync, 0);
    EXPECT_FALSE(core.nextDue().has_value());  // the first sync stays unanswered
    core.onBytes(kSync, 100);
    EXPECT_EQ(core.nextDue(), 105u);
    EXPECT_TRUE(core.takeDue(104).empty());
    EXPECT_EQ(core.takeDue(105).size(), 1u);
    core.onBytes(kVersionCommand, 105);
    EXPECT_EQ(core.nextDue(), 115u);  // the first trace item comes before the late answer
    const auto items = core.takeDue(130);
    ASSERT_EQ(items.size(), 2u);                     // items at 115 and 125
    EXPECT_EQ(items[1].bytes[2], 0x02);              // channel 1
    EXPECT_EQ(items[1].bytes[6], 240);               // a text item
    EXPECT_EQ(items[1].bytes[8], 2);                 // with sequence number 2
    EXPECT_EQ((items[1].bytes.size() - 6) % 6, 0u);  // whole granules
    const auto answer = core.takeDue(135);
    ASSERT_EQ(answer.size(), 2u);  // the answer and the item, both due at 135
    EXPECT_EQ(answer[0].bytes[2], 0x01);
    EXPECT_EQ(answer[1].bytes[2], 0x02);
    EXPECT_EQ(core.stats().syncTelegrams, 2u);
    EXPECT_EQ(core.stats().syncAnswers, 1u);
}

// A box still busy with a telegram when the PC resynchronises: its answer follows the sync
// answer; the next telegram is answered at once.
TEST(EmulatorCore, AHeldAnswerFollowsTheNextSyncAnswer) {
    vci::Firmware fw;
    fw.queueAnswer(0x0A, {0x00, 0x00, 0xA1});
    fw.queueAnswer(0x0A, {0x00, 0x00, 0xA2});
    vci::LinkOptions options{Dialect::bluetooth, false, 0, {}};
    options.faults.answersAfterNextSync = 1;
    vci::EmulatorCore core(fw, options);
    core.connect(0);
    core.onBytes(kSync, 0);
    EXPECT_EQ(core.takeDue(0).size(), 1u);
    core.onBytes(kVersionCommand, 1);
    EXPECT_TRUE(core.takeDue(1000).empty());
    core.onBytes(kSync, 1000);
    const auto resync = core.takeDue(1000);
    ASSERT_EQ(resync.size(), 2u);
    EXPECT_EQ(resync[0].bytes, (Bytes{0xF5, 0xF4, 0xF3, 0xF2, 0xF1, 0xF0}));
    EXPECT_EQ(resync[1].bytes, (Bytes{0x00, 0xFF, 0x01, 0x00, 0x03, 0x00, 0x00, 0x00, 0xA1}));
    core.onBytes(kVersionCommand, 1001);
    EXPECT_EQ(all(core.takeDue(1001)),
              (Bytes{0x01, 0xFE, 0x01, 0x00, 0x03, 0x00, 0x00, 0x00, 0xA2}));
}

TEST(EmulatorCore, FramesAreNumberedAndFaultsHitTheirFrame) {
    vci::Firmware fw;
    vci::LinkOptions options{Dialect::bluetooth, false, 0, {}};
    options.faults.badComplementFrame = 1;
    vci::EmulatorCore core(fw, options);
    core.connect(0);
    core.onBytes(kSync, 0);
    core.takeDue(0);
    core.flood(1, 10000, 0);  // frames 0, 1, 2: 4096 + 4096 + 1808
    const auto flood = core.takeDue(0);
    ASSERT_EQ(flood.size(), 3u);
    EXPECT_EQ(flood[2].bytes.size(), 6u + 1808);
    EXPECT_EQ(flood[0].bytes[1], 0xFF);
    EXPECT_NE(flood[1].bytes[1], uint8_t(flood[1].bytes[0] ^ 0xFF));
    EXPECT_EQ(flood[2].bytes[0], 2);

    for (int i = 0; i < 158; ++i) core.send(0, {1}, 0);
    const auto many = core.takeDue(0);
    EXPECT_EQ(many[157].bytes[0], 160);  // the box's numbering wraps at 160 too
    core.send(0, {1}, 0);
    EXPECT_EQ(core.takeDue(0)[0].bytes[0], 0);

    core.cutNextFrame();
    core.send(0, {1, 2, 3, 4}, 0);
    core.send(0, {5}, 0);
    const auto cut = core.takeDue(0);
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].bytes.size(), 6u + 2);
    EXPECT_TRUE(cut[0].close);
    core.send(0, {6}, 0);
    EXPECT_TRUE(core.takeDue(0).empty());  // the link is gone
}

}  // namespace
