// Dependencies of items on module 20 with tokens read by name through the recording seam:
// 100 and 104 are plain references; 101 depends (rule 0) on 102, so it is blocked while 102
// reads 0; 0x80000003 cannot be read. Guarded: 200 (rule 0 on 100, reads) and 205 (rule 1 on
// 100, reads), 201 (rule 3 on 100, writes), 202 (rule 2 on 104 and rule 3 on 100, writes), 203
// (rule 0 on 101), 204 (on 0x80000003), 310 and 311 (rule 0 on each other), 312 (rule 0 on
// 310), and in array 7 (two positions) 206 (rule 0 on 100) and 207 (rule 3 on 100, writes).
#include "commlib/array.h"
#include "commlib/dependency.h"
#include "commlib/dependency_twins.h"
#include "commlib/group_imp.h"
#include "commlib/session_types.h"
#include "link_tokens.h"

namespace commlib_api_test {
namespace {

// Checks how a dependency lets the value of one item block the reading or writing of another, and
// how blocked writes are resolved. Each test starts from a data set written and opened in SetUp,
// adds guarded items to a group, an array or the module, and steers the references through the
// answers the seam gives by name. A judgement starts as unknown, is made by a check, a read or a
// write, and then decides whether a request reaches the seam. The tests compare returned status,
// blocking state and the requests counted per name. Later tests cover the hidden reference items,
// which live only as long as something outside holds them.
constexpr uint32_t kNoRead = 0x80000003u;
// Combined with the rule number in one byte: kWrite | 3 gives 0x13, rule 3 applied to writes,
// while kRead | 0 gives 0x00, rule 0 applied to reads.
constexpr uint8_t kRead = 0x00, kWrite = 0x10;

// Adds the dependency event to the item's recorder as code 602 and keeps the blocking state it
// carried. The tests call service() before they look at the count.
class DepRecorder : public ItemRecorder {
  public:
    using ItemRecorder::ItemRecorder;
    void evDepChange(uint32_t, TVLDepRule, TVLComType, short, TVLBlocking blocking) override {
        heard(602);
        last = blocking;
    }
    TVLBlocking last = TVL_BLK_UNKNOWN;
};

class CommlibDeps : public ModuleTest {
  protected:
    // All tokens must be in `data` before open(), because open() writes the files and connects a
    // system to them.
    void SetUp() override {
        LinkTokens link(data);
        link.add(link.token(100, 0x100));
        link.add(link.token(101, 0x101, false, {{102, kRead | 0}}));
        link.add(link.token(102, 0x102));
        link.add(link.token(104, 0x104));
        // Built by hand so that it has no read expression: the mask 0x0A lacks the bit 0x01 that
        // the fixture's readable tokens carry, and readExp is left unset. Only its addition as a
        // reference, through token 204, is tested.
        tvldata::ModuleToken noRead;
        noRead.token = kNoRead;
        noRead.mask = 0x0A;
        noRead.writeExps = {5};
        noRead.type = 2;
        noRead.size = 2;
        data.modules[0].tokens.push_back(noRead);
        link.add(link.token(200, 0x200, false, {{100, kRead | 0}}));
        link.add(link.token(201, 0x201, true, {{100, kWrite | 3}}));
        // The order counts: dependency(0) of 202 is the minimum taken from 104, dependency(1) the
        // maximum taken from 100.
        link.add(link.token(202, 0x202, true, {{104, kWrite | 2}, {100, kWrite | 3}}));
        link.add(link.token(203, 0x203, false, {{101, kRead | 0}}));
        link.add(link.token(204, 0x204, false, {{kNoRead, kRead | 0}}));
        link.add(link.token(205, 0x205, false, {{100, kRead | 1}}));
        link.add(link.token(310, 0x310, false, {{311, kRead | 0}}));
        link.add(link.token(311, 0x311, false, {{310, kRead | 0}}));
        link.add(link.token(312, 0x312, false, {{310, kRead | 0}}));
        // The {1} gives linear positions 0 and 1. Both array items depend on token 100, which lies
        // outside the array.
        data.modules[0].arrays = {{7,
                                   0,
                                   {1},
                                   {link.token(206, 0x206, false, {{100, kRead | 0}}),
                                    link.token(207, 0x207, true, {{100, kWrite | 3}})}}};
        open();
        module_ = module20();
        ASSERT_NE(module_, nullptr);
        ASSERT_EQ(module_->addGroup(&group_), TVL_NO_ERROR);
    }

