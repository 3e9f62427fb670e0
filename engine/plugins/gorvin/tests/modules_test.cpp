// Modules (class 8) on the fake library's tree: each function's call and results, the arrays
// and groups it lists, and the handles that die with the objects it deletes.
#include "interface_fixture.h"

namespace gorvin_test {
namespace {

using namespace std::string_literals;

// Each test drives class 8 functions through runWith, which pushes arguments in order, so the last
// one is popped first, and returns the results with the last pushed at index 0. The fake library
// records the calls it receives, and take() hands them over and empties the record. Handles come
// from the interface's controllers, so the tests compare what a function pushed with what the
// array, group and item lists then hold. SetUp must run first, because every test needs module_ to
// name a listed module.
class GorvinObjectsModules : public InterfaceOnFake {
  protected:
    // A module the system listed (as module and as group), nothing of it listed yet.
    void SetUp() override {
        start();
        // 20 is pushed last and so popped first. The result on top of the stack is the new
        // module's handle.
        module_ = runWith(0x00060001, {0u, 20u}).at(0).number;
        fake_.take();
    }
    // Returns the library's own object behind module_, which lets a test compare list entries with
    // it by address.
    tvlModule* module() const { return fake_.moduleAt(0); }
    uint32_t handleOf(const void* object) { return face_->handles().idOf(object); }
    // Compares addresses, so it finds an object whatever handle it was given.
    bool listedIn(gorvin::CListController& list, const void* object) {
        for (void* o : list.objects())
            if (o == object) return true;
        return false;
    }

    uint32_t module_ = 0;
};

// The status is 9 and the boolean -1, values that stand out in the results. One function pushes
// the boolean as unsigned 0xFFFFFFFF and another as signed -1, and the difference in kind is part
// of the check. The timeout and the tries keep their low 16 bits: 0x10064 arrives as 100 and
// 0x20003 as 3. The argument of depDisable keeps all 32 bits.
TEST_F(GorvinObjectsModules, FunctionsCallTheModuleAndPushTheirRowsResults) {
    fake_.boolean = -1;
    fake_.status = 9;
    const uint32_t value = runWith(0x00020002, {}).at(0).number;
    // Stores 77 in the value, which setItemValue must then show after the item number 1006.
    runWith(0x0002002F, {77u, value});
    fake_.take();
    check(module_,
          {
              {0x00080007, {}, {"tvlModule::clearDesiredValues"}, {}},
              {0x0008000C, {0x12345678u}, {"tvlModule::depDisable 305419896"}, {ulong(9)}},
              {0x0008000D, {}, {"tvlModule::depEnable"}, {}},
              {0x0008000E, {}, {"tvlModule::depIsEnabled"}, {ulong(0xFFFFFFFF)}},
              {0x00080011, {}, {"tvlModule::getAddress"}, {ulong(0)}},
              {0x00080018, {}, {"tvlModule::hasDesiredValues"}, {slong(-1)}},
              {0x00080019, {}, {}, {ulong(1)}},  // numArrays
              {0x0008001A, {}, {}, {ulong(1)}},  // numGroups
              {0x0008001F, {}, {"tvlModule::resolveWriteDeps"}, {ulong(9)}},
              {0x00080021, {0x10064u}, {"tvlModule::setDLTimeout 100"}, {}},
              {0x00080022, {0x20003u}, {"tvlModule::setDLTries 3"}, {}},
              {0x00080023, {value, 1006u}, {"tvlModule::setItemValue 1006 77"}, {ulong(9)}},
              {0x00080024, {}, {"tvlModule::write"}, {ulong(9)}},
          });
}

// Adding a group pushes the status first and the handle last, so added[0] is the handle. That
// handle works for class 7 calls until the groups are cleared. The module's own handle outlives
// the clearing, because the module is listed as a group too.
TEST_F(GorvinObjectsModules, AddGroupsHandleServesClass7UntilClearGroups) {
    const std::vector<Result> added = runWith(0x00080003, {module_});
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[1], ulong(0));
    const uint32_t group = added[0].number;
    EXPECT_EQ(runWith(0x0007000F, {group}), std::vector<Result>{ulong(2)});
    runWith(0x00080008, {module_});
    EXPECT_EQ(failing(0x0007000F, {group}),
              std::make_pair(73, "Exception (CTvlGroupController::getObject): Object not found"s));
    EXPECT_EQ(runWith(0x0007000F, {module_}), std::vector<Result>{ulong(2)});  // still a group

