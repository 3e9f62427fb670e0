// Automatic reading of a group on the manual clock: the thread's first pass runs at once and
// each further pass once the clock has moved by the interval, so the test counts passes at the
// seam (one request set each) and reads per token by name. Tokens 400, 401, 402 and 405, read
// at the names of their numbers, have the read priorities 0, 1, 2 and 5.
#include <thread>

#include "link_tokens.h"
#include "testsupport/clock_scope.h"

namespace commlib_api_test {
namespace {

constexpr uint32_t kInterval = 250;

class AutoReadRecorder : public GroupRecorder {
  public:
    using GroupRecorder::GroupRecorder;
    void evBeginAutoRead(TVLStatus status, uint32_t, uint16_t levels) override {
        heard(401);
        beginStatus = status;
        beginLevels = levels;
    }
    void evEndAutoRead() override { heard(405); }
    void evRead(TVLStatus, uint32_t maximumAge, uint16_t level) override {
        heard(406);
        ages.push_back(maximumAge);
        levels.push_back(level);
    }
    TVLStatus beginStatus = TVL_MEM_ERR;
    uint16_t beginLevels = 0xFFFF;
    std::vector<uint32_t> ages;
    std::vector<uint16_t> levels;
};

class CommlibAutoRead : public ModuleTest {
  protected:
    testsupport::ManualClockScope clock_{1000000};

    void SetUp() override {
        LinkTokens link(data);
        for (uint32_t t : {400u, 401u, 402u, 405u}) link.add(link.token(t, uint16_t(t)));
        open();
        module_ = module20();
        ASSERT_NE(module_, nullptr);
        ASSERT_EQ(module_->addGroup(&group_), TVL_NO_ERROR);
        for (uint32_t t : {400u, 401u, 402u, 405u}) {
            tvlItem* item = nullptr;
            ASSERT_EQ(group_->addItem(t, &item), TVL_NO_ERROR);
            item->setReadPriority(uint16_t(t - 400));
        }
    }

    size_t passes() { return wnx_.processings().size(); }
    // Moves the clock an interval at a time until at least `count` passes reached the seam.
    // A pass that ends between the look and the move may let one more run: tests judge the
    // passes that ran, as the Read events tell them.
    void runUntil(size_t count) {
        while (passes() < count) {
            clock_.advance(kInterval);
            std::this_thread::yield();
        }
    }
    // Reads at the seam per token, against the passes' levels: a token is read at every level
    // not below its priority, and in the first pass, when nothing has a value yet.
    void expectReadsOfLevels(const std::vector<uint16_t>& levels) {
        for (uint16_t priority : {0, 1, 2, 5}) {
            size_t expected = 0;
            for (size_t i = 0; i < levels.size(); ++i) expected += i == 0 || levels[i] >= priority;
            EXPECT_EQ(answers_.reads(uint16_t(400 + priority)), expected) << priority;
        }
    }
    // No pass follows however far the clock moves.
    void expectNoMorePasses() {
        const size_t before = passes();
        for (int i = 0; i < 5; ++i) {
            clock_.advance(kInterval);
            std::this_thread::yield();
        }
        EXPECT_EQ(passes(), before);
    }

    NameAnswers answers_{wnx_};
    tvlModule* module_ = nullptr;
    tvlGroup* group_ = nullptr;
};

TEST_F(CommlibAutoRead, PrioritiesAreReadInTheirShareOfEachCycle) {
    AutoReadRecorder heard(group_);
    ASSERT_EQ(group_->beginAutoRead(kInterval, 3), TVL_NO_ERROR);
    runUntil(6);
    group_->endAutoRead();
    expectNoMorePasses();

    service();
    EXPECT_EQ(heard.beginStatus, TVL_NO_ERROR);
    EXPECT_EQ(heard.beginLevels, 3);
    const size_t n = heard.levels.size();
    ASSERT_GE(n, 6u);
    EXPECT_EQ(n, passes());
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(heard.levels[i], i % 3) << i;
    EXPECT_EQ(heard.ages, std::vector<uint32_t>(n, 0));
    EXPECT_EQ(heard.count(405), 1u);
    // With six passes (two cycles): 6, 5, 3 and 1.
    expectReadsOfLevels(heard.levels);
}

TEST_F(CommlibAutoRead, NoLevelsReadAsOneLevel) {
    AutoReadRecorder heard(group_);
    ASSERT_EQ(group_->beginAutoRead(kInterval, 0), TVL_NO_ERROR);
    runUntil(3);
    group_->endAutoRead();
    service();
    EXPECT_EQ(heard.beginLevels, 0);
    ASSERT_GE(heard.levels.size(), 3u);
    EXPECT_EQ(heard.levels, std::vector<uint16_t>(heard.levels.size(), 0));
    expectReadsOfLevels(heard.levels);
}

TEST_F(CommlibAutoRead, ASecondStartLeavesOneThread) {
    AutoReadRecorder heard(group_);
    ASSERT_EQ(group_->beginAutoRead(kInterval, 1), TVL_NO_ERROR);
    runUntil(1);
    ASSERT_EQ(group_->beginAutoRead(kInterval, 1), TVL_NO_ERROR);
    runUntil(passes() + 2);
    group_->endAutoRead();
    group_->endAutoRead();  // nothing left to end
    expectNoMorePasses();
    service();
    std::vector<uint16_t> startsAndEnds;
    for (uint16_t code : heard.codes())
        if (code == 401 || code == 405) startsAndEnds.push_back(code);
    EXPECT_EQ(startsAndEnds, (std::vector<uint16_t>{401, 405, 401, 405}));
    EXPECT_EQ(heard.count(406), passes());
}

TEST_F(CommlibAutoRead, DestroyingTheGroupEndsItsThread) {
    ASSERT_EQ(group_->beginAutoRead(kInterval, 2), TVL_NO_ERROR);
    runUntil(2);
    ASSERT_EQ(module_->removeGroup(group_), TVL_NO_ERROR);
    group_ = nullptr;
    expectNoMorePasses();
}

}  // namespace
}  // namespace commlib_api_test