    tvlItem* add(uint32_t token) {
        tvlItem* item = nullptr;
        EXPECT_EQ(group_->addItem(token, &item), TVL_NO_ERROR);
        return item;
    }
    // The item of `token` in array 7, at `position`.
    tvlItem* arrayItem(uint32_t token, uint16_t position) {
        // The position is set last, and the item's desired value afterwards belongs to that
        // position: the same item shows another one once the array's index moves.
        tvlArray* array = nullptr;
        EXPECT_EQ(module_->addArray(7, &array), TVL_NO_ERROR);
        tvlItem* item = nullptr;
        EXPECT_EQ(array->addItem(token, &item), TVL_NO_ERROR);
        EXPECT_EQ(array->setLinearIndex(position), TVL_NO_ERROR);
        return item;
    }
    // The reference read again from the seam, as the next check sees it.
    void refresh(tvlDependency& d, uint16_t name, uint16_t value) {
        // Setting the answer alone changes only what the seam will say; the read brings the new
        // value into the reference item.
        answers_.set(name, value);
        ASSERT_EQ(d.getRefItem()->read(0), TVL_NO_ERROR);
    }
    uint16_t itemsHeld(tvlGroup& g) {
        tvlLocalGroup* local = g.obj()->localImp();
        // Between beginInternal() and endInternal() numItems() also counts hidden reference items:
        // a group with just item 200 counts 1 outside the pair and 2 inside it. The pair must be
        // closed before returning, or later counts would include them too.
        local->beginInternal();
        const uint16_t n = g.numItems();
        local->endInternal();
        return n;
    }

