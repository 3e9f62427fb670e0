// Groups (class 7) on the fake library's tree of one module: each function's call and
// results, the items it lists, the lists rebuilt after items are removed, and the module
// handle it hands out unlisted.
#include "interface_fixture.h"

namespace gorvin_test {
namespace {

using namespace std::string_literals;

// Tests the class 7 functions through the interface: a test pushes arguments and runs a function
// id, then compares the results, the calls the fake recorded and what the controllers list. SetUp
// adds one module of type 20 at address 0, rebuilds the lists and keeps the handles of the module
// and of its first group, which serve the tests as the last argument of a group function. Results
// are read last pushed first, so a handle or count stands before its status. Handles must be taken
// while the object still exists, since removing and clearing delete from the fake's tree.
class GorvinObjectsGroups : public InterfaceOnFake {
  protected:
    void SetUp() override {
        start();
        // Arguments are popped last first, so 20 is the type and 0 the address. The handle is
        // pushed after the status and is therefore result 0.
        module_ = runWith(0x00060001, {0u, 20u}).at(0).number;
        // Adding lists only the module and its own group view. Without this rebuild the handles of
        // its groups, arrays and items would not be found.
        face_->rebuildModules(false);
        // Index 0 is the module's own view, so the group that addModule made is at 1.
        group_ = handleOf(fake_.groupsOf(module()).at(1));
        // Drops the calls of the set-up, so that a later take holds only the test's own.
        fake_.take();
    }
    tvlModule* module() const { return fake_.moduleAt(0); }
    uint32_t handleOf(const void* object) { return face_->handles().idOf(object); }

    uint32_t module_ = 0;
    uint32_t group_ = 0;
};

TEST_F(GorvinObjectsGroups, FunctionsCallTheGroupAndPushTheirRowsResults) {
    // Status and answer differ, so a row shows which of them reached the results. Some arguments
    // keep only their low 16 bits: 0x10004 arrives as 4, while 0x12345678 arrives whole as
    // 305419896. Of {0x20006, 0x10005} the last is popped first, which gives "5 6". With status 9
    // checkReadDeps answers the count 0, not 3.
    fake_.status = 9;
    fake_.answer = 3;
    check(group_,
          {
              {0x00070001, {}, {"tvlGroup::addAllItems"}, {ulong(9)}},
              {0x00070003, {0x10004u}, {"tvlGroup::addItemsOfFeature 4"}, {ulong(9)}},
              {0x00070004,
               {0x20006u, 0x10005u},
               {"tvlGroup::addItemsOfFeatureWithUsage 5 6"},
               {ulong(9)}},
              {0x00070005, {6u}, {"tvlGroup::addItemsWithUsage 6"}, {ulong(9)}},
              {0x00070007, {}, {"tvlGroup::checkReadDeps"}, {ulong(0), ulong(9)}},
              {0x0007000B, {}, {"tvlGroup::getArrayToken"}, {ulong(0)}},
              {0x0007000F, {}, {}, {ulong(2)}},  // numItems
              {0x00070010, {0x30002u, 0x12345678u}, {"tvlGroup::read 305419896 2"}, {ulong(9)}},
              {0x00070012, {0x10008u}, {"tvlGroup::setReadPriorities 8"}, {}},
          });
    // On success the count is the scripted 3, still ahead of the status.
    fake_.status = 0;
    check(group_, {{0x00070007, {}, {"tvlGroup::checkReadDeps"}, {ulong(3), ulong(0)}}});
    // An array listed as a group answers its token.
    const uint32_t array = handleOf(fake_.arrayGroup(fake_.arraysOf(module()).at(0)));
    check(array, {{0x0007000B, {}, {"tvlGroup::getArrayToken"}, {ulong(1)}}});
}

TEST_F(GorvinObjectsGroups, AddedAndFoundItemsAreListed) {
    // Starts from an empty item list, so the sizes below count only what these calls list.
    face_->itemController().clear();
    const std::vector<Result> added = runWith(0x00070002, {1234u, group_});
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[1], ulong(0));
    EXPECT_EQ(runWith(0x000A0018, {added[0].number}), std::vector<Result>{slong(1)});
    // The same token gives the same item.
    EXPECT_EQ(runWith(0x00070002, {1234u, group_}), added);
    // A failed add answers handle 0 beside its status and must list nothing, which the size of 3
    // below also checks.
    fake_.status = 2;
    EXPECT_EQ(runWith(0x00070002, {4321u, group_}), (std::vector<Result>{ulong(0), ulong(2)}));
    fake_.status = 0;