    fake_.status = 2;  // no group: its status, then no handle
    // The size is taken before the failing call, so an entry listed in spite of the failure would
    // show up as a difference.
    const size_t groups = face_->groupController().size();
    EXPECT_EQ(runWith(0x00080003, {module_}), (std::vector<Result>{ulong(0), ulong(2)}));
    EXPECT_EQ(face_->groupController().size(), groups);
}

TEST_F(GorvinObjectsModules, AddArrayOfAnExistingTokenGivesThatArrayListedOnce) {
    // Lists the module's existing array first, so that it already has a handle for the add to
    // return.
    face_->rebuildModules(false);
    tvlArray* existing = fake_.arraysOf(module()).at(0);
    const size_t arrays = face_->arrayController().size();
    // The token is the argument's low 16 bits.
    EXPECT_EQ(runWith(0x00080002, {0x70001u, module_}),
              (std::vector<Result>{ulong(handleOf(existing)), ulong(0)}));
    // 0x70001 is cut to token 1, which the module already has. The array keeps its handle and the
    // list does not grow, although the library is still called.
    EXPECT_EQ(face_->arrayController().size(), arrays);
    EXPECT_EQ(fake_.take(), std::vector<std::string>{"tvlModule::addArray 1"});

    const uint32_t fresh = runWith(0x00080002, {5u, module_}).at(0).number;
    // A new array goes on the array list and the group list under one handle, which is why the
    // class 7 call below accepts it.
    EXPECT_EQ(listed(face_->arrayController(), fresh), fake_.arraysOf(module()).at(1));
    EXPECT_NE(listed(face_->groupController(), fresh), nullptr);
    EXPECT_EQ(runWith(0x0007000B, {fresh}), std::vector<Result>{ulong(5)});  // its token

    // On failure the handle is 0 and the library's status lies beneath it.
    fake_.status = 2;
    EXPECT_EQ(runWith(0x00080002, {6u, module_}), (std::vector<Result>{ulong(0), ulong(2)}));
}

// The module has one array and one group besides itself, so index 0 is the last valid one and
// index 1 must give handle 0. Looking up an array or a group lists that object without its items.
TEST_F(GorvinObjectsModules, ArrayOrGroupPastTheEndPushesZeroAndListsNothing) {
    EXPECT_EQ(runWith(0x00080004, {1u, module_}), std::vector<Result>{ulong(0)});
    EXPECT_EQ(runWith(0x00080017, {1u, module_}), std::vector<Result>{ulong(0)});
    EXPECT_EQ(face_->arrayController().size(), 0u);
    EXPECT_EQ(face_->groupController().size(), 1u);  // the module itself

    const uint32_t array = runWith(0x00080004, {0u, module_}).at(0).number;
    EXPECT_EQ(listed(face_->arrayController(), array), fake_.arraysOf(module()).at(0));
    EXPECT_NE(listed(face_->groupController(), array), nullptr);
    const uint32_t group = runWith(0x00080017, {0u, module_}).at(0).number;
    // Position 0 in the fake's groups is the module itself, so the function's group index 0 is
    // position 1 here.
    EXPECT_EQ(listed(face_->groupController(), group),
              static_cast<void*>(fake_.groupsOf(module()).at(1)));
    EXPECT_EQ(face_->itemController().size(), 0u);
}

TEST_F(GorvinObjectsModules, PopulateListsTheArraysWhateverItsStatusAddAllArraysOnlyOnSuccess) {
    fake_.status = 25;
    EXPECT_EQ(runWith(0x00080001, {module_}), std::vector<Result>{ulong(25)});
    EXPECT_EQ(face_->arrayController().size(), 0u);
    // The same status 25 that kept the previous call from listing anything does not stop this one,
    // so the array appears in spite of the failure.
    EXPECT_EQ(runWith(0x0008001C, {module_}), std::vector<Result>{ulong(25)});
    EXPECT_TRUE(listedIn(face_->arrayController(), fake_.arraysOf(module()).at(0)));
    EXPECT_EQ(face_->itemController().size(), 0u);  // no items, no groups
    // The two entries are the module and the array, which is listed as a group as well.
    EXPECT_EQ(face_->groupController().size(), 2u);

    // Empties the array list left by the populate call, so that the size of 1 below can come only
    // from the successful add.
    face_->arrayController().clear();
    fake_.status = 0;
    EXPECT_EQ(runWith(0x00080001, {module_}), std::vector<Result>{ulong(0)});
    EXPECT_EQ(face_->arrayController().size(), 1u);
}

// The count is pushed last and the status before it. With status 5 the count becomes 0 even though
// the fake's answer is still 4.
TEST_F(GorvinObjectsModules, CheckWriteDepsPushesCountZeroWhenTheLibraryFails) {
    fake_.answer = 4;
    EXPECT_EQ(runWith(0x00080005, {module_}), (std::vector<Result>{ulong(4), ulong(0)}));
    fake_.status = 5;
    EXPECT_EQ(runWith(0x00080005, {module_}), (std::vector<Result>{ulong(0), ulong(5)}));
}

TEST_F(GorvinObjectsModules, DeletingFunctionsRebuildTheLists) {
    // The shape is set before the module is removed and added again, so the new module has two
    // groups: one to delete and one that must survive.
    fake_.shape.groups = 2;
    runWith(0x0006000D, {0u});
    module_ = runWith(0x00060001, {0u, 20u}).at(0).number;
    face_->rebuildModules(false);
    tvlGroup* removed = fake_.groupsOf(module()).at(1);
    tvlGroup* kept = fake_.groupsOf(module()).at(2);
    // Handles are read while the objects are still listed, because the deletions below take them
    // off the lists and handleOf could not find them afterwards.
    const uint32_t removedHandle = handleOf(removed), keptHandle = handleOf(kept);
    // This item belongs to the group that is deleted, so its handle must die with the group.
    const uint32_t removedItem = handleOf(fake_.itemsOf(module()).at(2));
    const std::string groupGone = "Exception (CTvlGroupController::getObject): Object not found";

    // A group the module does not hold: its status, the lists as they were.
    const uint32_t array = handleOf(fake_.arrayGroup(fake_.arraysOf(module()).at(0)));
    // The array is listed as a group, so its handle resolves, and the refusal is the library's
    // status 16 rather than an exception.
    EXPECT_EQ(runWith(0x0008001E, {array, module_}), std::vector<Result>{ulong(16)});
    EXPECT_EQ(runWith(0x0008001E, {removedHandle, module_}), std::vector<Result>{ulong(0)});
    EXPECT_EQ(failing(0x0007000F, {removedHandle}), std::make_pair(73, groupGone));
    EXPECT_EQ(failing(0x000A0001, {removedItem}).first, 73);
    // The rebuild keeps the handles of surviving objects: the other group still answers under the
    // number it had before.
    EXPECT_EQ(runWith(0x0007000F, {keptHandle}), std::vector<Result>{ulong(2)});
    // A second deletion gets no status, because the dead handle already fails at the lookup.
    EXPECT_EQ(failing(0x0008001E, {removedHandle, module_}), std::make_pair(73, groupGone));

    // Arrays are deleted by token, not by handle. Token 9 does not exist, so status 16 comes back
    // and the array's handle still works. Token 1 succeeds and ends the handle.
    EXPECT_EQ(runWith(0x0008001D, {9u, module_}), std::vector<Result>{ulong(16)});
    EXPECT_EQ(runWith(0x00090001, {array}), std::vector<Result>{ulong(7)});
    EXPECT_EQ(runWith(0x0008001D, {1u, module_}), std::vector<Result>{ulong(0)});
    EXPECT_EQ(failing(0x00090001, {array}).first, 73);

    runWith(0x00080006, {module_});  // CLEARARRAYS
    runWith(0x0008000F, {module_});  // DEPOPULATE: the module's own items go too
    EXPECT_EQ(failing(0x0007000F, {keptHandle}), std::make_pair(73, groupGone));
    // The module stays listed as a group after losing its contents, so its handle answers with 0
    // instead of failing.
    EXPECT_EQ(runWith(0x0007000F, {module_}), std::vector<Result>{ulong(0)});
    EXPECT_EQ(face_->itemController().size(), 0u);
    EXPECT_EQ(face_->dependencyController().size(), 0u);
}

// The module handle is popped first, then the other arguments. The controller named in the message
// therefore tells which argument failed: with a good module, 4242 fails as a group or as a value,
// and the text "1006" fails as a number.
TEST_F(GorvinObjectsModules, UnknownHandlesAndMethods) {
    const uint32_t value = runWith(0x00020002, {}).at(0).number;
    EXPECT_EQ(failing(0x00080024, {4242u}),
              std::make_pair(73, "Exception (CTvlModuleController::getObject): Object not found"s));
    EXPECT_EQ(failing(0x0008001E, {4242u, module_}),
              std::make_pair(73, "Exception (CTvlGroupController::getObject): Object not found"s));
    EXPECT_EQ(failing(0x00080023, {4242u, 1006u, module_}),
              std::make_pair(73, "Exception (CTvlValueController::getObject): Object not found"s));
    EXPECT_EQ(failing(0x00080023, {value, "1006"s, module_}),
              std::make_pair(73, "Exception (CLongValue::CLongValue): Invalid data type"s));
    // The stack is empty here, so an attempt to pop would end in another code than 76.
    const std::string invalid = "Exception (CTvlModuleController::dispatch): Invalid function";
    // A method without a function pops nothing.
    for (uint32_t id : {0x00080000u, 0x0008000Au, 0x0008000Bu, 0x00080010u, 0x00080012u,
                        0x00080016u, 0x00080020u, 0x00080025u})
        EXPECT_EQ(failing(id, {}), std::make_pair(76, invalid)) << std::hex << id;
    // None of the failures above reached the library.
    EXPECT_EQ(fake_.take(), std::vector<std::string>{});
}

}  // namespace
}  // namespace gorvin_test
