// The handle lists on the fake library: what ADDMODULE, MODULE, REMOVEMODULE and CLEARMODULES
// list and unlist through the rebuild cascade, and handles that stay invalid when the library
// reuses an address.
#include "interface_fixture.h"

namespace gorvin_test {
namespace {

// Runs the system's module functions and compares the controllers' lists with the fake's object
// tree. Each test starts a new interface, changes the tree through function ids, and then checks
// what a handle resolves to, how long the lists are or what the trace says. A module and its own
// group view share one handle but stand in two lists, so both lists must gain and lose it
// together. Adding lists only the module itself; its groups, arrays, items and dependencies arrive
// with a rebuild, and a successful removal rebuilds the lists from the modules that are left.
class GorvinCoreLists : public InterfaceOnFake {
  protected:
    void SetUp() override { start(); }

    // ADDMODULE: the status and the handle.
    std::pair<uint32_t, uint32_t> addModule(uint16_t type, uint32_t address) {
        // The address goes first because the function pops the type before it.
        pushLong(address);
        pushLong(type);
        EXPECT_EQ(run(0x00060001), 0);
        std::vector<Result> r = results();
        EXPECT_EQ(r.size(), 2u);
        // A fatal assertion cannot be used in a function that returns a value, so a wrong count is
        // reported above and the indexing below is skipped.
        if (r.size() != 2) return {0, 0};
        // Results are read last pushed first: the handle is r[0] and the status r[1], swapped here
        // into the order of the pair.
        return {r[1].number, r[0].number};
    }
    uint32_t status(uint32_t id, uint32_t argument) {
        pushLong(argument);
        EXPECT_EQ(run(id), 0);
        std::vector<Result> r = results();
        // 0xDEAD stands for a wrong number of results and equals no status expected in these
        // tests.
        return r.size() == 1 ? r[0].number : 0xDEAD;
    }

