// Modules, groups and items on the small data directory: population, the switches and
// data-link settings, writes, the order and counts of a group's items, the shared value cache
// and the listeners of each kind.
#include <atomic>
#include <thread>

#include "commlib/actual_item.h"
#include "commlib/item_imp.h"
#include "commlib/module_dla_check.h"
#include "commlib/module_imp.h"
#include "commlib/name_source.h"
#include "module_fixture.h"

namespace commlib_api_test {
namespace {

// Exercises the module, group and item objects through their public calls, and checks status
// codes, item order, cached values and the event codes that listeners receive. A test usually
// takes module 20, attaches a recorder before the action it watches, acts, and calls service()
// before it counts codes. The first fixture opens the engine in SetUp(), while the second leaves
// open() to each test so that the data files can be changed first. The threaded tests check that
// concurrent calls come to an end, and the last test builds its own configuration to put pressure
// on the open files.
class CommlibModuleObjects : public ModuleTest {
  protected:
    void SetUp() override { open(); }

    std::vector<uint32_t> tokensOf(tvlGroup& g) {
        std::vector<uint32_t> out;
        // The walk ends at the first null item, so the result is the group's current order, hidden
        // items left out.
        for (uint16_t i = 0; tvlItem* item = g.item(i); ++i) out.push_back(item->getToken());
        return out;
    }
    tvlGroup* newGroup(tvlModule* m) {
        tvlGroup* g = nullptr;
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. If addGroup() fails, the caller gets whatever it left in g.
        EXPECT_EQ(m->addGroup(&g), TVL_NO_ERROR);
        return g;
    }
};

TEST_F(CommlibModuleObjects, PopulateAddsTheModuleFilesItemsOnce) {
    tvlModule* m = module20();
    ModuleRecorder heard(m);
    ASSERT_EQ(m->populate(), TVL_NO_ERROR);
    // The module's own tokens; internal ones are not listed.
    EXPECT_EQ(tokensOf(*m), (std::vector<uint32_t>{5, 7, 15, 42, 300}));
    ASSERT_EQ(m->populate(), TVL_NO_ERROR);
    // The second populate() adds nothing, yet 513 is counted twice below: that event goes with
    // each call, not with each change.
    EXPECT_EQ(m->numItems(), 5);
    service();
    EXPECT_EQ(heard.count(513), 2u);
    EXPECT_EQ(heard.count(400), 0u);  // group codes only once enabled
}

TEST_F(CommlibModuleObjects, WritesSendPendingValuesAndRefuseWhilePending) {
    tvlModule* m = module20();
    ModuleRecorder heard(m);
    // A module write with nothing pending still succeeds, and posts 502 and 516 once each.
    EXPECT_EQ(m->write(), TVL_NO_ERROR);
    service();
    EXPECT_EQ(heard.count(502), 1u);
    EXPECT_EQ(heard.count(516), 1u);

    tvlItem* item = nullptr;
    ASSERT_EQ(m->addItem(42, &item), TVL_NO_ERROR);
    ItemRecorder itemHeard(item);
    ASSERT_EQ(item->setDesiredValue(tvlValue((unsigned short)7)), TVL_NO_ERROR);
    // Token 42 has a value waiting, so an immediate write of token 5 is refused. The refusal must
    // leave no trace: no item for token 5, no request on the data link, and 42's value still
    // pending.
    EXPECT_EQ(m->setItemValue(5, tvlValue((unsigned short)9)), TVL_INV_CTX);
    EXPECT_EQ(m->findItem(5), nullptr);
    EXPECT_TRUE(wnx_.requests().empty());
    EXPECT_EQ(item->hasDesiredValue(), 1);

    ASSERT_EQ(m->write(), TVL_NO_ERROR);
    // The write uses up the pending value, which is what lets the same setItemValue() call succeed
    // two lines further on.
    EXPECT_EQ(item->hasDesiredValue(), 0);
    EXPECT_EQ(m->hasDesiredValues(), 0);
    EXPECT_EQ(m->setItemValue(5, tvlValue((unsigned short)9)), TVL_NO_ERROR);
    service();
    EXPECT_EQ(itemHeard.count(604), 1u);
    EXPECT_EQ(itemHeard.count(6051), 1u);  // cleared by the write
}

TEST_F(CommlibModuleObjects, SwitchesPostOnlyWhenTheyChange) {
    tvlModule* m = module20();
    ModuleRecorder heard(m);
    m->comEnable();
    m->comDisable();
    m->comEnable();
    // A wrong key changes nothing, so dependencies are still enabled on the next line.
    EXPECT_EQ(m->depDisable(TVL_DEP_OVERRIDE_KEY + 1), TVL_INV_KEY);
    EXPECT_EQ(m->depIsEnabled(), 1);
    EXPECT_EQ(m->depDisable(TVL_DEP_OVERRIDE_KEY), TVL_NO_ERROR);
    EXPECT_EQ(m->depDisable(TVL_DEP_OVERRIDE_KEY), TVL_NO_ERROR);
    EXPECT_EQ(m->depIsEnabled(), 0);
    service();
    // Six calls give three events. The first comEnable() finds communication already on, the wrong
    // key is refused, and the repeated depDisable() succeeds without a change to report.
    EXPECT_EQ(heard.codes(), (std::vector<uint16_t>{505, 506, 508}));
}

TEST_F(CommlibModuleObjects, DataLinkSettings) {
    tvlModule* m = module20();
    // A reference to the module's own record, so the flag checks below see each later
    // setDLTimeout() without fetching it again.
    const tvlDLInfo& record = m->obj()->localModule()->dlRecord();
    m->setDLTimeout(500);
    EXPECT_TRUE(record.flags & tvlDLInfo::kTimeout);
    {
        // The module's time-out beats the module file's 300; type 20 on J1708 gets 10 tries.
        port_->setDLA(TVL_DLA_TESK, TVL_PROT_J1708, 0xFFFF, 0xFFFFFFFF, 0, 0, nullptr);
        tvlModuleDLACheck context(port_.get(), m, 20, 0, 0x10, record);
        EXPECT_EQ(context.dl.timeout, 500);
        EXPECT_EQ(context.dl.tries, 10);
    }
    // Zero withdraws the module's time-out: the flag is cleared as well as the number.
    m->setDLTimeout(0);
    EXPECT_FALSE(record.flags & tvlDLInfo::kTimeout);
    EXPECT_EQ(m->getDLTimeout(), 0);

    struct Case {
        const char *first, *second, *third;
        const char *wantFirst, *wantSecond, *wantThird;
    };
    // The second minimum comes from the module file when not given.
    for (const Case& c :
         {Case{"2", "", "1.5", "2.0", "3.4", "1.5"}, Case{"", "7.12", "", "", "7.12", ""}}) {
        // In the first case "2" reads back as "2.0" and the empty second version as the file's
        // "3.4". In the second case "7.12" is kept over the file's value, while an empty first or
        // third version stays empty.
        m->setDLAMinVersion(tvlValue(c.first), tvlValue(c.second), tvlValue(c.third));
        tvlValue a, b, d;
        m->getDLAMinVersion(a, b, d);
        EXPECT_STREQ(a.asText(), c.wantFirst);
        EXPECT_STREQ(b.asText(), c.wantSecond);
        EXPECT_STREQ(d.asText(), c.wantThird);
    }
}

TEST_F(CommlibModuleObjects, RemoveGroupOfAnotherModule) {
    tvlModule* m = module20();
    tvlModule* other = nullptr;
    ASSERT_EQ(system_->addModule(21, 0x11, 0, &other), TVL_NO_ERROR);
    tvlGroup* g = newGroup(other);
    ModuleRecorder heard(m);
    EXPECT_EQ(m->removeGroup(g), TVL_NO_VAL);
    EXPECT_EQ(m->removeGroup(nullptr), TVL_NO_VAL);
    // Neither refused call touched the other module, which still owns its group.
    EXPECT_EQ(other->group(0), g);
    service();
    EXPECT_EQ(heard.count(515), 1u);
}

TEST_F(CommlibModuleObjects, PingDepopulatePingDestroy) {
    tvlModule* m = module20();
    ASSERT_EQ(m->populate(), TVL_NO_ERROR);
    tvlGroup* g = newGroup(m);
    ASSERT_EQ(g->addItem(15), TVL_NO_ERROR);
    EXPECT_EQ(m->ping(), TVL_NO_ERROR);
    // Takes away the groups along with the items, so g must not be used after this. The module
    // itself stays usable, as the second ping() shows.
    m->depopulate();
    EXPECT_EQ(m->numItems(), 0);
    EXPECT_EQ(m->numGroups(), 0);
    EXPECT_EQ(m->ping(), TVL_NO_ERROR);
    EXPECT_EQ(system_->removeModule(0x10), TVL_NO_ERROR);
}

TEST_F(CommlibModuleObjects, GroupOrderAndCounts) {
    tvlGroup* g = newGroup(module20());
    GroupRecorder heard(g);
    for (uint32_t t : {300u, 5u, kInternal, 42u}) ASSERT_EQ(g->addItem(t), TVL_NO_ERROR);
    // Items are placed by ascending token whatever the order of addition; the internal token's
    // number is higher than 300, so it comes last.
    EXPECT_EQ(tokensOf(*g), (std::vector<uint32_t>{5, 42, 300, kInternal}));
    // The argument 1 asks for descending order.
    ASSERT_EQ(g->sortItemsByToken(1), TVL_NO_ERROR);
    EXPECT_EQ(tokensOf(*g), (std::vector<uint32_t>{kInternal, 300, 42, 5}));
    ASSERT_EQ(g->sortItemsByToken(1), TVL_NO_ERROR);  // no change, no event

    tvlItem* first = nullptr;
    tvlItem* second = nullptr;
    ASSERT_EQ(g->addItem(7, &first), TVL_NO_ERROR);
    // Adding a token again returns the existing item and counts one more addition. Two removals
    // are then needed: the first leaves the item in place, the second takes it out, and a third
    // finds nothing.
    ASSERT_EQ(g->addItem(7, &second), TVL_NO_ERROR);
    EXPECT_EQ(first, second);
    EXPECT_EQ(g->removeItem(7), TVL_NO_ERROR);
    EXPECT_EQ(g->findItem(7), first);
    EXPECT_EQ(g->removeItem(7), TVL_NO_ERROR);
    EXPECT_EQ(g->findItem(7), nullptr);
    EXPECT_EQ(g->removeItem(7), TVL_NO_VAL);
    EXPECT_EQ(g->addItem(9), TVL_INV_TKN);  // in the token file, not the module file

    const uint16_t before = g->numItems();
    tvlValue value;
    EXPECT_EQ(g->getItemValue(300, value), TVL_NO_ERROR);
    EXPECT_EQ(value.asUint32(), 300u);
    EXPECT_EQ(g->numItems(), before);
    service();
    // Four additions in the loop and the first one of token 7 make five; the repeated addition and
    // the refused token 9 post nothing. Likewise 407 comes only with the removal that really drops
    // the item, and 408 only with the sort that changed the order.
    EXPECT_EQ(heard.count(400), 5u);
    EXPECT_EQ(heard.count(407), 1u);
    EXPECT_EQ(heard.count(408), 1u);
}

TEST_F(CommlibModuleObjects, EmptyGroupChecksAndClears) {
    tvlGroup* g = newGroup(module20());
    GroupRecorder heard(g);
    // Starts at 9 so that the check below proves checkReadDeps() wrote the zero itself.
    uint16_t count = 9;
    EXPECT_EQ(g->checkReadDeps(count), TVL_NO_ERROR);
    EXPECT_EQ(count, 0);
    g->clearItems();
    service();
    // Both calls post their event even though the group has no items to work on.
    EXPECT_EQ(heard.codes(), (std::vector<uint16_t>{402, 403}));
}

TEST_F(CommlibModuleObjects, ClearItemsSparesWhatTheLibraryHolds) {
    tvlModule* m = module20();
    ASSERT_EQ(m->addItem(15), TVL_NO_ERROR);
    ASSERT_EQ(m->addItem(5), TVL_NO_ERROR);
    m->clearItems();
    EXPECT_EQ(m->numItems(), 0);
    EXPECT_EQ(m->ping(), TVL_NO_ERROR);  // the module-type item is still there
}

TEST_F(CommlibModuleObjects, ItemsOfOneTokenShareTheCacheEntry) {
    tvlModule* m = module20();
    tvlGroup* a = newGroup(m);
    tvlGroup* b = newGroup(m);
    tvlItem* ia = nullptr;
    tvlItem* ib = nullptr;
    ASSERT_EQ(a->addItem(42, &ia), TVL_NO_ERROR);
    ASSERT_EQ(b->addItem(42, &ib), TVL_NO_ERROR);
    ASSERT_NE(ia, ib);
    // Two groups give two item objects, but both point at one cache entry per token of the module.
    // A value set through one is therefore seen through the other.
    EXPECT_EQ(ia->obj()->localImp()->entry(), ib->obj()->localImp()->entry());
    ItemRecorder heardA(ia);
    ItemRecorder heardB(ib);
    ASSERT_EQ(ia->setDesiredValue(tvlValue((unsigned short)11)), TVL_NO_ERROR);
    ASSERT_EQ(ia->setDesiredValue(tvlValue((unsigned short)12)), TVL_NO_ERROR);
    tvlValue seen;
    ASSERT_EQ(ib->getDesiredValue(seen), TVL_NO_ERROR);
    EXPECT_EQ(seen.asUint16(), 12);
    // The second value replaces the first instead of queueing behind it, so 12 is the only one
    // pending.
    EXPECT_EQ(ib->getDesiredValueCount(), 1);
    service();
    // Two sets before one service() reach each listener as a single 604, including the listener on
    // b's item, which was never called directly.
    EXPECT_EQ(heardA.count(604), 1u);
    EXPECT_EQ(heardB.count(604), 1u);
    m->removeGroup(a);
    EXPECT_EQ(ib->hasDesiredValue(), 1);  // the entry lives on with b's item
}

TEST_F(CommlibModuleObjects, ItemValuesAndDescriptions) {
    tvlModule* m = module20();
    tvlItem* item = nullptr;
    ASSERT_EQ(m->addItem(5, &item), TVL_NO_ERROR);
    tvlValue value;
    // Nothing has been read yet, and without automatic reading getValue() does not fetch. Once
    // that is enabled, the same call on the same item reads the value 55.
    EXPECT_EQ(item->getValue(value), TVL_NO_VAL);
    config_->enableAutoRead();
    ASSERT_EQ(item->getValue(value), TVL_NO_ERROR);
    EXPECT_EQ(value.asUint16(), 55);

    ItemRecorder heard(item);
    item->setReadPriority(0);
    item->setReadPriority(0);
    // Unlike a module write, an item write with no desired value is an error, and it sends
    // nothing.
    EXPECT_EQ(item->write(), TVL_INV_CTX);
    EXPECT_TRUE(wnx_.requests().empty());
    // 77 is a marker: with no minimum to give, getMin() leaves the token alone but still resets
    // the value to a short of 0.
    uint32_t token = 77;
    EXPECT_EQ(item->getMin(value, token), TVL_NO_VAL);
    EXPECT_EQ(value.getType().type, TVL_SHORT);
    EXPECT_EQ(value.asInt16(), 0);
    EXPECT_EQ(token, 77u);
    service();
    // Setting the same priority twice posts twice, unlike the module's switches, which report only
    // changes.
    EXPECT_EQ(heard.count(606), 2u);

    tvlItem* internal = nullptr;
    ASSERT_EQ(m->addItem(kInternal, &internal), TVL_NO_ERROR);
    EXPECT_EQ(internal->getType().type, TVL_USHORT);
    tvlItem* command = nullptr;
    ASSERT_EQ(m->addItem(7, &command), TVL_NO_ERROR);
    // A command carries no value, so a desired value is refused, yet write() runs it without one.
    EXPECT_EQ(command->setDesiredValue(tvlValue((unsigned short)1)), TVL_INV_TKN);
    EXPECT_EQ(command->write(), TVL_NO_ERROR);
}

TEST_F(CommlibModuleObjects, WriteBoundsMoveOnlyDesiredValues) {
    tvlItem* item = nullptr;
    ASSERT_EQ(module20()->addItem(42, &item), TVL_NO_ERROR);
    tvlActualItem* entry = item->obj()->localImp()->entry();
    const tvlValue lower((unsigned short)10), upper((unsigned short)20), above((unsigned short)30);
    // Without a desired value nothing is made up for the write.
    EXPECT_EQ(entry->applyWriteBounds(&lower, &upper), TVL_NO_ERROR);
    EXPECT_EQ(item->hasDesiredValue(), 0);
    struct Case {
        unsigned short desired;
        const tvlValue* lower;
        TVLStatus status;
        unsigned short after;
    };
    // With bounds 10 to 20, a desired 5 rises to 10, 25 drops to 20 and 15 stays. A lower bound of
    // 30 above the upper 20 leaves no valid range, so the write is blocked and 15 is kept.
    for (const Case& c : {Case{5, &lower, TVL_NO_ERROR, 10}, Case{25, &lower, TVL_NO_ERROR, 20},
                          Case{15, &lower, TVL_NO_ERROR, 15}, Case{15, &above, TVL_DEP_BLK, 15}}) {
        ASSERT_EQ(item->setDesiredValue(tvlValue(c.desired)), TVL_NO_ERROR);
        EXPECT_EQ(entry->applyWriteBounds(c.lower, &upper), c.status);
        EXPECT_EQ(item->getDesiredValue().asUint16(), c.after);
    }
}

TEST_F(CommlibModuleObjects, ItemKeysHashAndCompare) {
    // Chosen to collide: both keys hash to 54631, so equals() has to tell them apart by comparing
    // the parts and not the hash.
    const tvlItemKey inArray(0, 1), plain(54631, 0);
    EXPECT_EQ(inArray.hash(), 54631u);
    EXPECT_EQ(plain.hash(), 54631u);
    EXPECT_EQ(inArray.equals(plain), 0);
    EXPECT_EQ(plain.equals(tvlItemKey(54631, 0)), 1);
}

TEST_F(CommlibModuleObjects, ListenersHearTheirOwnCodes) {
    tvlModule* m = module20();
    ModuleRecorder moduleHeard(m);
    GroupRecorder asGroup(m);
    // Enabling a module code on a group listener has no effect: 513 still does not arrive, as the
    // loop over its codes confirms. A module listener, by contrast, can opt in to group code 400.
    asGroup.tvlEnableEvent(513);
    moduleHeard.tvlEnableEvent(400);
    ASSERT_EQ(m->populate(), TVL_NO_ERROR);
    service();
    EXPECT_EQ(moduleHeard.count(400), 5u);
    EXPECT_EQ(moduleHeard.count(513), 1u);
    EXPECT_EQ(asGroup.count(400), 5u);
    for (uint16_t code : asGroup.codes()) EXPECT_LT(code, 500);

    ModuleRecorder watching(m);
    EXPECT_EQ(system_->removeModule(0x10), TVL_NO_ERROR);
    service();
    EXPECT_EQ(watching.count(510), 1u);
    // Once the module is removed the listener no longer points at it, and m must not be used
    // either.
    EXPECT_EQ(watching.getModule(), nullptr);
}

TEST_F(CommlibModuleObjects, AGroupReadAndAModuleReadOnTwoThreadsFinish) {
    tvlModule* m = module20();
    ASSERT_EQ(m->populate(), TVL_NO_ERROR);
    tvlGroup* g = newGroup(m);
    for (uint32_t t : {5u, 42u, 300u}) ASSERT_EQ(g->addItem(t), TVL_NO_ERROR);
    // Both threads read the same tokens, one through the group and one through the module. If the
    // two paths took their locks in opposite orders, the test would hang here instead of failing a
    // check.
    std::thread other([&] {
        for (int i = 0; i < 20; ++i) EXPECT_EQ(g->read(0, 0), TVL_NO_ERROR);
    });
    for (int i = 0; i < 20; ++i) EXPECT_EQ(m->read(0, 0), TVL_NO_ERROR);
    other.join();
    EXPECT_EQ(g->getItemValue(42).asUint16(), 42);
}

TEST_F(CommlibModuleObjects, AnItemReadAndAModuleWriteOnTwoThreadsFinish) {
    tvlModule* m = module20();
    tvlItem* reader = nullptr;
    tvlItem* writer = nullptr;
    ASSERT_EQ(m->addItem(5, &reader), TVL_NO_ERROR);
    ASSERT_EQ(m->addItem(42, &writer), TVL_NO_ERROR);
    std::thread other([&] {
        for (int i = 0; i < 20; ++i) {
            EXPECT_EQ(reader->read(0), TVL_NO_ERROR);
            // Cycles through priorities 0, 1 and 2 so that item settings change while the other
            // thread is writing the module.
            reader->setReadPriority(uint16_t(i % 3));
        }
    });
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(writer->setDesiredValue(tvlValue((unsigned short)i)), TVL_NO_ERROR);
        EXPECT_EQ(m->write(), TVL_NO_ERROR);
    }
    other.join();
    // Each round's write consumed the value set just before it, so none is left after the last
    // one.
    EXPECT_EQ(writer->hasDesiredValue(), 0);
    EXPECT_TRUE(reader->hasValue());
}

}  // namespace
}  // namespace commlib_api_test