    // The module's own items 1000 and 1003 sit at 0 and 1, the group's at 2 and 3, so the group's
    // 1003 is item 3 of the module.
    const uint32_t found = runWith(0x0007000A, {1003u, group_}).at(0).number;
    EXPECT_EQ(listed(face_->itemController(), found),
              static_cast<void*>(fake_.itemsOf(module()).at(3)));
    // An absent token and an index past the end both answer handle 0 instead of throwing.
    EXPECT_EQ(runWith(0x0007000A, {999u, group_}), std::vector<Result>{ulong(0)});
    EXPECT_EQ(runWith(0x0007000E, {7u, group_}), std::vector<Result>{ulong(0)});
    const uint32_t first = runWith(0x0007000E, {0u, group_}).at(0).number;
    EXPECT_EQ(listed(face_->itemController(), first),
              static_cast<void*>(fake_.itemsOf(module()).at(2)));
    // The three are 1234, 1003 and 1000; adding 1234 twice gave one entry.
    EXPECT_EQ(face_->itemController().size(), 3u);

    // Adding items of the group lists all of them, but only when the library succeeded.
    face_->itemController().clear();
    fake_.status = 25;
    runWith(0x00070001, {group_});
    EXPECT_EQ(face_->itemController().size(), 0u);
    fake_.status = 0;
    runWith(0x00070005, {1u, group_});
    EXPECT_EQ(face_->itemController().size(), 3u);
}

TEST_F(GorvinObjectsGroups, AModuleHandleServesAsAGroupOfTheModulesOwnItems) {
    runWith(0x00070002, {1234u, module_});
    // Two own items and 1234 make three, while the separate group keeps its two.
    EXPECT_EQ(runWith(0x0007000F, {module_}), std::vector<Result>{ulong(3)});
    EXPECT_EQ(runWith(0x0007000F, {group_}), std::vector<Result>{ulong(2)});
}

TEST_F(GorvinObjectsGroups, RemoveItemOfAnAbsentTokenLeavesTheLists) {
    const std::vector<void*> items = face_->itemController().objects();
    const std::vector<void*> dependencies = face_->dependencyController().objects();
    // The 16 comes from the fake's search for the token, as the scripted status is still 0. The
    // lists are compared as vectors, so their order must stay too.
    EXPECT_EQ(runWith(0x00070011, {4242u, group_}), std::vector<Result>{ulong(16)});
    EXPECT_EQ(face_->itemController().objects(), items);
    EXPECT_EQ(face_->dependencyController().objects(), dependencies);

    // Both handles are read before the removal, because afterwards index 2 would hold what was at
    // 3.
    const uint32_t removed = handleOf(fake_.itemsOf(module()).at(2));
    const uint32_t kept = handleOf(fake_.itemsOf(module()).at(3));
    EXPECT_EQ(runWith(0x00070011, {1000u, group_}), std::vector<Result>{ulong(0)});
    EXPECT_EQ(failing(0x000A0001, {removed}).first, 73);
    EXPECT_EQ(runWith(0x000A0001, {kept}), std::vector<Result>{ulong(1)});
}

TEST_F(GorvinObjectsGroups, ClearItemsKillsThatGroupsItemsAndDependenciesOnly) {
    std::vector<uint32_t> gone, left;
    const std::vector<tvlItem*> items = fake_.itemsOf(module());
    const std::vector<tvlDependency*> dependencies = fake_.dependenciesOf(module());
    // The default shape gives each item one dependency, so dependency i belongs to item i. Handles
    // are stored in pairs, item then dependency, hence the steps of 2 below.
    for (size_t i = 0; i < items.size(); ++i) {
        const bool ofGroup = i == 2 || i == 3;  // the module's own two come first
        (ofGroup ? gone : left).push_back(handleOf(items[i]));
        (ofGroup ? gone : left).push_back(handleOf(dependencies[i]));
    }
    EXPECT_EQ(runWith(0x00070008, {group_}), std::vector<Result>{});
    EXPECT_EQ(fake_.take(), std::vector<std::string>{"tvlGroup::clearItems"});
    for (size_t i = 0; i < gone.size(); i += 2) {
        EXPECT_EQ(
            failing(0x000A0001, {gone[i]}),
            std::make_pair(73, "Exception (CTvlItemController::getObject): Object not found"s));
        EXPECT_EQ(failing(0x000B0001, {gone[i + 1]}),
                  std::make_pair(
                      73, "Exception (CTvlDependencyController::getObject): Object not found"s));
    }
    for (size_t i = 0; i < left.size(); i += 2) {
        EXPECT_EQ(runWith(0x000A0001, {left[i]}), std::vector<Result>{ulong(1)});
        EXPECT_EQ(runWith(0x000B0001, {left[i + 1]}), std::vector<Result>{ulong(0)});
    }
    // The group itself outlives its items and its handle still works.
    EXPECT_EQ(runWith(0x0007000F, {group_}), std::vector<Result>{ulong(0)});
}

TEST_F(GorvinObjectsGroups, GetItemValueResetsTheValueFirst) {
    const uint32_t value = runWith(0x00020002, {}).at(0).number;
    // Fills the value with text, so that the number read back below must have replaced it.
    runWith(0x00020035, {0xFFFFu, "text"s, value});
    fake_.take();
    EXPECT_EQ(runWith(0x0007000C, {value, 1006u, group_}), std::vector<Result>{ulong(0)});
    EXPECT_EQ(fake_.take(), std::vector<std::string>{"tvlGroup::getItemValue 1006"});
    EXPECT_EQ(runWith(0x00020025, {value}), (std::vector<Result>{ulong(1002), ulong(0)}));
    // With a status the fake writes nothing, so the 1002 of the first call would still be there if
    // the reset did not happen on failure as well.
    fake_.status = 8;
    EXPECT_EQ(runWith(0x0007000C, {value, 1006u, group_}), std::vector<Result>{ulong(8)});
    EXPECT_EQ(runWith(0x00020014, {value}), std::vector<Result>{ulong(0)});  // untyped
}

TEST_F(GorvinObjectsGroups, GetModulesHandleServesClass8OnlyWhenTheSystemListedIt) {
    const uint32_t handle = runWith(0x0007000D, {group_}).at(0).number;
    EXPECT_EQ(handle, module_);
    EXPECT_EQ(runWith(0x00080011, {handle}), std::vector<Result>{ulong(0)});
    // This empties the list but not the handle numbers: the group still answers the same number,
    // yet a class 8 function looks it up in the list and throws.
    face_->moduleController().clear();
    EXPECT_EQ(runWith(0x0007000D, {group_}).at(0).number, module_);
    EXPECT_EQ(failing(0x00080011, {module_}),
              std::make_pair(73, "Exception (CTvlModuleController::getObject): Object not found"s));
}

TEST_F(GorvinObjectsGroups, UnknownHandlesAndMethods) {
    EXPECT_EQ(failing(0x0007000F, {4242u}),
              std::make_pair(73, "Exception (CTvlGroupController::getObject): Object not found"s));
    // The group handle is valid here, so it is the value handle 4242 that fails, as the controller
    // named in the message shows.
    EXPECT_EQ(failing(0x0007000C, {4242u, 1006u, group_}),
              std::make_pair(73, "Exception (CTvlValueController::getObject): Object not found"s));
    const std::string invalid = "Exception (CTvlGroupController::dispatch): Invalid function";
    // Nothing is pushed, so an unknown id must be refused before any argument is needed. 0x13 is
    // the first id past 0x12, the highest one used above.
    for (uint32_t id : {0x00070000u, 0x00070013u, 0x0007FFFFu})
        EXPECT_EQ(failing(id, {}), std::make_pair(76, invalid)) << std::hex << id;
}

}  // namespace
}  // namespace gorvin_test