    // A name that was never set answers 0, so rule 0 on an untouched reference blocks; many tests
    // rely on this.
    NameAnswers answers_{wnx_};
    tvlModule* module_ = nullptr;
    tvlGroup* group_ = nullptr;
};

TEST_F(CommlibDeps, ReadRulesJudgeTheReferenceValue) {
    // Rule 0 blocks at 0 and passes at 5; rule 1 does the reverse.
    struct Case {
        uint32_t token;
        uint16_t reference;
        TVLBlocking blocking;
    } cases[] = {{200, 0, TVL_BLK_TRUE},
                 {200, 5, TVL_BLK_FALSE},
                 {205, 0, TVL_BLK_FALSE},
                 {205, 5, TVL_BLK_TRUE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.token << " at " << c.reference);
        tvlDependency* d = add(c.token)->dependency(0);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->isBlocking(), TVL_BLK_UNKNOWN);
        refresh(*d, 0x100, c.reference);
        EXPECT_EQ(d->check(), TVL_NO_ERROR);
        EXPECT_EQ(d->isBlocking(), c.blocking);
        // Token 200 and token 205 each come up twice; removing the item gives the second case a
        // new dependency that is unknown again.
        ASSERT_EQ(group_->removeItem(c.token), TVL_NO_ERROR);
    }
}

TEST_F(CommlibDeps, IgnoreAndEnforcePostOnlyRealChanges) {
    tvlItem* item = add(200);
    DepRecorder heard(item);
    tvlDependency* d = item->dependency(0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(item->numDependencies(), 1);
    EXPECT_EQ(item->dependency(1), nullptr);
    EXPECT_EQ(d->getRefToken(), 100u);
    EXPECT_EQ(d->getRule(), TVL_DEP_TRUE);
    EXPECT_EQ(d->getComType(), TVL_COM_READ);
    EXPECT_EQ(&d->getItem(), item);

    d->enforce();  // already enforced
    // Token 100 answers 0, so the state goes from unknown to blocking, which is the one event
    // counted below.
    EXPECT_EQ(d->check(), TVL_NO_ERROR);
    EXPECT_EQ(d->check(), TVL_NO_ERROR);  // the same judgement: no second event
    EXPECT_EQ(d->isBlocking(), TVL_BLK_TRUE);
    service();
    EXPECT_EQ(heard.count(602), 1u);

    // The key with its lowest bit flipped is refused and leaves the dependency enforced, so the
    // next check still blocks and posts nothing.
    EXPECT_EQ(d->ignore(TVL_DEP_OVERRIDE_KEY ^ 1), TVL_INV_KEY);
    EXPECT_EQ(d->check(), TVL_NO_ERROR);
    EXPECT_EQ(d->isBlocking(), TVL_BLK_TRUE);
    service();
    EXPECT_EQ(heard.count(602), 1u);

    EXPECT_EQ(d->ignore(TVL_DEP_OVERRIDE_KEY), TVL_NO_ERROR);
    EXPECT_EQ(d->isBlocking(), TVL_BLK_FALSE);
    // While ignored, a check leaves the state not blocking although the reference still reads 0.
    EXPECT_EQ(d->check(), TVL_NO_ERROR);
    EXPECT_EQ(d->isBlocking(), TVL_BLK_FALSE);
    service();
    EXPECT_EQ(heard.count(602), 2u);
    EXPECT_EQ(heard.last, TVL_BLK_FALSE);

    // Enforcing again forgets the judgement instead of restoring the earlier one: the state is
    // unknown until the next check. The second call changes nothing, so the count goes from 2 to 3
    // only.
    d->enforce();
    EXPECT_EQ(d->isBlocking(), TVL_BLK_UNKNOWN);
    d->enforce();
    service();
    EXPECT_EQ(heard.count(602), 3u);
    EXPECT_EQ(heard.last, TVL_BLK_UNKNOWN);
    EXPECT_EQ(d->check(), TVL_NO_ERROR);
    EXPECT_EQ(d->isBlocking(), TVL_BLK_TRUE);
}

TEST_F(CommlibDeps, TheSwitchOffAndABlockedReferenceBlockNothing) {
    tvlDependency* onBlocked = add(203)->dependency(0);
    ASSERT_NE(onBlocked, nullptr);
    // 102 reads 0, so 101 is blocked and has no value to judge. That neither fails the check nor
    // blocks 203.
    EXPECT_EQ(onBlocked->check(), TVL_NO_ERROR);
    EXPECT_EQ(onBlocked->isBlocking(), TVL_BLK_FALSE);
    EXPECT_EQ(answers_.reads(0x101), 0u);  // 101 itself was refused

    ASSERT_EQ(module_->depDisable(TVL_DEP_OVERRIDE_KEY), TVL_NO_ERROR);
    tvlDependency* d = add(200)->dependency(0);
    // With dependencies disabled in the module the check passes without asking for 100, whose
    // answer of 0 would otherwise block.
    EXPECT_EQ(d->check(), TVL_NO_ERROR);
    EXPECT_EQ(d->isBlocking(), TVL_BLK_FALSE);
    EXPECT_EQ(answers_.reads(0x100), 0u);
}

TEST_F(CommlibDeps, ACycleOfDependenciesEndsInsteadOfRecursing) {
    answers_.set(0x310, 7);
    answers_.set(0x311, 5);
    tvlItem* item = add(310);
    // Reading 310 needs 311, which in turn depends on 310. The loop is cut there: 311 is read
    // once, its 5 satisfies rule 0, and 310 is then read as 7.
    EXPECT_EQ(item->read(0), TVL_NO_ERROR);
    EXPECT_EQ(item->getValue().asUint16(), 7);
    EXPECT_EQ(item->dependency(0)->isBlocking(), TVL_BLK_FALSE);
    EXPECT_EQ(answers_.reads(0x311), 1u);
}

TEST_F(CommlibDeps, ItemsOfACycleGoWithTheirLastReferenceFromOutside) {
    // 310 and 311 hold each other through their dependencies.
    add(310);
    // 310 and its hidden reference 311. Removing 310 must free both, though each is still referred
    // to by the other.
    EXPECT_EQ(itemsHeld(*group_), 2);
    ASSERT_EQ(group_->removeItem(310), TVL_NO_ERROR);
    EXPECT_EQ(itemsHeld(*group_), 0);

    // While the caller holds one of them, it keeps the other.
    add(310);
    add(311);
    ASSERT_EQ(group_->removeItem(310), TVL_NO_ERROR);
    // 311 was added by the caller as well, so 310 stays on as its hidden reference.
    EXPECT_EQ(itemsHeld(*group_), 2);
    EXPECT_NE(group_->findItem(311)->dependency(0)->getRefItem(), nullptr);
    group_->clearItems();
    EXPECT_EQ(itemsHeld(*group_), 0);

    // In the module, with 312 outside the cycle holding into it: the cycle stays while 312
    // does, and goes with it.
    const uint16_t moduleItems = itemsHeld(*module_);
    ASSERT_EQ(module_->addItem(312, nullptr), TVL_NO_ERROR);
    ASSERT_EQ(module_->addItem(310, nullptr), TVL_NO_ERROR);
    ASSERT_EQ(module_->removeItem(310), TVL_NO_ERROR);
    // 312 holds 310 and 310 holds 311, which makes three more than at the start although only 312
    // is still added by the caller.
    EXPECT_EQ(itemsHeld(*module_), moduleItems + 3);
    ASSERT_EQ(module_->removeItem(312), TVL_NO_ERROR);
    EXPECT_EQ(itemsHeld(*module_), moduleItems);
}

TEST_F(CommlibDeps, ABlockedReadSendsNothingUntilACheckClearsIt) {
    tvlItem* item = add(200);
    EXPECT_EQ(item->read(0), TVL_DEP_BLK);
    EXPECT_EQ(answers_.reads(0x200), 0u);
    tvlValue v;
    EXPECT_EQ(item->getValue(v), TVL_DEP_BLK);
    // A blocked item is no failure for the group's read, while the item's own read reports it.
    EXPECT_EQ(group_->read(0, 0), TVL_NO_ERROR);  // the group skips it
    EXPECT_EQ(answers_.reads(0x200), 0u);
    EXPECT_EQ(item->getValue(v), TVL_DEP_BLK);

    refresh(*item->dependency(0), 0x100, 1);
    // The 9 is a marker: a later 0 proves that the call wrote the count.
    uint16_t count = 9;
    EXPECT_EQ(item->checkReadDeps(count), TVL_NO_ERROR);
    EXPECT_EQ(count, 0);
    // The check lifted the block but read nothing, so the status changes from blocked to no value.
    EXPECT_EQ(item->getValue(v), TVL_NO_VAL);
    answers_.set(0x200, 77);
    EXPECT_EQ(item->read(0), TVL_NO_ERROR);
    EXPECT_EQ(item->getValue().asUint16(), 77);
}

TEST_F(CommlibDeps, AMaximumBlocksOnlyDesiredValuesAboveIt) {
    answers_.set(0x100, 100);
    tvlItem* item = add(201);
    uint16_t count = 9;
    EXPECT_EQ(item->checkWriteDeps(count), TVL_NO_ERROR);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(item->dependency(0)->check(), TVL_NO_ERROR);
    EXPECT_EQ(item->dependency(0)->isBlocking(), TVL_BLK_FALSE);  // no desired value

    // One above the maximum of 100, so the write is refused; nothing is sent and the desired value
    // is kept. The value 100 itself passes further down, as the bound is inclusive.
    ASSERT_EQ(item->setDesiredValue(tvlValue((unsigned short)101)), TVL_NO_ERROR);
    EXPECT_EQ(item->checkWriteDeps(count), TVL_NO_ERROR);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(module_->write(), TVL_DEP_BLK);
    EXPECT_EQ(answers_.writes(0x201), 0u);
    EXPECT_EQ(item->hasDesiredValue(), 1);

    ASSERT_EQ(item->setDesiredValue(tvlValue((unsigned short)100)), TVL_NO_ERROR);
    EXPECT_EQ(item->checkWriteDeps(count), TVL_NO_ERROR);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(module_->write(), TVL_NO_ERROR);
    EXPECT_EQ(answers_.writes(0x201), 1u);
}

TEST_F(CommlibDeps, ResolvingMovesDesiredValuesIntoTheBounds) {
    answers_.set(0x104, 10);
    answers_.set(0x100, 20);
    tvlItem* item = add(202);
    tvlItem* none = add(200);
    tvlValue bound;
    uint32_t token = 0;
    EXPECT_EQ(item->getMin(bound, token), TVL_NO_ERROR);
    EXPECT_EQ(bound.asUint16(), 10);
    EXPECT_EQ(token, 104u);
    EXPECT_EQ(item->getMax(bound, token), TVL_NO_ERROR);
    EXPECT_EQ(bound.asUint16(), 20);
    EXPECT_EQ(token, 100u);
    token = 7;
    // 200 has no write rule, so there is no minimum: the bound is reset to a short 0, and the
    // token keeps its 7.
    EXPECT_EQ(none->getMin(bound, token), TVL_NO_VAL);
    EXPECT_EQ(bound.getType().type, TVL_SHORT);
    EXPECT_EQ(bound.asInt16(), 0);
    EXPECT_EQ(token, 7u);

    // With bounds 10 and 20, 5 rises to 10, 25 falls to 20 and 15 stays.
    for (auto [desired, resolved] : {std::pair{5, 10}, {25, 20}, {15, 15}}) {
        SCOPED_TRACE(desired);
        ASSERT_EQ(item->setDesiredValue(tvlValue((unsigned short)desired)), TVL_NO_ERROR);
        EXPECT_EQ(item->resolveWriteDeps(), TVL_NO_ERROR);
        EXPECT_EQ(item->getDesiredValue().asUint16(), resolved);
    }
    // Through the module, past the read-only item of the group.
    ASSERT_EQ(item->setDesiredValue(tvlValue((unsigned short)25)), TVL_NO_ERROR);
    EXPECT_EQ(module_->resolveWriteDeps(), TVL_NO_ERROR);
    EXPECT_EQ(item->getDesiredValue().asUint16(), 20);
    // The minimum of 30 now exceeds the maximum of 20, so no value fits. Resolving reports the
    // block and leaves 15 as it was.
    refresh(*item->dependency(0), 0x104, 30);
    ASSERT_EQ(item->setDesiredValue(tvlValue((unsigned short)15)), TVL_NO_ERROR);
    EXPECT_EQ(item->resolveWriteDeps(), TVL_DEP_BLK);
    EXPECT_EQ(module_->resolveWriteDeps(), TVL_DEP_BLK);
    EXPECT_EQ(item->getDesiredValue().asUint16(), 15);
}

TEST_F(CommlibDeps, ResolvingAnArrayMovesOnlyPositionsWithADesiredValue) {
    answers_.set(0x100, 20);
    tvlItem* item = arrayItem(207, 1);
    tvlArray* array = module_->findArray(7);
    ASSERT_EQ(item->setDesiredValue(tvlValue((unsigned short)25)), TVL_NO_ERROR);
    EXPECT_EQ(item->resolveWriteDeps(), TVL_NO_ERROR);
    EXPECT_EQ(item->getDesiredValue().asUint16(), 20);
    // Position 0 never had a desired value, and resolving position 1 must not give it one.
    ASSERT_EQ(array->setLinearIndex(0), TVL_NO_ERROR);
    EXPECT_EQ(item->hasDesiredValue(), 0);
}

TEST_F(CommlibDeps, TheModulesChecksAndResolutionCoverItsArrays) {
    answers_.set(0x100, 20);
    tvlItem* item = arrayItem(207, 1);
    ASSERT_EQ(item->setDesiredValue(tvlValue((unsigned short)25)), TVL_NO_ERROR);

    uint16_t count = 9;
    EXPECT_EQ(module_->checkWriteDeps(count), TVL_NO_ERROR);
    // Just the position that holds a desired value counts, not both positions of the array.
    EXPECT_EQ(count, 1);
    EXPECT_EQ(module_->write(), TVL_DEP_BLK);
    EXPECT_EQ(answers_.writes(0x207), 0u);

    // Resolving lowers 25 to 20, after which the same write that was refused goes out once.
    EXPECT_EQ(module_->resolveWriteDeps(), TVL_NO_ERROR);
    EXPECT_EQ(item->getDesiredValue().asUint16(), 20);
    EXPECT_EQ(module_->write(), TVL_NO_ERROR);
    EXPECT_EQ(answers_.writes(0x207), 1u);
}

TEST_F(CommlibDeps, AModuleReadSkipsABlockedArrayItem) {
    answers_.set(0x100, 0);  // 206 reads only while 100 is not 0
    tvlItem* item = arrayItem(206, 0);
    answers_.set(0x206, 5);
    EXPECT_EQ(module_->read(0, 0), TVL_NO_ERROR);
    EXPECT_EQ(answers_.reads(0x206), 0u);
    EXPECT_EQ(item->dependency(0)->isBlocking(), TVL_BLK_TRUE);

    refresh(*item->dependency(0), 0x100, 1);
    EXPECT_EQ(module_->read(0, 0), TVL_NO_ERROR);
    // The test asks for at least one read and does not fix how many the array's two positions
    // take.
    EXPECT_NE(answers_.reads(0x206), 0u);
}

TEST_F(CommlibDeps, ReferencesStayHiddenAndGoWithTheirItem) {
    const uint16_t moduleItems = itemsHeld(*module_);
    tvlItem* item = add(200);
    EXPECT_EQ(group_->numItems(), 1);
    EXPECT_EQ(itemsHeld(*group_), 2);
    EXPECT_EQ(group_->findItem(100), nullptr);
    // The hidden reference cannot be found or removed by its token; it goes when item 200 does.
    EXPECT_EQ(group_->removeItem(100), TVL_NO_VAL);
    EXPECT_EQ(&item->dependency(0)->getRefItem()->getGroup(), group_);

    // An array's item keeps its reference in the module.
    tvlArray* array = nullptr;
    ASSERT_EQ(module_->addArray(7, &array), TVL_NO_ERROR);
    tvlItem* element = nullptr;
    ASSERT_EQ(array->addItem(206, &element), TVL_NO_ERROR);
    tvlItem* reference = element->dependency(0)->getRefItem();
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(&reference->getGroup(), static_cast<tvlGroup*>(module_));
    // The module gains just the reference 100; item 206 itself is held by the array.
    EXPECT_EQ(itemsHeld(*module_), moduleItems + 1);
    EXPECT_EQ(module_->findItem(100), nullptr);
    EXPECT_EQ(array->removeItem(206), TVL_NO_ERROR);
    EXPECT_EQ(itemsHeld(*module_), moduleItems);

    EXPECT_EQ(group_->removeItem(200), TVL_NO_ERROR);
    EXPECT_EQ(itemsHeld(*group_), 0);
}

TEST_F(CommlibDeps, AReferenceThatCannotBeReadFailsTheAddition) {
    // Empties the capture, so that the two reports counted below come from this addition alone.
    reports_.take();
    EXPECT_EQ(group_->addItem(204), TVL_FILE_FMT);
    const std::vector<std::string> reports = reports_.take();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0], "Dependency cannot be on a token that has no ReadExp");
    // The internal token 0x80000003 is reported as 3, without its top bit.
    EXPECT_NE(
        reports[1].find("m20.qzc: Error adding Internal Token 3 for dependency on Token 204/0"),
        std::string::npos)
        << reports[1];
    // The failed addition leaves neither the item nor a reference behind.
    EXPECT_EQ(itemsHeld(*group_), 0);
}