namespace commlib_api_test {
namespace {

// Does not open the engine in SetUp(): each test edits the data first and then calls open()
// itself.
class CommlibModuleFiles : public ModuleTest {
  protected:
    // Tokens 100 to 107 in module 20 and an English names file.
    void moreTokens() {
        for (uint32_t t = 100; t < 108; ++t) {
            data.tokens.tokens.push_back({t, 2, 0, 0, 0, 0, 0});
            // A copy of the first token's record, so the new tokens behave like it apart from
            // their number. It has to be a copy, since push_back() may move the vector's elements.
            tvldata::ModuleToken token = data.modules[0].tokens[0];
            token.token = t;
            data.modules[0].tokens.push_back(token);
        }
        data.tokens.languages = {{9, "names_en.txt", 0}};
        testsupport::writeFile(folder_.path() / "names_en.txt",
                               tvldata::namesFile("names_en.txt", 10));
    }
    tvlGroup* newGroup() {
        tvlGroup* g = nullptr;
        EXPECT_EQ(module20()->addGroup(&g), TVL_NO_ERROR);
        return g;
    }
};

TEST_F(CommlibModuleFiles, PositionsFollowAnInsertionAtTheFront) {
    moreTokens();
    open();
    tvlGroup* g = newGroup();
    for (uint32_t t = 101; t < 108; ++t) ASSERT_EQ(g->addItem(t), TVL_NO_ERROR);
    // Index 4 counts from zero, so this is token 105. Looking up item(5) next makes a neighbouring
    // position the latest one asked for; after token 100 goes in at the front, index 5 must give
    // 105 and not the earlier answer, 106.
    tvlItem* fourth = g->item(4);
    ASSERT_NE(g->item(5), nullptr);
    ASSERT_EQ(g->addItem(100), TVL_NO_ERROR);
    EXPECT_EQ(g->item(5), fourth);
    EXPECT_EQ(g->item(0)->getToken(), 100u);
}

TEST_F(CommlibModuleFiles, SortingByNameTwiceSortsOnce) {
    moreTokens();
    open();
    tvlGroup* g = newGroup();
    for (uint32_t t = 100; t < 106; ++t) ASSERT_EQ(g->addItem(t), TVL_NO_ERROR);
    GroupRecorder heard(g);
    ASSERT_EQ(g->sortItemsByName(9, 0), TVL_NO_ERROR);
    // The order already stands, so this succeeds without a second 408. The refused sort below
    // posts none either.
    ASSERT_EQ(g->sortItemsByName(9, 0), TVL_NO_ERROR);
    EXPECT_EQ(g->numItems(), 6);
    // A language without file: the name source is refused.
    EXPECT_NE(g->sortItemsByName(77, 0), TVL_NO_ERROR);
    ASSERT_EQ(g->addItem(5), TVL_NO_ERROR);  // still placed, by token
    EXPECT_EQ(g->item(0)->getToken(), 5u);
    service();
    EXPECT_EQ(heard.count(408), 1u);
}

TEST_F(CommlibModuleFiles, ATokenInManyFeaturesListsTheFirstEighty) {
    // Token 5 is put in features 1 to 85, but an item lists 80 at most. Index 79 therefore gives
    // feature 80, index 80 gives 0, and inFeature(85) denies a feature the file does name.
    for (uint16_t f = 1; f <= 85; ++f) data.modules[0].features.push_back({f, 0, {5}, {}});
    open();
    tvlItem* item = nullptr;
    ASSERT_EQ(module20()->addItem(5, &item), TVL_NO_ERROR);
    EXPECT_EQ(item->numFeatures(), 80);
    EXPECT_EQ(item->getFeature(79), 80);
    EXPECT_EQ(item->getFeature(80), 0);
    EXPECT_EQ(item->inFeature(85), 0);
}

TEST_F(CommlibModuleFiles, ANoTypeTokenWithAReadExpressionIsAFileFault) {
    data.modules[0].tokens[1].mask |= 0x01;  // token 7, a command, given a read expression
    data.modules[0].tokens[1].readExp = 2;
    open();
    tvlModule* m = module20();
    // Empties the reports gathered while opening, so that the lines checked below come from
    // addItem() alone.
    reports_.take();
    EXPECT_EQ(m->addItem(7), TVL_FILE_FMT);
    const auto lines = reports_.take();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.front().find("m20.qzc: Token 7 Array 0: No-type tokens cannot have ReadExp"),
              std::string::npos);
    EXPECT_EQ(m->findItem(7), nullptr);
}

TEST_F(CommlibModuleFiles, AnUnknownTokenOfTheModuleFileFailsTheBulkAddition) {
    // The bad token goes in second place, right after token 5. populate() stops there and does not
    // undo what it has added, which leaves exactly one item.
    data.modules[0].tokens.insert(data.modules[0].tokens.begin() + 1, data.modules[0].tokens[0]);
    data.modules[0].tokens[1].token = 8;  // not in the token file
    open();
    tvlModule* m = module20();
    reports_.take();
    EXPECT_EQ(m->populate(), TVL_FILE_FMT);
    const auto lines = reports_.take();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("m20.qzc: File contains invalid token number [8]"),
              std::string::npos);
    EXPECT_EQ(m->numItems(), 1);  // token 5, added before
}