    // Whether every object of the fake's module is listed by its controller.
    bool everyObjectListed(tvlModule* module, bool expected) {
        bool all = true;
        // Compares by address alone and keeps the verdict in all: one object whose presence
        // differs from expected makes the answer false, whatever follows.
        auto see = [&](gorvin::CListController& list, const void* object) {
            bool found = false;
            for (void* o : list.objects()) found = found || o == object;
            all = all && found == expected;
        };
        see(face_->moduleController(), module);
        // The first of these groups is the module's own view, so the module must be in the group
        // list as well.
        for (tvlGroup* g : fake_.groupsOf(module)) see(face_->groupController(), g);
        // An array is listed twice, once as an array and once as a group.
        for (tvlArray* a : fake_.arraysOf(module)) {
            see(face_->arrayController(), a);
            see(face_->groupController(), a);
        }
        for (tvlItem* i : fake_.itemsOf(module)) see(face_->itemController(), i);
        for (tvlDependency* d : fake_.dependenciesOf(module)) see(face_->dependencyController(), d);
        return all;
    }
};

TEST_F(GorvinCoreLists, AddModuleListsTheModuleAsModuleAndGroupUnderOneHandle) {
    auto [status, handle] = addModule(20, 0);
    EXPECT_EQ(status, 0u);
    ASSERT_NE(handle, 0u);
    tvlModule* module = fake_.moduleAt(0);
    EXPECT_EQ(listed(face_->moduleController(), handle), module);
    // The cast is needed to compare a group pointer with a module pointer; both lists hold the
    // same address.
    EXPECT_EQ(listed(face_->groupController(), handle), static_cast<void*>(module));
    EXPECT_EQ(face_->moduleController().size(), 1u);
    EXPECT_EQ(face_->groupController().size(), 1u);  // its groups come with a rebuild
    EXPECT_EQ(face_->itemController().size(), 0u);
}

TEST_F(GorvinCoreLists, AFailingAddModulePushesItsStatusThenNoHandle) {
    // The scripted status makes the fake's addModule fail, so the handle is 0 and no entry may
    // appear.
    fake_.status = 9;
    EXPECT_EQ(addModule(20, 0), std::make_pair(9u, 0u));
    EXPECT_EQ(face_->moduleController().size(), 0u);
}

TEST_F(GorvinCoreLists, ModuleWithoutAModulePushesZeroAndListsNothing) {
    addModule(20, 0);
    // The fake still holds the module; only the lists are emptied, so that whatever appears later
    // was listed by MODULE.
    face_->moduleController().clear();
    face_->groupController().clear();
    fake_.moduleIsMissing = true;
    EXPECT_EQ(status(0x0006000A, 0), 0u);
    EXPECT_EQ(face_->moduleController().size(), 0u);
    EXPECT_EQ(face_->groupController().size(), 0u);
    fake_.moduleIsMissing = false;
    // With the module back, the one result is its handle, and the call lists it as a group too.
    const uint32_t handle = status(0x0006000A, 0);
    EXPECT_EQ(listed(face_->groupController(), handle), static_cast<void*>(fake_.moduleAt(0)));
}

TEST_F(GorvinCoreLists, RemoveModuleUnlistsEveryObjectOfTheModuleAndRelistsTheOthers) {
    const uint32_t first = addModule(20, 0).second;
    const uint32_t second = addModule(21, 3).second;
    tvlModule* kept = fake_.moduleAt(3);
    tvlModule* removed = fake_.moduleAt(0);
    // Another module's objects reach the lists through a system rebuild.
    face_->systemController().rebuild(false);
    ASSERT_TRUE(everyObjectListed(removed, true));
    ASSERT_TRUE(everyObjectListed(kept, true));
    // The item addresses are copied now because the module cannot be asked once it is gone. Later
    // they are only compared, never followed.
    std::vector<void*> removedObjects;
    for (tvlItem* i : fake_.itemsOf(removed)) removedObjects.push_back(i);

    // The argument is the module's address, not its handle or index: 0 removes the first module,
    // and the one at address 3 stays.
    EXPECT_EQ(status(0x0006000D, 0), 0u);
    EXPECT_EQ(fake_.moduleAt(0), nullptr);
    EXPECT_EQ(listed(face_->moduleController(), first), nullptr);
    EXPECT_EQ(listed(face_->groupController(), first), nullptr);
    for (void* item : removedObjects)
        for (void* o : face_->itemController().objects()) EXPECT_NE(o, item);
    EXPECT_TRUE(everyObjectListed(kept, true));
    EXPECT_EQ(listed(face_->moduleController(), second), kept);  // its handle stays
    // Equal sizes, together with the check above, show that nothing of the removed module is left
    // and that nothing is listed twice.
    EXPECT_EQ(face_->itemController().size(), fake_.itemsOf(kept).size());
    EXPECT_EQ(face_->dependencyController().size(), fake_.dependenciesOf(kept).size());
    // Calls the controller directly, so the exception arrives here itself; the failure line is
    // reached only if nothing is thrown.
    try {
        face_->moduleController().getObject(first);
        ADD_FAILURE();
    } catch (const frame::CInterfaceException& e) {
        EXPECT_EQ(e.code(), 73);
        EXPECT_EQ(e.message(), "Exception (CTvlModuleController::getObject): Object not found");
    }
}

TEST_F(GorvinCoreLists, ARemoveModuleThatFailsKeepsTheLists) {
    const uint32_t handle = addModule(20, 0).second;
    // No module has address 5. The fake answers 16 by itself, as the scripted status is 0, and a
    // failed removal must not unlist anything.
    EXPECT_EQ(status(0x0006000D, 5), 16u);
    EXPECT_NE(listed(face_->moduleController(), handle), nullptr);
}

TEST_F(GorvinCoreLists, AnOldHandleStaysInvalidWhenTheLibraryReusesTheAddress) {
    const uint32_t old = addModule(20, 0).second;
    tvlModule* before = fake_.moduleAt(0);
    // CLEARMODULES takes no argument, so it is run directly and not through the helper, which
    // pushes one.
    EXPECT_EQ(run(0x00060002), 0);
    EXPECT_EQ(face_->moduleController().size(), 0u);
    const uint32_t fresh = addModule(20, 0).second;
    // The fake hands out the last freed address first. If the address differed, the test would
    // prove nothing, so it stops here.
    ASSERT_EQ(fake_.moduleAt(0), before);  // the same address again
    // A handle is not derived from the address alone: the new module gets a new number, and the
    // old one must not lead to it.
    EXPECT_NE(fresh, old);
    EXPECT_EQ(listed(face_->moduleController(), old), nullptr);
    EXPECT_EQ(listed(face_->groupController(), old), nullptr);
    EXPECT_EQ(listed(face_->moduleController(), fresh), before);
    // Zero is the answer for "no handle", so it must never resolve to an object.
    EXPECT_EQ(listed(face_->moduleController(), 0), nullptr);
}

TEST_F(GorvinCoreLists, TheTraceOfAddModuleAndOfTheSystemRebuild) {
    // An empty shape gives modules without groups, arrays or items, which keeps the rebuild's
    // trace down to its count queries.
    fake_.shape = {0, 0, 0, 0};
    skipTrace();
    // The trace shows the stack order: 0 and 20 are pushed, 20 and 0 popped, then status 0 and
    // handle 1 pushed. Reading the results afterwards adds no line.
    addModule(20, 0);
    const std::string zero = "ULONG  : Signed: 0; Unsigned : 0; Hex : 0x00000000";
    const std::string twenty = "ULONG  : Signed: 20; Unsigned : 20; Hex : 0x00000014";
    EXPECT_EQ(traceLines(),
              (std::vector<std::string>{"Push (Interface)", zero, "Push (Interface)", twenty,
                                        "Run 0x00060001 (Interface)",
                                        "Pop (Controller::dispatch)", twenty,
                                        "Pop (Controller::dispatch)", zero,
                                        "Run FUNCID_TVLSYS_ADDMODULE (Controller::dispatch)",
                                        "==> tvlSystem::addModule", "<== tvlSystem::addModule",
                                        "Push (Controller::dispatch)", zero,
                                        "Push (Controller::dispatch)",
                                        "ULONG  : Signed: 1; Unsigned : 1; Hex : 0x00000001"}));
    // A second module is needed so that one is left to rebuild. Removing address 3 leaves the
    // module with handle 1, the number in the lines below.
    addModule(21, 3);
    skipTrace();
    pushLong(3);
    EXPECT_EQ(run(0x0006000D), 0);
    const std::string three = "ULONG  : Signed: 3; Unsigned : 3; Hex : 0x00000003";
    // The rebuild runs between the library's removal and the push of the status, so the status
    // line comes last. Its calls carry the \xA7 prefix, which the removal itself does not. The own
    // group view shows as tvlGroup(1) because it shares the module's handle.
    EXPECT_EQ(traceLines(),
              (std::vector<std::string>{
                  "Push (Interface)", three, "Run 0x0006000D (Interface)",
                  "Pop (Controller::dispatch)", three,
                  "Run FUNCID_TVLSYS_REMOVEMODULE (Controller::dispatch)",
                  "==> tvlSystem::removeModule", "<== tvlSystem::removeModule",
                  "==> \xA7:tvlSystem::numModules()", "<== \xA7:tvlSystem::numModules() = 1",
                  "==> \xA7:tvlSystem::module(0)", "<== \xA7:tvlSystem::module(i) = 1",
                  // The module rebuild of the module that is left, down to its own items.
                  "==> \xA7:tvlModule(1)::numGroups()", "<== \xA7:tvlModule::numGroups() = 0",
                  "==> \xA7:tvlModule(1)::numArrays()", "<== \xA7:tvlModule::numArrays() = 0",
                  "==> \xA7:tvlGroup(1)::numItems()", "<== \xA7:tvlGroup::numItems() = 0",
                  "Push (Controller::dispatch)", zero}));
}

}  // namespace
}  // namespace gorvin_test