TEST_F(CommlibDeps, FlatFunctionsForwardToTheDependency) {
    tvlItem* item = add(200);
    tvlDependency* d = item->dependency(0);
    // No answer is set for 100, so it reads 0 and rule 0 blocks; the flat calls then run through
    // ignore and enforce on the same dependency object the methods use.
    EXPECT_EQ(TVLDEP_check(d), TVL_NO_ERROR);
    EXPECT_EQ(TVLDEP_isBlocking(d), TVL_BLK_TRUE);
    EXPECT_EQ(TVLDEP_ignore(d, 0), TVL_INV_KEY);
    EXPECT_EQ(TVLDEP_ignore(d, TVL_DEP_OVERRIDE_KEY), TVL_NO_ERROR);
    TVLDEP_enforce(d);
    EXPECT_EQ(TVLDEP_isBlocking(d), TVL_BLK_UNKNOWN);
    EXPECT_EQ(TVLDEP_getRule(d), TVL_DEP_TRUE);
    EXPECT_EQ(TVLDEP_getComType(d), TVL_COM_READ);
    EXPECT_EQ(TVLDEP_getRefToken(d), 100u);
    EXPECT_EQ(TVLDEP_getRefItem(d), d->getRefItem());
    EXPECT_EQ(TVLDEP_getItem(d), item);
}

}  // namespace
}  // namespace commlib_api_test