// The configuration keeps three files open. One thread builds every item of module type 20
// while another opens the files of types 21 and 22 and a names file, each open evicting the
// file used longest ago: the first thread's module file must live on until it is done with it.
TEST(CommlibModuleFileSharing, AModuleFileInUseOutlivesItsEviction) {
    auto config = makeConfig();
    ASSERT_EQ(config->verify(), TVL_NO_ERROR);
    // Atomic because one thread polls it while the other sets it.
    std::atomic<bool> done{false};
    std::thread other([&] {
        tvlSystem system;
        tvlNameSource names(9);
        while (!done) {
            // Types 21 and 22 and the names file together fill all three places, so one pass of
            // this loop is enough to push out the file of type 20.
            for (uint16_t type : {21, 22}) {
                tvlModule* m = nullptr;
                tvlGroup* g = nullptr;
                if (system.addModule(type, type, 0, &m) == TVL_NO_ERROR &&
                    m->addGroup(&g) == TVL_NO_ERROR) {
                    EXPECT_EQ(g->addItemsWithUsage(1), TVL_NO_ERROR);
                }
                // Releases both modules, so that the next pass has to ask for their files again.
                system.clearModules();
            }
            EXPECT_TRUE(names.getTokenName(1003, 0).isValid());
        }
    });
    tvlSystem system;
    // Every round adds the module anew after clearing it, so the file of type 20 is requested
    // again while the other thread keeps evicting.
    for (int round = 0; round < 6; ++round) {
        tvlModule* m = nullptr;
        ASSERT_EQ(system.addModule(20, 0x10, 0, &m), TVL_NO_ERROR);
        EXPECT_EQ(m->populate(), TVL_NO_ERROR);
        EXPECT_GT(m->numItems(), 0);
        system.clearModules();
    }
    // Must come before join(), as the other thread loops until it sees this.
    done = true;
    other.join();
}

}  // namespace
}  // namespace commlib_api_test
